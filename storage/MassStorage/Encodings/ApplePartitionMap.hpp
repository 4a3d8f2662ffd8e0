#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The blocks with which an Apple hard disk describes itself, for images that hold only a volume and so
// need them made up: block 0, the driver descriptor map that the ROM reads first to find and load a
// driver, and the partition map entries ("PM") that follow it, one per block. All fields are big-endian.
namespace Storage::MassStorage::Encodings::ApplePartitionMap {

struct DriverDescriptor {
	uint32_t total_blocks = 0;
	uint16_t driver_count = 0;
	uint32_t driver_start = 0;  // the block the driver starts at
	uint16_t driver_blocks = 0; // and the blocks it fills
};
std::vector<uint8_t> driver_descriptor_map(const DriverDescriptor &);

struct Entry {
	const char *name;
	const char *type;
	uint32_t start, size;
	uint8_t status;
	// Filled in for a driver's partition only: where the driver's code is and what the ROM checks it by.
	uint32_t boot_size = 0;
	uint16_t boot_checksum = 0;
	const char *processor = nullptr;
};
// One entry of a map of `entries` entries.
std::vector<uint8_t> partition_entry(const Entry &, uint32_t entries);

// The checksum a partition entry gives for its boot code: each byte added to a 16-bit sum that is then
// rotated one place left; a sum of zero is written as 0xFFFF, since zero means "not checked".
uint16_t boot_checksum(std::span<const uint8_t> code);

void put_be16(std::vector<uint8_t> &block, size_t offset, uint32_t value);
void put_be32(std::vector<uint8_t> &block, size_t offset, uint32_t value);

} // namespace Storage::MassStorage::Encodings::ApplePartitionMap
