#pragma once

#include "storage/FileHolder.hpp"
#include "storage/MassStorage/Encodings/MacintoshVolume.hpp"
#include "storage/MassStorage/MassStorageDevice.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Storage::MassStorage {

// A bare HFS volume (".hfv", or a ".dsk" that begins with the volume's boot blocks) shown as a whole SCSI
// disk: a made-up driver descriptor map and three-entry partition map, then a driver of our own in
// blocks 64 to 73 (Encodings/MacintoshDriver.s), then the volume from block 74: block 74 + v is the 512
// bytes at v x 512 in the file.
//
// Writes to the volume reach the file. Writes to the made-up blocks are kept, for as long as the device
// lives, and read back; the file never holds them. Writes past the last block are dropped.
//
// Throws std::runtime_error for a file of 819,200 bytes or fewer (an 800K floppy's size and below), one
// that is not whole 512-byte blocks, or one whose first two bytes are not the boot blocks' "LK".
class HFV final : public MassStorageDevice, public Encodings::Macintosh::Volume {
public:
	explicit HFV(const std::string &file_name);

	size_t get_block_size() const override { return 512; }
	size_t get_number_of_blocks() const override { return size_t(volume_blocks_) + VolumeStart; }

	std::vector<uint8_t> get_block(size_t address) override;
	void set_block(size_t address, const std::vector<uint8_t> &block) override;

	Encodings::Macintosh::Volume *get_volume() override { return this; }
	void set_drive_type(Encodings::Macintosh::DriveType) override;

	static constexpr size_t DriverStart = 64;
	static constexpr size_t DriverBlocks = 10;
	static constexpr size_t VolumeStart = DriverStart + DriverBlocks;

private:
	std::vector<uint8_t> made_up_block(size_t address) const;

	FileHolder file_;
	uint64_t file_size_ = 0;

	// Known from the file size from the start, so the device answers a block count before the machine
	// has named its drive type.
	uint64_t volume_blocks_ = 0;

	// Blocks written where the file has no place for them.
	std::map<size_t, std::vector<uint8_t>> written_blocks_;
};

} // namespace Storage::MassStorage
