#include "storage/MassStorage/formats/HDV.hpp"

#include "storage/MassStorage/formats/RawSectorDump.hpp"

#include <algorithm>
#include <cstring>

using namespace Storage::MassStorage;

namespace {

void put_be16(std::vector<uint8_t> &block, size_t offset, uint32_t value) {
	block[offset] = uint8_t(value >> 8);
	block[offset + 1] = uint8_t(value);
}

void put_be32(std::vector<uint8_t> &block, size_t offset, uint32_t value) {
	put_be16(block, offset, value >> 16);
	put_be16(block, offset + 2, value & 0xffff);
}

void put_text(std::vector<uint8_t> &block, size_t offset, const char *text) {
	std::memcpy(&block[offset], text, std::strlen(text));
}

} // namespace

HDV::HDV(const std::string &file_name, int64_t start_offset, int64_t length)
    : file_(file_name), start_offset_(std::max<int64_t>(start_offset, 0)) {
	// A container whose header claims more volume than follows it gets only the blocks that are there.
	const int64_t file_size = file_.stats().st_size;
	const int64_t available = std::max<int64_t>(file_size - start_offset_, 0);
	data_limit_ = std::min(available, std::max<int64_t>(length, 0));
	volume_blocks_ = data_limit_ / 512;
}

std::vector<uint8_t> HDV::driver_descriptor_map() const {
	std::vector<uint8_t> block(512);
	put_text(block, 0, "ER");
	put_be16(block, 2, 512);
	put_be32(block, 4, uint32_t(get_number_of_blocks()));
	put_be16(block, 8, 1);   // device type
	put_be16(block, 10, 1);  // device id
	put_be16(block, 16, 0);  // no drivers
	put_be32(block, 18, 64); // where a driver would start
	put_be16(block, 22, 0);  // and its size
	put_be16(block, 24, 1);  // driver type
	return block;
}

std::vector<uint8_t> HDV::partition_map_entry(size_t index) const {
	struct Entry {
		const char *name, *type;
		uint32_t start, size;
		uint8_t status;
	};
	const Entry entries[] = {
	    {"ProDOS", "Apple_PRODOS", uint32_t(MapBlocks), uint32_t(volume_blocks_), 0xb7},
	    {"Apple", "Apple_partition_map", 1, 63, 0x37},
	    {"Macintosh", "Apple_Driver", uint32_t(MapBlocks), 0, 0x7f},
	};
	const Entry &entry = entries[index];

	std::vector<uint8_t> block(512);
	put_text(block, 0, "PM");
	put_be32(block, 4, 3); // entries in the map
	put_be32(block, 8, entry.start);
	put_be32(block, 12, entry.size);
	put_text(block, 16, entry.name);
	put_text(block, 48, entry.type);
	put_be32(block, 84, entry.size); // data size: the whole partition
	block[91] = entry.status;
	return block;
}

bool HDV::locate(size_t address, uint64_t &offset) const {
	if(address < MapBlocks) return false;
	const uint64_t volume_block = address - MapBlocks;
	if(volume_block >= uint64_t(volume_blocks_)) return false;
	offset = uint64_t(start_offset_) + volume_block * 512;
	return true;
}

std::vector<uint8_t> HDV::get_block(size_t address) {
	if(address == 0) return driver_descriptor_map();
	if(address <= 3) return partition_map_entry(address - 1);

	uint64_t offset;
	if(!locate(address, offset)) return std::vector<uint8_t>(512);

	auto block = ImageFile::read(file_, offset, 512);
	block.resize(512);
	return block;
}

void HDV::set_block(size_t address, const std::vector<uint8_t> &block) {
	uint64_t offset;
	if(!locate(address, offset)) return;

	// Never more than the block's own 512 bytes, whatever length was handed over.
	if(block.size() <= 512) {
		ImageFile::write(file_, offset, block);
	} else {
		ImageFile::write(file_, offset, std::vector<uint8_t>(block.begin(), block.begin() + 512));
	}
}
