#include "storage/MassStorage/formats/HFV.hpp"

#include "storage/MassStorage/Encodings/ApplePartitionMap.hpp"
#include "storage/MassStorage/formats/RawSectorDump.hpp"

#include <algorithm>
#include <stdexcept>

using namespace Storage::MassStorage;

namespace Map = Encodings::ApplePartitionMap;

namespace {

// An 800K floppy image is as large as a bare volume may be and still be a floppy.
constexpr uint64_t LargestFloppy = 819'200;

static_assert(HFV::DriverBlocks * 512 >= 1024, "the driver's blocks hold it with room to grow");

} // namespace

HFV::HFV(const std::string &file_name) : file_(file_name) {
	const auto size = file_.stats().st_size;
	file_size_ = size > 0 ? uint64_t(size) : 0;
	if(file_size_ <= LargestFloppy) {
		throw std::runtime_error("too small for a hard-disk volume: 819,200 bytes or fewer");
	}
	if(file_size_ % 512) throw std::runtime_error("not a whole number of 512-byte blocks");

	// Boot blocks begin "LK"; a volume without them can't be started from anyway.
	const auto boot = ImageFile::read(file_, 0, 2);
	if(boot.size() != 2 || boot[0] != 'L' || boot[1] != 'K') {
		throw std::runtime_error("no boot blocks (\"LK\") at the start of the volume");
	}
	volume_blocks_ = file_size_ / 512;
}

// A SCSI disk is the one drive type that takes a bare volume: the block count stays the file's.
void HFV::set_drive_type(Encodings::Macintosh::DriveType) { volume_blocks_ = file_size_ / 512; }

std::vector<uint8_t> HFV::made_up_block(size_t address) const {
	const auto code = Encodings::Macintosh::driver();
	static_assert(VolumeStart == 74);

	if(address == 0) {
		return Map::driver_descriptor_map({.total_blocks = uint32_t(get_number_of_blocks()),
		                                   .driver_count = 1,
		                                   .driver_start = uint32_t(DriverStart),
		                                   .driver_blocks = uint16_t(DriverBlocks)});
	}
	if(address <= 3) {
		const Map::Entry entries[] = {
		    {"MacOS", "Apple_HFS", uint32_t(VolumeStart), uint32_t(volume_blocks_), 0xb7},
		    {"Apple", "Apple_partition_map", 1, 63, 0x37},
		    {"Macintosh", "Apple_Driver", uint32_t(DriverStart), uint32_t(DriverBlocks), 0x7f, uint32_t(code.size()),
		     Map::boot_checksum(code), "68000"},
		};
		return Map::partition_entry(entries[address - 1], 3);
	}

	std::vector<uint8_t> block(512);
	if(address >= DriverStart) {
		const size_t offset = (address - DriverStart) * 512;
		if(offset < code.size()) {
			const size_t length = std::min<size_t>(512, code.size() - offset);
			std::copy_n(code.begin() + ptrdiff_t(offset), length, block.begin());
		}
	}
	return block;
}

std::vector<uint8_t> HFV::get_block(size_t address) {
	if(const auto written = written_blocks_.find(address); written != written_blocks_.end()) {
		return written->second;
	}
	if(address < VolumeStart) return made_up_block(address);

	const uint64_t volume_block = address - VolumeStart;
	if(volume_block >= file_size_ / 512) return {};
	return ImageFile::read(file_, volume_block * 512, 512);
}

void HFV::set_block(size_t address, const std::vector<uint8_t> &block) {
	// Never more than the block's own 512 bytes, whatever length was handed over.
	std::vector<uint8_t> bytes(block.begin(), block.begin() + ptrdiff_t(std::min<size_t>(block.size(), 512)));

	if(address >= VolumeStart) {
		const uint64_t volume_block = address - VolumeStart;
		if(volume_block < file_size_ / 512) {
			ImageFile::write(file_, volume_block * 512, bytes);
		}
		// Past the end there is no block to hold; keeping them would let a guest grow memory without limit.
		return;
	}

	// The map and driver are made up; a program that rewrites them (a formatter updating the driver)
	// reads its own blocks back.
	bytes.resize(512);
	written_blocks_[address] = std::move(bytes);
}
