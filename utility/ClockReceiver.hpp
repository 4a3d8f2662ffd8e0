#pragma once

#include <compare>
#include <cstdint>
#include <limits>
#include <type_traits>

// Counts of time in a component's own clock. Every run-for operation takes either whole cycles
// (`Cycles`, `Clocks<1>`) or half cycles (`HalfCycles`, `Clocks<2>`); keeping them distinct types
// stops a half-cycle count being handed to something that counts whole cycles.
//
// Both are thin wrappers over a signed 64-bit count with the arithmetic a run loop needs.

template <typename Self> class WrappedInt {
public:
	using IntType = int64_t;

	constexpr WrappedInt() noexcept = default;
	constexpr WrappedInt(IntType length) noexcept : length_(length) {}

	constexpr IntType as_integral() const noexcept { return length_; }
	template <typename T> constexpr T as() const noexcept { return T(length_); }

	constexpr Self &operator+=(Self rhs) noexcept {
		length_ += rhs.length_;
		return self();
	}
	constexpr Self &operator-=(Self rhs) noexcept {
		length_ -= rhs.length_;
		return self();
	}
	constexpr Self &operator*=(Self rhs) noexcept {
		length_ *= rhs.length_;
		return self();
	}
	constexpr Self &operator/=(Self rhs) noexcept {
		length_ /= rhs.length_;
		return self();
	}
	constexpr Self &operator%=(Self rhs) noexcept {
		length_ %= rhs.length_;
		return self();
	}
	constexpr Self &operator++() noexcept {
		++length_;
		return self();
	}
	constexpr Self &operator--() noexcept {
		--length_;
		return self();
	}
	constexpr Self operator++(int) noexcept {
		Self result(length_);
		++length_;
		return result;
	}
	constexpr Self operator--(int) noexcept {
		Self result(length_);
		--length_;
		return result;
	}

	constexpr Self operator+(Self rhs) const noexcept { return Self(length_ + rhs.length_); }
	constexpr Self operator-(Self rhs) const noexcept { return Self(length_ - rhs.length_); }
	constexpr Self operator*(Self rhs) const noexcept { return Self(length_ * rhs.length_); }
	constexpr Self operator/(Self rhs) const noexcept { return Self(length_ / rhs.length_); }
	constexpr Self operator%(Self rhs) const noexcept { return Self(length_ % rhs.length_); }
	constexpr Self operator-() const noexcept { return Self(-length_); }

	constexpr bool operator!() const noexcept { return !length_; }
	constexpr auto operator<=>(const WrappedInt &) const noexcept = default;
	constexpr bool operator==(const WrappedInt &) const noexcept = default;

	// Divides by `divisor`, keeps the remainder in this count and returns the quotient.
	constexpr Self divide(Self divisor) noexcept {
		const Self result(length_ / divisor.length_);
		length_ %= divisor.length_;
		return result;
	}

	// Returns the whole count and leaves zero behind.
	template <typename Target = Self> constexpr Target flush() noexcept {
		const Target result(length_);
		length_ = 0;
		return result;
	}

	static constexpr Self max() noexcept { return Self(std::numeric_limits<IntType>::max()); }

protected:
	IntType length_ = 0;

private:
	constexpr Self &self() noexcept { return static_cast<Self &>(*this); }
};

class HalfCycles;

class Cycles : public WrappedInt<Cycles> {
public:
	using WrappedInt::WrappedInt;
	constexpr Cycles(const WrappedInt<Cycles> &rhs) noexcept : WrappedInt(rhs.as_integral()) {}
};

class HalfCycles : public WrappedInt<HalfCycles> {
public:
	using WrappedInt::WrappedInt;
	constexpr HalfCycles(const WrappedInt<HalfCycles> &rhs) noexcept : WrappedInt(rhs.as_integral()) {}
	constexpr HalfCycles(Cycles cycles) noexcept : WrappedInt(cycles.as_integral() * 2) {}

	// Whole cycles, rounded down.
	constexpr Cycles cycles() const noexcept { return Cycles(length_ >> 1); }

	// Removes and returns the whole cycles, keeping any odd half cycle.
	constexpr Cycles flush_cycles() noexcept {
		const Cycles result(length_ >> 1);
		length_ &= 1;
		return result;
	}

	// Divides by a whole-cycle count, returning whole cycles and keeping the half-cycle remainder.
	constexpr Cycles divide_cycles(Cycles divisor) noexcept {
		const HalfCycles half_divisor(divisor);
		const Cycles result(length_ / half_divisor.length_);
		length_ %= half_divisor.length_;
		return result;
	}
};

// `Clocks<1>` counts whole cycles, `Clocks<2>` half cycles.
template <int PerCycle> using Clocks = std::conditional_t<PerCycle == 1, Cycles, HalfCycles>;
static_assert(std::is_same_v<Clocks<2>, HalfCycles>);

// Adapts a receiver that runs in one time unit to a caller that counts in another, carrying the
// remainder: e.g. a tape player run in whole cycles by a machine that counts half cycles.
template <typename Receiver, typename SourceTime, typename TargetTime> class ConvertedClockReceiver : public Receiver {
public:
	using Receiver::Receiver;

	void run_for(SourceTime time) {
		if constexpr(std::is_same_v<SourceTime, TargetTime>) {
			Receiver::run_for(time);
		} else if constexpr(std::is_same_v<SourceTime, HalfCycles> && std::is_same_v<TargetTime, Cycles>) {
			carry_ += time;
			const Cycles whole = carry_.flush_cycles();
			if(whole.as_integral()) Receiver::run_for(whole);
		} else {
			static_assert(std::is_same_v<SourceTime, Cycles> && std::is_same_v<TargetTime, HalfCycles>);
			Receiver::run_for(HalfCycles(time));
		}
	}

private:
	HalfCycles carry_;
};
