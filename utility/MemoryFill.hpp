#pragma once

#include <cstddef>

namespace Memory {

// Gives memory a random power-on state, one byte per call of the C library's rand().
//
// Real RAM wakes up holding whatever its cells settled to, and some software (or a test of it) is
// sensitive to that; the contents follow the process's rand() sequence, which nothing in the library
// seeds.
void FillWithRandom(void *buffer, size_t size);

// Restarts the sequence FillWithRandom draws from, so that tests build machines with known contents.
void seed_random(unsigned seed);

} // namespace Memory
