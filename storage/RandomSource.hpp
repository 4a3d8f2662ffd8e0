#pragma once

#include <cstdint>

// Where the storage core's randomness and wall-clock time come from: the noise a drive plays into long
// flux-free stretches, the bits of a track that read differently on each revolution, and the seeds of
// both. They default to the C library's `rand` and the system clock; tests substitute fixed sources so
// that runs repeat exactly.
namespace Storage::RandomSource {

// Returns values in [0, 2147483647], as `rand` does with a RAND_MAX of 2^31 − 1.
using RandFunction = int (*)();

// Microseconds from some fixed epoch.
using ClockFunction = uint64_t (*)();

// Null restores the default. Intended for tests; takes effect for objects created afterwards.
void set_rand(RandFunction function);
void set_clock(ClockFunction function);

int rand();
uint64_t microseconds();

} // namespace Storage::RandomSource
