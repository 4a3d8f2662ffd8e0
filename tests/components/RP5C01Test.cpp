#include "components/RP5C01/RP5C01.hpp"
#include "storage/LocalTime.hpp"
#include "storage/RandomSource.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using Ricoh::RP5C01::RP5C01;

// The MSX2 runs the clock in half cycles of its 3.58 MHz processor clock.
constexpr HalfCycles::IntType rate = 7159090;

std::tm fixed_time{};

// Makes clocks start at `fixed_time` for as long as it lives.
struct FixedTime {
	FixedTime(int year, int month, int day, int hour, int minute, int second, int weekday) {
		fixed_time = std::tm{};
		fixed_time.tm_year = year - 1900;
		fixed_time.tm_mon = month - 1;
		fixed_time.tm_mday = day;
		fixed_time.tm_hour = hour;
		fixed_time.tm_min = minute;
		fixed_time.tm_sec = second;
		fixed_time.tm_wday = weekday;
		Storage::LocalTime::set_source([] { return fixed_time; });
	}
	~FixedTime() { Storage::LocalTime::set_source(nullptr); }
};

struct Date {
	int year, month, day, weekday, hour, minute, second;
	bool operator==(const Date &) const = default;
};

std::ostream &operator<<(std::ostream &stream, const Date &date) {
	return stream << date.year << "-" << date.month << "-" << date.day << " (" << date.weekday << ") " << date.hour
	              << ":" << date.minute << ":" << date.second;
}

// What a program reads from bank 0, as a date; the year counts from 1980.
Date read_date(RP5C01 &clock) {
	clock.write(13, 0);
	const auto pair = [&](int units) {
		const uint8_t low = clock.read(units), high = clock.read(units + 1);
		EXPECT_EQ(low & 0xf0, 0xf0);
		EXPECT_EQ(high & 0xf0, 0xf0);
		return (low & 0x0f) + (high & 0x0f) * 10;
	};
	return {1980 + pair(11), pair(9), pair(7), clock.read(6) & 0x0f, pair(4), pair(2), pair(0)};
}

int leap_counter(RP5C01 &clock) {
	clock.write(13, 1);
	const int counter = clock.read(11) & 0x0f;
	clock.write(13, 0);
	return counter;
}

} // namespace

TEST(RP5C01, StartsFromTheLocalTime) {
	FixedTime time(1999, 12, 31, 23, 59, 58, 5);
	RP5C01 clock(rate);
	EXPECT_EQ(read_date(clock), (Date{1999, 12, 31, 5, 23, 59, 58}));
	EXPECT_EQ(clock.read(0), 0xf8);
	EXPECT_EQ(clock.read(1), 0xf5);
	EXPECT_EQ(clock.read(5), 0xf2);
	EXPECT_EQ(leap_counter(clock), 3);
}

TEST(RP5C01, CountsAcrossMonthsAndYears) {
	struct Case {
		Date start;
		int64_t seconds;
		Date end;
		int leap_counter;
	};
	for(const auto &test : {
	        // The last second of January, then 30-day and 31-day months.
	        Case{{2001, 1, 31, 3, 23, 59, 59}, 1, {2001, 2, 1, 4, 0, 0, 0}, 1},
	        Case{{2001, 4, 30, 1, 23, 59, 30}, 45, {2001, 5, 1, 2, 0, 0, 15}, 1},
	        Case{{2001, 12, 30, 0, 12, 0, 0}, 86400, {2001, 12, 31, 1, 12, 0, 0}, 1},
	        // February has 28 days unless the leap counter is 0.
	        Case{{2001, 2, 28, 3, 23, 59, 59}, 1, {2001, 3, 1, 4, 0, 0, 0}, 1},
	        Case{{2004, 2, 28, 6, 23, 59, 59}, 1, {2004, 2, 29, 0, 0, 0, 0}, 0},
	        Case{{2004, 2, 28, 6, 23, 59, 59}, 86401, {2004, 3, 1, 1, 0, 0, 0}, 0},
	        // A year's end advances the year and the leap counter with it; year 99 wraps to 0.
	        Case{{2003, 12, 31, 3, 23, 59, 59}, 1, {2004, 1, 1, 4, 0, 0, 0}, 0},
	        Case{{2079, 12, 31, 0, 23, 59, 59}, 1, {1980, 1, 1, 1, 0, 0, 0}, 0},
	        // Many days in one run.
	        Case{{2001, 1, 1, 1, 0, 0, 0}, 400 * 86400, {2002, 2, 5, 2, 0, 0, 0}, 2},
	    }) {
		SCOPED_TRACE(::testing::PrintToString(test.start) + " + " + std::to_string(test.seconds));
		const auto &s = test.start;
		FixedTime time(s.year, s.month, s.day, s.hour, s.minute, s.second, s.weekday);
		RP5C01 clock(rate);
		// In uneven steps, as a machine's bus cycles come.
		HalfCycles::IntType remaining = test.seconds * rate;
		for(HalfCycles::IntType step = 1; remaining > 0; step = step * 3 % 1000003 + 1) {
			const auto length = std::min(remaining, step * 1000);
			clock.run_for(HalfCycles(length));
			remaining -= length;
		}
		EXPECT_EQ(read_date(clock), test.end);
		EXPECT_EQ(leap_counter(clock), test.leap_counter);
	}
}

