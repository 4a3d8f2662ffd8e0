#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A Tube test ROM as tests.cmake assembled it from this folder's sources; empty if it was not assembled.
inline std::vector<uint8_t> tube_rom(const std::string &name) {
	std::ifstream file(std::string(VYBRM_TUBE_ROMS) + "/" + name, std::ios::binary);
	if(!file) return {};
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
