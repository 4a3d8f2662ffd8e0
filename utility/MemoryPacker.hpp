#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Memory {

// Packs a byte image into the 16-bit words a 68000 bus reads: the first byte of each pair is the high
// byte. An odd final byte has no partner and is left out.
inline void PackBigEndianWords(const std::vector<uint8_t> &source, uint16_t *target) {
	const size_t words = source.size() / 2;
	for(size_t c = 0; c < words; ++c) {
		target[c] = uint16_t((source[c * 2] << 8) | source[c * 2 + 1]);
	}
}

// As above, first sizing the target to the number of whole words in the source.
inline void PackBigEndianWords(const std::vector<uint8_t> &source, std::vector<uint16_t> &target) {
	target.resize(source.size() / 2);
	PackBigEndianWords(source, target.data());
}

} // namespace Memory
