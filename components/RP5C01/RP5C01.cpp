/*
 * Time of day is held as one count of seconds since midnight, while weekday, day, month, year and
 * leap phase are separate counters. Running the clock adds whole seconds to that count and carries
 * into the date at midnight. Reads split the counters into decimal digits on demand, and writes
 * rebuild a counter from its old value with one digit changed. The bank selected through the mode
 * register decides whether an address below 13 reaches the clock, the settings or RAM.
 */
#include "components/RP5C01/RP5C01.hpp"

#include "storage/LocalTime.hpp"

#include <algorithm>

namespace Ricoh::RP5C01 {

namespace {

// Registers 0 to 12 of bank 0, and the registers common to every bank.
enum Register {
	SecondsUnits,
	SecondsTens,
	MinutesUnits,
	MinutesTens,
	HoursUnits,
	HoursTens,
	Weekday,
	DayUnits,
	DayTens,
	MonthUnits,
	MonthTens,
	YearUnits,
	YearTens,
	Mode,
	Test,
	Reset,
};

// A units digit written as 10 to 15 counts from 0 again.
int digit(int nibble) { return nibble >= 10 ? nibble - 10 : nibble; }

int with_units(int value, int units) { return value / 10 * 10 + units; }
int with_tens(int value, int tens) { return tens * 10 + value % 10; }

// The remainder of a negative value is negative in C++, so the modulus is added before a second
// reduction: -1 modulo 7 gives 6.
int positive_modulo(int value, int modulus) { return ((value % modulus) + modulus) % modulus; }

} // namespace

// The minimum of 1 keeps run_for from dividing by zero.
RP5C01::RP5C01(HalfCycles::IntType clock_rate) : clock_rate_(std::max<HalfCycles::IntType>(clock_rate, 1)) {
	const std::tm local = Storage::LocalTime::now();
	// tm_sec can be 60 in a leap second; clamping it keeps seconds_ below 86400.
	set_time(std::clamp(local.tm_hour, 0, 23), std::clamp(local.tm_min, 0, 59), std::clamp(local.tm_sec, 0, 59));
	weekday_ = positive_modulo(local.tm_wday, 7);
	day_ = std::clamp(local.tm_mday, 1, 31);
	month_ = std::clamp(local.tm_mon, 0, 11);
	// tm_year counts from 1900 and year_ from 1980, modulo 100: 2024 arrives as 124 and becomes
	// 144, then 44.
	year_ = positive_modulo(local.tm_year + 20, 100);
	leap_counter_ = positive_modulo(local.tm_year, 4);
}

void RP5C01::run_for(HalfCycles duration) {
	sub_seconds_ += duration.as_integral();
	if(sub_seconds_ < clock_rate_) return;
	seconds_ += sub_seconds_ / clock_rate_;
	// The remainder is kept so that many short runs add up to the same time as one long run.
	sub_seconds_ %= clock_rate_;
	if(seconds_ < 86400) return;

	const auto days = seconds_ / 86400;
	seconds_ %= 86400;
	weekday_ = int((weekday_ + days) % 7);
	day_ += days;
	// The length is looked up again for each month passed, so one long run can cross several: day
	// 70 from 1 January becomes 39, then 11 March when February has 28 days.
	while(day_ > month_length()) {
		day_ -= month_length();
		advance_month();
	}
}

int RP5C01::month_length() const {
	switch(month_) {
	case 1:
		return leap_counter_ ? 28 : 29;
	case 3:
	case 5:
	case 8:
	case 10:
		return 30;
	default:
		return 31; // including the month numbers 0 and 13 to 19 that software may write
	}
}

void RP5C01::advance_month() {
	++month_;
	// Month 0 is stored as -1 and steps to January without a year carry; 13 to 19 are stored as 12
	// to 18 and do carry.
	if(month_ < 12) return;
	month_ = 0;
	year_ = (year_ + 1) % 100;
	leap_counter_ = (leap_counter_ + 1) & 3;
}

void RP5C01::set_time(int hour, int minute, int second) { seconds_ = hour * 3600 + minute * 60 + second; }

int RP5C01::presented_hour() const {
	const int hour = int(seconds_ / 3600);
	if(twenty_four_hour_) return hour;
	// Hour 0 gives 12, 12 gives 32 and 13 gives 21.
	return (hour % 12 ? hour % 12 : 12) + (hour >= 12 ? 20 : 0);
}

void RP5C01::set_presented_hour(int hour) {
	if(twenty_four_hour_) {
		hour %= 24;
	} else {
		const bool afternoon = hour >= 20;
		// Undoes presented_hour: 32 loses its 20, 12 wraps to 0, and the afternoon adds 12 to give
		// noon.
		hour = (hour % 20) % 12 + (afternoon ? 12 : 0);
	}
	set_time(hour, int(seconds_ / 60 % 60), int(seconds_ % 60));
}

uint8_t RP5C01::read(int address) const {
	const int minute = int(seconds_ / 60 % 60), second = int(seconds_ % 60);
	// Stays in place for registers that no case below fills in.
	int value = 0xf;
	switch(address & 0xf) {
	case Mode:
		value = bank_ | (alarm_enabled_ ? 4 : 0) | (timer_enabled_ ? 8 : 0);
		break;
	case Test:
		break;
	case Reset:
		value = reset_bits_;
		break;
	default:
		switch(bank_) {
		case 0:
			switch(address & 0xf) {
			case SecondsUnits:
				value = second % 10;
				break;
			case SecondsTens:
				value = second / 10;
				break;
			case MinutesUnits:
				value = minute % 10;
				break;
			case MinutesTens:
				value = minute / 10;
				break;
			case HoursUnits:
				value = presented_hour() % 10;
				break;
			case HoursTens:
				value = presented_hour() / 10;
				break;
			case Weekday:
				value = weekday_;
				break;
			case DayUnits:
				value = int(day_ % 10);
				break;
			case DayTens:
				value = int(day_ / 10);
				break;
			case MonthUnits:
				value = (month_ + 1) % 10;
				break;
			case MonthTens:
				value = (month_ + 1) / 10;
				break;
			case YearUnits:
				value = year_ % 10;
				break;
			case YearTens:
				value = year_ / 10;
				break;
			}
			break;
		case 1:
			if((address & 0xf) == 10) value = twenty_four_hour_;
			if((address & 0xf) == 11) value = leap_counter_;
			break;
		default:
			// The mode write limits bank_ to 3 and registers 13 to 15 were handled above, so both
			// indices stay inside ram_.
			value = ram_[size_t(bank_ - 2)][size_t(address & 0xf)];
			break;
		}
		break;
	}
	return uint8_t(0xf0 | value);
}

void RP5C01::write(int address, uint8_t value) {
	const int nibble = value & 0xf;
	const int reg = address & 0xf;
	switch(reg) {
	case Mode:
		timer_enabled_ = nibble & 8;
		alarm_enabled_ = nibble & 4;
		bank_ = nibble & 3;
		return;
	case Test:
		return;
	case Reset:
		reset_bits_ = uint8_t(nibble & 0x0c);
		return;
	default:
		break;
	}

	if(bank_ == 1) {
		if(reg == 10) twenty_four_hour_ = nibble & 1;
		if(reg == 11) leap_counter_ = nibble & 3;
		return;
	}
	if(bank_ > 1) {
		ram_[size_t(bank_ - 2)][size_t(reg)] = uint8_t(nibble);
		return;
	}

	// A digit write replaces that digit and leaves the rest of the counter alone.
	const int hour = int(seconds_ / 3600), minute = int(seconds_ / 60 % 60), second = int(seconds_ % 60);
	switch(reg) {
	case SecondsUnits:
		// sub_seconds_ is untouched, so the next second still falls due when it would have.
		set_time(hour, minute, with_units(second, digit(nibble)));
		break;
	case SecondsTens:
		// Reducing the tens digit to 0 to 5 keeps the count below 60: a written 7 is stored as 1.
		set_time(hour, minute, with_tens(second, nibble % 6));
		break;
	case MinutesUnits:
		set_time(hour, with_units(minute, digit(nibble)), second);
		break;
	case MinutesTens:
		set_time(hour, with_tens(minute, nibble % 6), second);
		break;
	case HoursUnits:
		set_presented_hour(with_units(presented_hour(), digit(nibble)));
		break;
	case HoursTens:
		set_presented_hour(with_tens(presented_hour(), nibble & 3));
		break;
	case Weekday:
		weekday_ = nibble % 7;
		break;
	case DayUnits:
		day_ = with_units(int(day_), digit(nibble));
		break;
	case DayTens:
		// Days 0 and 32 to 39 can be stored here; run_for brings a day that is too large into
		// range at the next midnight.
		day_ = with_tens(int(day_), nibble & 3);
		break;
	case MonthUnits:
		// Digits belong to the month counted from 1, hence the shift both ways: October is stored
		// as 9, and units 2 turn 10 into 12, stored as 11.
		month_ = with_units(month_ + 1, digit(nibble)) - 1;
		break;
	case MonthTens:
		month_ = with_tens(month_ + 1, nibble & 1) - 1;
		break;
	case YearUnits:
		year_ = with_units(year_, digit(nibble));
		break;
	case YearTens:
		year_ = with_tens(year_, digit(nibble));
		break;
	}
}

} // namespace Ricoh::RP5C01
