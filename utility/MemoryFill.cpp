/*
 * Fills buffers from the process-wide rand() sequence, so reseeding and repeating the same fills
 * reproduces their contents.
 */
#include "utility/MemoryFill.hpp"

#include <cstdint>
#include <cstdlib>

void Memory::FillWithRandom(void *buffer, size_t size) {
	auto *const bytes = static_cast<uint8_t *>(buffer);
	for(size_t c = 0; c < size; ++c) {
		bytes[c] = uint8_t(std::rand() >> 24);
	}
}

void Memory::seed_random(unsigned seed) { std::srand(seed); }
