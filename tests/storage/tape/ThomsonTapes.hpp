#pragma once

#include "ByteRuns.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Thomson MO tape contents as a ".k7" file holds them: blocks of sync, type, length, data and checksum.
namespace ThomsonTapes {

inline std::vector<uint8_t> block(uint8_t type, const std::vector<uint8_t> &data) {
	std::vector<uint8_t> result{0x3c, 0x5a, type, uint8_t(data.size() + 2)};
	uint8_t sum = 0;
	for(const uint8_t byte : data) {
		result.push_back(byte);
		sum = uint8_t(sum + byte);
	}
	result.push_back(uint8_t(-sum));
	return result;
}

// A header block: name and extension padded with spaces, then the file type and a 16-bit value.
inline std::vector<uint8_t> header(const std::string &name, const std::string &extension, uint8_t file_type,
                                   uint16_t value = 0) {
	std::vector<uint8_t> data(11, ' ');
	std::copy(name.begin(), name.end(), data.begin());
	std::copy(extension.begin(), extension.end(), data.begin() + 8);
	data.push_back(file_type);
	data.push_back(uint8_t(value >> 8));
	data.push_back(uint8_t(value));
	return block(0x00, data);
}

// A whole file: header, data blocks of up to 254 bytes, end block.
inline std::vector<uint8_t> file(const std::string &name, const std::string &extension, uint8_t file_type,
                                 const std::vector<uint8_t> &contents) {
	auto result = header(name, extension, file_type);
	for(size_t start = 0; start < contents.size(); start += 254) {
		const size_t end = std::min(contents.size(), start + 254);
		const auto data = block(0x01, std::vector<uint8_t>(contents.begin() + std::ptrdiff_t(start),
		                                                   contents.begin() + std::ptrdiff_t(end)));
		result.insert(result.end(), data.begin(), data.end());
	}
	const auto end = block(0xff, {});
	result.insert(result.end(), end.begin(), end.end());
	return result;
}

using TapeBytes::operator+;

} // namespace ThomsonTapes
