#include "storage/MassStorage/formats/HDV.hpp"

#include "storage/MassStorage/Encodings/ApplePartitionMap.hpp"
#include "storage/MassStorage/formats/RawSectorDump.hpp"

#include <algorithm>

using namespace Storage::MassStorage;

namespace Map = Encodings::ApplePartitionMap;

HDV::HDV(const std::string &file_name, int64_t start_offset, int64_t length)
    : file_(file_name), start_offset_(std::max<int64_t>(start_offset, 0)) {
	// A container whose header claims more volume than follows it gets only the blocks that are there.
	const int64_t file_size = file_.stats().st_size;
	const int64_t available = std::max<int64_t>(file_size - start_offset_, 0);
	data_limit_ = std::min(available, std::max<int64_t>(length, 0));
	volume_blocks_ = data_limit_ / 512;
}

std::vector<uint8_t> HDV::driver_descriptor_map() const {
	// No driver: a ProDOS volume is read by the host's own firmware, not by a driver from the disk.
	return Map::driver_descriptor_map({.total_blocks = uint32_t(get_number_of_blocks()),
	                                   .driver_count = 0,
	                                   .driver_start = uint32_t(MapBlocks),
	                                   .driver_blocks = 0});
}

std::vector<uint8_t> HDV::partition_map_entry(size_t index) const {
	const Map::Entry entries[] = {
	    {"ProDOS", "Apple_PRODOS", uint32_t(MapBlocks), uint32_t(volume_blocks_), 0xb7},
	    {"Apple", "Apple_partition_map", 1, 63, 0x37},
	    {"Macintosh", "Apple_Driver", uint32_t(MapBlocks), 0, 0x7f},
	};
	return Map::partition_entry(entries[index], 3);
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