TEST(RP5C01, SecondsCountOnlyWholeClockPeriods) {
	FixedTime time(2010, 6, 15, 10, 20, 30, 2);
	RP5C01 clock(rate);
	clock.run_for(HalfCycles(rate - 1));
	EXPECT_EQ(clock.read(0), 0xf0);
	clock.run_for(HalfCycles(1));
	EXPECT_EQ(clock.read(0), 0xf1);
	clock.run_for(HalfCycles(rate * 29 + rate / 2));
	clock.run_for(HalfCycles(rate / 2));
	EXPECT_EQ(read_date(clock), (Date{2010, 6, 15, 2, 10, 21, 1}));
}

TEST(RP5C01, DigitWritesReplaceOneDigit) {
	FixedTime time(2010, 6, 15, 14, 37, 42, 2);
	struct Case {
		int reg, value;
		Date expected;
	};
	for(const auto &test : {
	        Case{1, 9, {2010, 6, 15, 2, 14, 37, 32}},   // seconds tens: 9 mod 6
	        Case{0, 0xc, {2010, 6, 15, 2, 14, 37, 42}}, // units above 9 count from 0: 12 is 2
	        Case{3, 1, {2010, 6, 15, 2, 14, 17, 42}},   // minutes tens keep the hour and minute units
	        Case{2, 9, {2010, 6, 15, 2, 14, 39, 42}},
	        Case{5, 2, {2010, 6, 15, 2, 0, 37, 42}},  // 24 is midnight
	        Case{5, 7, {2010, 6, 15, 2, 10, 37, 42}}, // tens AND 3: 34, taken modulo 24
	        Case{4, 9, {2010, 6, 15, 2, 19, 37, 42}},
	        Case{6, 12, {2010, 6, 15, 5, 14, 37, 42}}, // weekday 12 mod 7
	        Case{8, 2, {2010, 6, 25, 2, 14, 37, 42}},
	        Case{7, 1, {2010, 6, 11, 2, 14, 37, 42}},
	        Case{10, 1, {2010, 16, 15, 2, 14, 37, 42}}, // month tens: June becomes 16, held as such
	        Case{9, 2, {2010, 2, 15, 2, 14, 37, 42}},
	        Case{12, 4, {2020, 6, 15, 2, 14, 37, 42}}, // year tens count from 1980
	        Case{11, 0xf, {2015, 6, 15, 2, 14, 37, 42}},
	    }) {
		SCOPED_TRACE(std::to_string(test.reg) + " := " + std::to_string(test.value));
		RP5C01 clock(rate);
		clock.write(test.reg | 0xf0, uint8_t(test.value | 0xf0));
		EXPECT_EQ(read_date(clock), test.expected);
	}
}

TEST(RP5C01, AnOutOfRangeMonthStillCounts) {
	// Software can write month numbers 0 and 13 to 19; they are held, and run on to January.
	FixedTime time(2010, 1, 31, 23, 59, 59, 0);
	RP5C01 clock(rate);
	clock.write(10, 1);
	clock.write(9, 9); // month 19
	EXPECT_EQ(clock.read(10), 0xf1);
	EXPECT_EQ(clock.read(9), 0xf9);
	clock.run_for(HalfCycles(rate));
	EXPECT_EQ(read_date(clock), (Date{2011, 1, 1, 1, 0, 0, 0}));

	clock.write(9, 0);
	clock.write(10, 0); // month 0
	clock.write(8, 3);
	clock.write(7, 1);
	clock.run_for(HalfCycles(rate * 86400));
	EXPECT_EQ(read_date(clock), (Date{2011, 1, 1, 2, 0, 0, 0}));
}

