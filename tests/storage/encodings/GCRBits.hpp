#pragma once

#include <cstdint>
#include <vector>

// Bit streams for GCR tests: disk bytes most significant bit first, and ten-bit sync bytes.
struct GCRBits {
	std::vector<bool> bits;

	template <typename Collection> GCRBits &bytes(const Collection &collection) {
		for(const auto byte : collection) {
			for(int bit = 7; bit >= 0; bit--)
				bits.push_back((byte >> bit) & 1);
		}
		return *this;
	}

	GCRBits &sync(int count) {
		for(int c = 0; c < count; c++) {
			for(int bit = 0; bit < 8; bit++)
				bits.push_back(true);
			bits.push_back(false);
			bits.push_back(false);
		}
		return *this;
	}
};
