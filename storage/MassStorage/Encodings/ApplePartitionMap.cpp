/*
 * Builds 512-byte blocks that start zeroed, so a field nobody writes reads as zero. Both builders
 * place numbers through put_be16 and put_be32 and text through put_text, at fixed offsets; a
 * caller runs boot_checksum first and passes its result in through the Entry.
 */
#include "storage/MassStorage/Encodings/ApplePartitionMap.hpp"

#include <algorithm>
#include <cstring>

namespace Storage::MassStorage::Encodings::ApplePartitionMap {

// Stores only the low 16 bits, high byte first: 0x12345 leaves 0x23, 0x45. The block must already
// hold both bytes, as nothing here grows it.
void put_be16(std::vector<uint8_t> &block, size_t offset, uint32_t value) {
	block[offset] = uint8_t(value >> 8);
	block[offset + 1] = uint8_t(value);
}

void put_be32(std::vector<uint8_t> &block, size_t offset, uint32_t value) {
	put_be16(block, offset, value >> 16);
	put_be16(block, offset + 2, value & 0xffff);
}

namespace {

// A zero-padded text field; never more than the field holds.
void put_text(std::vector<uint8_t> &block, size_t offset, size_t field, const char *text) {
	// Text that fills the field gets no terminating zero.
	std::memcpy(&block[offset], text, std::min(std::strlen(text), field));
}

} // namespace

std::vector<uint8_t> driver_descriptor_map(const DriverDescriptor &descriptor) {
	std::vector<uint8_t> block(512);
	put_text(block, 0, 2, "ER");
	put_be16(block, 2, 512);
	put_be32(block, 4, descriptor.total_blocks);
	put_be16(block, 8, 1);  // device type
	put_be16(block, 10, 1); // device id
	put_be16(block, 16, descriptor.driver_count);
	put_be32(block, 18, descriptor.driver_start);
	put_be16(block, 22, descriptor.driver_blocks);
	put_be16(block, 24, 1); // driver type: the 68000 driver the ROM loads
	return block;
}

std::vector<uint8_t> partition_entry(const Entry &entry, uint32_t entries) {
	std::vector<uint8_t> block(512);
	put_text(block, 0, 2, "PM");
	put_be32(block, 4, entries);
	put_be32(block, 8, entry.start);
	put_be32(block, 12, entry.size);
	put_text(block, 16, 32, entry.name);
	put_text(block, 48, 32, entry.type);
	put_be32(block, 84, entry.size); // data size: the whole partition
	block[91] = entry.status;
	// Without a processor name the boot size and checksum stay zero in the block, even if the
	// entry sets them.
	if(entry.processor) {
		put_be32(block, 96, entry.boot_size);
		put_be32(block, 116, entry.boot_checksum);
		put_text(block, 120, 16, entry.processor);
		// Flags of the driver's entry as formatting software leaves them.
		block[137] = 0x01;
		block[138] = 0x06;
		block[143] = 0x01;
		block[147] = 0x02;
		block[149] = 0x07;
	}
	return block;
}

uint16_t boot_checksum(std::span<const uint8_t> code) {
	uint16_t sum = 0;
	for(const uint8_t byte : code) {
		sum = uint16_t(sum + byte);
		// The top bit wraps to the bottom, so byte order counts: 0x80, 0x01 gives 0x0100, then
		// 0x0202.
		sum = uint16_t((sum << 1) | (sum >> 15));
	}
	return sum ? sum : 0xffff;
}

} // namespace Storage::MassStorage::Encodings::ApplePartitionMap