TEST(RP5C01, BanksModeTestAndResetRegisters) {
	FixedTime time(2010, 6, 15, 14, 37, 42, 2);
	RP5C01 clock(rate);

	EXPECT_EQ(clock.read(13), 0xf0);
	EXPECT_EQ(clock.read(14), 0xff);
	EXPECT_EQ(clock.read(15), 0xfc);
	clock.write(15, 0x07);
	EXPECT_EQ(clock.read(15), 0xf4);
	clock.write(14, 0x00);
	EXPECT_EQ(clock.read(14), 0xff);

	// Bank 1 keeps only the 12/24-hour flag and the leap counter.
	clock.write(13, 0x0d);
	EXPECT_EQ(clock.read(13), 0xfd);
	for(int reg = 0; reg < 13; reg++) {
		const uint8_t expected = reg == 10 ? 0xf1 : (reg == 11 ? 0xf2 : 0xff);
		EXPECT_EQ(clock.read(reg), expected) << reg;
	}
	clock.write(11, 0xfd);
	EXPECT_EQ(clock.read(11), 0xf1);

	// Banks 2 and 3 are two sets of 13 RAM nibbles.
	for(const int bank : {2, 3}) {
		clock.write(13, uint8_t(bank));
		for(int reg = 0; reg < 13; reg++)
			clock.write(reg, uint8_t(0xa0 + reg + bank));
	}
	for(const int bank : {2, 3}) {
		clock.write(13, uint8_t(bank));
		for(int reg = 0; reg < 13; reg++)
			EXPECT_EQ(clock.read(reg), 0xf0 | ((reg + bank) & 0xf)) << bank << " " << reg;
	}
	clock.write(0, 0xab);
	EXPECT_EQ(clock.read(0), 0xfb);

	// None of it disturbed the time.
	EXPECT_EQ(read_date(clock), (Date{2010, 6, 15, 2, 14, 37, 42}));
}

TEST(RP5C01, TwelveHourModeFlagsTheAfternoon) {
	// In 12-hour mode bit 1 of the hour tens register is set after noon, and the hours run 12, 1 … 11.
	struct Case {
		int hour;
		uint8_t tens, units;
	};
	for(const auto &test : {Case{0, 0xf1, 0xf2}, Case{9, 0xf0, 0xf9}, Case{11, 0xf1, 0xf1}, Case{12, 0xf3, 0xf2},
	                        Case{15, 0xf2, 0xf3}, Case{23, 0xf3, 0xf1}}) {
		FixedTime time(2010, 6, 15, test.hour, 0, 0, 2);
		RP5C01 clock(rate);
		clock.write(13, 1);
		clock.write(10, 0);
		clock.write(13, 0);
		EXPECT_EQ(clock.read(5), test.tens) << test.hour;
		EXPECT_EQ(clock.read(4), test.units) << test.hour;
	}

	FixedTime time(2010, 6, 15, 3, 0, 0, 2);
	RP5C01 clock(rate);
	clock.write(13, 1);
	clock.write(10, 0);
	clock.write(13, 0);
	clock.write(5, 2); // 3 in the afternoon
	clock.write(13, 1);
	clock.write(10, 1);
	EXPECT_EQ(read_date(clock).hour, 15);
}

TEST(RP5C01, ByDefaultTakesTheRandomSourcesWallClockAsLocalTime) {
	constexpr uint64_t seconds = 1'234'567'890;
	Storage::RandomSource::set_clock([] { return seconds * 1'000'000 + 999'999; });
	RP5C01 clock(rate);
	Storage::RandomSource::set_clock(nullptr);

	const std::time_t time = std::time_t(seconds);
	std::tm local{};
	ASSERT_NE(localtime_r(&time, &local), nullptr);
	EXPECT_EQ(read_date(clock), (Date{(local.tm_year + 20) % 100 + 1980, local.tm_mon + 1, local.tm_mday, local.tm_wday,
	                                  local.tm_hour, local.tm_min, local.tm_sec}));
}
