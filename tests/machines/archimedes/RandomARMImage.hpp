#pragma once

// What the random-program generators share: a seeded stream of choices, and the image they write their
// words into, branches worked out from where they sit.

#include <cstdint>
#include <cstring>
#include <vector>

class RandomARMImage {
protected:
	RandomARMImage(uint32_t seed, size_t size) : image_(size), seed_(seed) {}

	uint32_t random(uint32_t range) {
		seed_ = seed_ * 1103515245u + 12345u;
		return (seed_ >> 8) % range;
	}
	void word(uint32_t address, uint32_t value) { std::memcpy(&image_[address], &value, sizeof(value)); }
	static uint32_t branch(uint32_t from, uint32_t to, bool link = false) {
		return (link ? 0xeb00'0000 : 0xea00'0000) | (((to - from - 8) >> 2) & 0xff'ffff);
	}

	std::vector<uint8_t> image_;

private:
	uint32_t seed_;
};
