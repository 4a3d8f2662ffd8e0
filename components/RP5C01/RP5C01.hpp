#pragma once

#include "utility/ClockReceiver.hpp"

#include <array>
#include <cstdint>

// The Ricoh RP5C01 real-time clock of the MSX2: sixteen 4-bit registers, of which 0 to 12 are banked
// (time and date; the alarm and 12/24-hour settings; two banks of 13 RAM nibbles) and 13 to 15 are
// the mode, test and reset registers in every bank. It counts seconds from the machine's time base
// and keeps a calendar with weekday, day, month, year (0 to 99, from 1980) and a leap-year counter.
//
// At construction the time and date are taken from Storage::LocalTime; from then on the clock
// follows emulated time only, and nothing is kept when it is destroyed.
//
// Port contract: everything runs on the emulation thread. Reads return the register's nibble with
// the upper four bits set, and 0xff for a register the chip does not keep; writes use only the low
// four bits of the value. The alarm, its output and the 16 Hz and 1 Hz pulse outputs are not modelled:
// the timer and alarm enable bits are kept and read back but change nothing.
namespace Ricoh::RP5C01 {

class RP5C01 {
public:
	// `clock_rate` is the number of run_for units in one second.
	explicit RP5C01(HalfCycles::IntType clock_rate);

	// Advances the time; carries seconds into days, weekdays, months and years.
	void run_for(HalfCycles duration);

	// The register `address` AND 0x0f of the selected bank.
	uint8_t read(int address) const;
	void write(int address, uint8_t value);

private:
	// The hour as the hour registers present it: 0 to 23, or in 12-hour mode the hour of 12 (12 for
	// midnight and noon) plus 20 after noon, which puts the afternoon flag in bit 1 of the tens digit.
	int presented_hour() const;
	void set_presented_hour(int hour);
	void set_time(int hour, int minute, int second);
	int month_length() const;
	void advance_month();

	// MARK: - Time and date.
	HalfCycles::IntType clock_rate_;
	HalfCycles::IntType sub_seconds_ = 0; // time run since the last whole second
	HalfCycles::IntType seconds_ = 0;     // since midnight, 0 to 86399
	int weekday_ = 0;                     // 0 to 6
	HalfCycles::IntType day_ = 1;         // day of the month, 1 to 31
	int month_ = 0;                       // 0 to 11 for January to December
	int year_ = 0;                        // years since 1980, 0 to 99
	int leap_counter_ = 0;                // 0 in a leap year

	// MARK: - Mode and settings.
	bool timer_enabled_ = false;
	bool alarm_enabled_ = false;
	int bank_ = 0;
	uint8_t reset_bits_ = 0x0c; // bits 3 and 2 of register 15, stored and read back
	bool twenty_four_hour_ = true;

	std::array<std::array<uint8_t, 13>, 2> ram_{}; // banks 2 and 3
};

} // namespace Ricoh::RP5C01
