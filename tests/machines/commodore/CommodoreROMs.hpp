#pragma once

// The stand-in ROMs of the Commodore tests, assembled from roms/ at build time.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace CommodoreTestROMs {

// The assembled image, or nothing when the assembler was not available.
inline std::vector<uint8_t> load([[maybe_unused]] const std::string &name) {
#ifdef VYBRM_COMMODORE_ROMS
	std::ifstream file(std::string(VYBRM_COMMODORE_ROMS) + "/" + name + ".bin", std::ios::binary);
	if(file) return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
#endif
	return {};
}

} // namespace CommodoreTestROMs
