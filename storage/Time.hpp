#pragma once

#include <cmath>
#include <cstdint>

namespace Storage {

// An exact rational length of time: `length` / `clock_rate`. Bit cells, flux gaps and tape pulses
// are naturally counted in some clock (1/250000 s, 3/3500000 s, a fraction of a revolution), so they
// are held that way rather than rounded to a float.
//
// Values are not kept in lowest terms: a sum is reduced only when it would not fit in 32-bit words,
// so that the common case costs one test. Comparison cross-multiplies, so 1/2 == 2/4.
struct Time {
	uint32_t length = 0;
	uint32_t clock_rate = 1;

	constexpr Time() noexcept = default;
	constexpr Time(uint32_t length_, uint32_t clock_rate_) noexcept : length(length_), clock_rate(clock_rate_) {}

	// Fits a 64-bit fraction into the two words; see `store_reduced`.
	static constexpr Time reduced(uint64_t numerator, uint64_t denominator) noexcept {
		Time result;
		result.store_reduced(numerator, denominator);
		return result;
	}

	float as_float() const noexcept { return float(length) / float(clock_rate); }

	// Divides both words by their greatest common divisor; 0/x becomes 0/1.
	constexpr void simplify() noexcept {
		const uint32_t divisor = gcd(length, clock_rate);
		if(!divisor) return;
		length /= divisor;
		clock_rate /= divisor;
	}

	constexpr Time &operator+=(const Time &rhs) noexcept {
		if(!rhs.length) return *this;
		if(!length) {
			*this = rhs;
			return *this;
		}
		add(rhs);
		return *this;
	}

	constexpr Time operator+(const Time &rhs) const noexcept {
		if(!rhs.length) return *this;
		Time result = *this;
		result.add(rhs);
		return result;
	}

	// `rhs` must not exceed this time; times are never negative.
	constexpr Time &operator-=(const Time &rhs) noexcept {
		if(!rhs.length) return *this;
		if(clock_rate == rhs.clock_rate) {
			store_reduced(uint64_t(length) - rhs.length, clock_rate);
		} else {
			store_reduced(uint64_t(length) * rhs.clock_rate - uint64_t(rhs.length) * clock_rate,
			              uint64_t(clock_rate) * rhs.clock_rate);
		}
		return *this;
	}

	constexpr bool operator<(const Time &rhs) const noexcept { return cross(rhs) < rhs.cross(*this); }
	constexpr bool operator>(const Time &rhs) const noexcept { return rhs < *this; }
	constexpr bool operator<=(const Time &rhs) const noexcept { return !(rhs < *this); }
	constexpr bool operator>=(const Time &rhs) const noexcept { return !(*this < rhs); }
	constexpr bool operator==(const Time &rhs) const noexcept { return cross(rhs) == rhs.cross(*this); }

	// The nearest time to a non-negative float: its 24-bit mantissa over a power of two,
	// saturating at 0xFFFFFFFF/1 and flushing tiny values to 0/1.
	static Time from_float(float value) noexcept {
		if(!(value > 0.0f))
			return reduced(0, uint64_t(1) << 24); // Zero; also negative and NaN, which no caller passes.
		if(std::isinf(value)) return Time(0xffff'ffff, 1);
		int exponent = 0;
		const float fraction = std::frexp(value, &exponent);
		const uint64_t mantissa = uint64_t(std::ldexp(fraction, 24));
		if(exponent < -39) return Time(0, 1);
		if(exponent <= 24) return reduced(mantissa, uint64_t(1) << (24 - exponent));
		if(exponent <= 63) {
			// A mantissa below 2^24 shifted by at most 39 stays below 2^63.
			const uint64_t whole = mantissa << (exponent - 24);
			return Time(whole > 0xffff'ffff ? 0xffff'ffff : uint32_t(whole), 1);
		}
		return Time(0xffff'ffff, 1);
	}

	// The reduction rule every arithmetic result passes through:
	//  1. both words fit: store them unchanged;
	//  2. a zero numerator is 0/1;
	//  3. remove common powers of two; store if that suffices;
	//  4. divide by the greatest common divisor, then halve both until they fit, saturating at
	//     0xFFFFFFFF/1 if the denominator would fall below 2 first (the value is then approximate).
	constexpr void store_reduced(uint64_t numerator, uint64_t denominator) noexcept {
		constexpr uint64_t limit = uint64_t(1) << 32;
		if(numerator < limit && denominator < limit) {
			length = uint32_t(numerator);
			clock_rate = uint32_t(denominator);
			return;
		}
		if(!numerator) {
			length = 0;
			clock_rate = 1;
			return;
		}

		while(!((numerator | denominator) & 0xf)) {
			numerator >>= 4;
			denominator >>= 4;
		}
		while(!((numerator | denominator) & 1)) {
			numerator >>= 1;
			denominator >>= 1;
		}
		if(numerator < limit && denominator < limit) {
			length = uint32_t(numerator);
			clock_rate = uint32_t(denominator);
			return;
		}

		const uint64_t divisor = gcd(numerator, denominator);
		numerator /= divisor;
		denominator /= divisor;
		while(true) {
			if(numerator >= limit && denominator < 2) {
				length = 0xffff'ffff;
				clock_rate = 1;
				return;
			}
			if(numerator >= limit || denominator >= limit) {
				numerator >>= 1;
				denominator >>= 1;
				continue;
			}
			length = uint32_t(numerator);
			clock_rate = uint32_t(denominator);
			return;
		}
	}

private:
	template <typename IntT> static constexpr IntT gcd(IntT a, IntT b) noexcept {
		while(b) {
			const IntT next = a % b;
			a = b;
			b = next;
		}
		return a;
	}

	constexpr uint64_t cross(const Time &rhs) const noexcept { return uint64_t(length) * rhs.clock_rate; }

	constexpr void add(const Time &rhs) noexcept {
		if(clock_rate == rhs.clock_rate) {
			store_reduced(uint64_t(length) + rhs.length, clock_rate);
			return;
		}

		uint64_t numerator = 0;
		uint64_t denominator = uint64_t(clock_rate) * rhs.clock_rate;
		const uint64_t left = uint64_t(length) * rhs.clock_rate;
		const uint64_t right = uint64_t(rhs.length) * clock_rate;
		if(__builtin_add_overflow(left, right, &numerator)) {
			// Each product is below 2^64 but their sum may not be: halve the sum and the denominator
			// together rather than let the numerator wrap.
			numerator = (left >> 1) + (right >> 1) + (left & right & 1);
			denominator >>= 1;
		}
		store_reduced(numerator, denominator);
	}
};

} // namespace Storage
