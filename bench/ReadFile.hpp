#pragma once

// A whole file's bytes, for the benches' ROMs and media; empty when it cannot be read.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint8_t> read_file(const std::string &path) {
	std::ifstream file(path, std::ios::binary);
	if(!file) return {};
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
