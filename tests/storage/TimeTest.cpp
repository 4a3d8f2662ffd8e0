#include "storage/Time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <string>

using Storage::Time;

namespace {

struct Words {
	uint32_t length, clock_rate;
};

void expect_words(Time time, Words words) {
	EXPECT_EQ(time.length, words.length);
	EXPECT_EQ(time.clock_rate, words.clock_rate);
}

} // namespace

TEST(StorageTime, ArithmeticKeepsOrReducesWordsAsDocumented) {
	struct Case {
		const char *name;
		Time lhs, rhs;
		Words sum;
	};
	const Case cases[] = {
	    {"unequal rates multiply out, unreduced", {1, 3}, {1, 6}, {9, 18}},
	    {"equal rates add lengths", {1, 4}, {1, 4}, {2, 4}},
	    {"zero right side changes nothing", {5, 7}, {0, 9}, {5, 7}},
	    {"saturates at the largest time", {0xffff'ffff, 1}, {1, 1}, {0xffff'ffff, 1}},
	    {"overflow strips common powers of two", {3u << 30, 7u << 29}, {3u << 30, 7u << 29}, {12, 7}},
	    {"overflow falls back to the gcd", {0xffff'ffff, 3}, {0xffff'ffff, 3}, {0xaaaa'aaaa, 1}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		Time sum = test.lhs;
		sum += test.rhs;
		expect_words(sum, test.sum);
		expect_words(test.lhs + test.rhs, test.sum);
	}

	// Products of near-full words whose sum exceeds 64 bits must not wrap around to a tiny value.
	const Time wide = Time(0xffff'ffff, 0xffff'fffe) + Time(0xffff'ffff, 0xffff'fffd);
	EXPECT_NEAR(double(wide.length) / double(wide.clock_rate), 2.0, 1e-6);

	// operator+= copies a non-zero operand onto a zero time; operator+ multiplies out instead.
	Time zero(0, 5);
	zero += Time(2, 3);
	expect_words(zero, {2, 3});
	expect_words(Time(0, 5) + Time(2, 3), {10, 15});

	Time difference(3, 4);
	difference -= Time(1, 4);
	expect_words(difference, {2, 4});
	difference = Time(1, 2);
	difference -= Time(1, 3);
	expect_words(difference, {1, 6});
	difference = Time(1, 2);
	difference -= Time(0, 3);
	expect_words(difference, {1, 2});
}

TEST(StorageTime, SimplifyAndCompare) {
	Time time(12, 18);
	time.simplify();
	expect_words(time, {2, 3});
	time = Time(0, 18);
	time.simplify();
	expect_words(time, {0, 1});

	EXPECT_TRUE(Time(1, 2) == Time(2, 4));
	EXPECT_TRUE(Time(1, 3) < Time(1, 2));
	EXPECT_FALSE(Time(1, 2) < Time(2, 4));
	EXPECT_TRUE(Time(0xffff'ffff, 1) > Time(0xffff'fffe, 1));
	EXPECT_TRUE(Time(1, 0xffff'ffff) < Time(1, 0xffff'fffe));
}

TEST(StorageTime, FromFloat) {
	expect_words(Time::from_float(0.5f), {8388608, 16777216});
	expect_words(Time::from_float(0.0f), {0, 16777216});
	expect_words(Time::from_float(1e20f), {0xffff'ffff, 1});
	expect_words(Time::from_float(1e-13f), {0, 1});
	expect_words(Time::from_float(65536.0f * 65536.0f * 0.5f), {0x8000'0000, 1});
	expect_words(Time::from_float(3.0f), {12582912, 4194304}); // Fits, so not reduced.
	EXPECT_FLOAT_EQ(Time::from_float(0.3f).as_float(), 0.3f);
}

// Sums and differences of random times checked against exact 128-bit rationals: a result whose
// lowest terms fit in 32 bits must be exact; otherwise the approximation may be off only by the
// truncation of the final halving, |a/b − n/d| ≤ max(n/d, 1)/b; and a result that no longer fits
// saturates.
TEST(StorageTime, ArithmeticMatchesExactRationals) {
	__extension__ typedef unsigned __int128 u128;
	std::mt19937_64 random(0x5eed);
	const auto word = [&](int bits) {
		const auto value = uint32_t(random() >> (64 - bits));
		return value ? value : 1u;
	};

	// Checks `result` against the exact n/d.
	const auto check = [](Time result, u128 n, u128 d) -> ::testing::AssertionResult {
		if(!result.clock_rate) return ::testing::AssertionFailure() << "zero clock rate";
		if(!n) {
			return result.length ? ::testing::AssertionFailure() << "non-zero result for zero"
			                     : ::testing::AssertionSuccess();
		}
		u128 a = n, b = d;
		while(b) {
			const u128 t = a % b;
			a = b;
			b = t;
		}
		const u128 lowest_n = n / a, lowest_d = d / a;
		if(lowest_n <= 0xffff'ffff && lowest_d <= 0xffff'ffff) {
			if(u128(result.length) * lowest_d == lowest_n * result.clock_rate) return ::testing::AssertionSuccess();
			return ::testing::AssertionFailure() << "inexact although representable";
		}
		if(result.length == 0xffff'ffff && result.clock_rate == 1) {
			if(n >= d * 0x8000'0000u) return ::testing::AssertionSuccess();
			return ::testing::AssertionFailure() << "saturated well below the largest time";
		}
		const u128 got = u128(result.length) * d, want = n * result.clock_rate;
		const u128 error = got > want ? got - want : want - got;
		if(error <= (n > d ? n : d)) return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "approximation too coarse";
	};

	for(int iteration = 0; iteration < 200'000; ++iteration) {
		// Mix small and wide words so that every reduction path runs.
		const int bits[] = {4, 12, 20, 28, 32};
		const Time lhs(word(bits[iteration % 5]), word(bits[(iteration / 5) % 5]));
		const Time rhs(word(bits[(iteration / 25) % 5]), word(bits[(iteration / 125) % 5]));
		const auto text = [&](const char *operation, Time result) {
			return std::to_string(lhs.length) + "/" + std::to_string(lhs.clock_rate) + operation +
			       std::to_string(rhs.length) + "/" + std::to_string(rhs.clock_rate) + " gave " +
			       std::to_string(result.length) + "/" + std::to_string(result.clock_rate);
		};

		const u128 left = u128(lhs.length) * rhs.clock_rate, right = u128(rhs.length) * lhs.clock_rate;
		const u128 d = u128(lhs.clock_rate) * rhs.clock_rate;

		const Time sum = lhs + rhs;
		ASSERT_TRUE(check(sum, left + right, d)) << text(" + ", sum);

		// Subtraction is only ever of a smaller time from a larger one.
		Time difference = lhs >= rhs ? lhs : rhs;
		difference -= lhs >= rhs ? rhs : lhs;
		ASSERT_TRUE(check(difference, left >= right ? left - right : right - left, d)) << text(" - ", difference);
	}
}
