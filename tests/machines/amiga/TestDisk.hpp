#pragma once

// The disk the stand-in Kickstart reads: an ADF whose every byte holds 0x20 plus its sector's number on
// its track.

#include "TemporaryDirectory.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace AmigaTest {

inline std::filesystem::path test_adf(const TemporaryDirectory &folder) {
	std::vector<uint8_t> image(901120);
	for(size_t offset = 0; offset < image.size(); ++offset)
		image[offset] = uint8_t(0x20 + (offset / 512) % 11);
	return folder.write("test.adf", image);
}

} // namespace AmigaTest
