#pragma once

#include <cstdint>

// The clock the drive and controller tests run at, and what one revolution of a 300 rpm disk takes at it.
namespace DriveClock {

constexpr int ClockRate = 8'000'000;
constexpr int64_t Revolution = 1'600'000;

} // namespace DriveClock
