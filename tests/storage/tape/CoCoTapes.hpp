#pragma once

#include "ByteRuns.hpp"

#include <cstdint>
#include <string>
#include <vector>

// Colour Computer cassette contents as a ".cas" file holds them.
namespace CoCoTapes {

// A leader and one block: sync, type, length, data, checksum.
inline std::vector<uint8_t> block(uint8_t type, const std::vector<uint8_t> &data, size_t leader = 128) {
	std::vector<uint8_t> result(leader, 0x55);
	result.push_back(0x3c);
	result.push_back(type);
	result.push_back(uint8_t(data.size()));
	uint8_t sum = uint8_t(type + data.size());
	for(const uint8_t byte : data) {
		result.push_back(byte);
		sum = uint8_t(sum + byte);
	}
	result.push_back(sum);
	return result;
}

// A name block: the name padded to eight characters, the file type (0 BASIC, 2 machine code), the
// ASCII and gap flags and the execution and load addresses.
inline std::vector<uint8_t> name_block(const std::string &name, uint8_t file_type) {
	std::vector<uint8_t> data(8, ' ');
	std::copy(name.begin(), name.end(), data.begin());
	for(const uint8_t byte :
	    {file_type, uint8_t(0x00), uint8_t(0x00), uint8_t(0x0e), uint8_t(0x00), uint8_t(0x0e), uint8_t(0x00)})
		data.push_back(byte);
	return block(0x00, data);
}

using TapeBytes::operator+;

} // namespace CoCoTapes
