#pragma once

#include <ctime>

// The local calendar time that emulated real-time clocks start from. By default it is the wall clock
// of Storage::RandomSource (so a test that fixes that clock fixes this too) converted to local time
// with the thread-safe `localtime_r`; tests may substitute a fixed time outright, which also makes
// them independent of the machine's time zone.
namespace Storage::LocalTime {

using Function = std::tm (*)();

// Null restores the default. Intended for tests; takes effect for clocks created afterwards.
void set_source(Function function);

// The current local time; should the conversion fail, midnight on 1 January 1980.
std::tm now();

} // namespace Storage::LocalTime
