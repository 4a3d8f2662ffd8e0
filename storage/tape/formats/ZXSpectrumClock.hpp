#pragma once

#include <cstdint>

namespace Storage::Tape {

// The Spectrum's 3.5MHz clock: its ROM times every pulse it writes in T-states of it, and the formats
// that record Spectrum tapes block by block count their pulses in the same T-states.
constexpr uint32_t ZXSpectrumClockRate = 3'500'000;

} // namespace Storage::Tape
