#pragma once

#include "storage/FileHolder.hpp"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace Storage::Disk {

// `count` bytes of the file from `offset`; whatever lies beyond its end reads as zero. The caller
// bounds `count` by what its format can hold, and holds the file's access mutex where it is shared.
inline std::vector<uint8_t> bytes_at(FileHolder &file, uint64_t offset, size_t count) {
	std::vector<uint8_t> bytes(count, 0);
	if(offset <= uint64_t(std::numeric_limits<long>::max()) && file.seek(long(offset), SEEK_SET)) {
		file.read(bytes.data(), count);
	}
	return bytes;
}

// Little- and big-endian fields of a byte buffer.
inline uint32_t little_endian(const uint8_t *bytes, int size) {
	uint32_t value = 0;
	for(int index = size - 1; index >= 0; index--)
		value = (value << 8) | bytes[index];
	return value;
}
inline uint32_t big_endian(const uint8_t *bytes, int size) {
	uint32_t value = 0;
	for(int index = 0; index < size; index++)
		value = (value << 8) | bytes[index];
	return value;
}

} // namespace Storage::Disk
