#pragma once

#include "storage/FileHolder.hpp"
#include "storage/MassStorage/MassStorageDevice.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Storage::MassStorage {

// An Apple II ProDOS volume (".hdv", or the payload of a 2MG container) presented as a whole SCSI
// disk: a synthesised 64-block Apple partition map comes first, describing the volume as one
// "Apple_PRODOS" partition, and block 64 + v is the volume's block v.
//
// Writes reach the file only inside the volume; the synthesised map is fixed and writes to it, or
// beyond the volume, are ignored. Never rejects a file.
class HDV final : public MassStorageDevice {
public:
	// The volume is the `length` bytes at `start_offset`, cut to what the file holds there.
	explicit HDV(const std::string &file_name, int64_t start_offset = 0,
	             int64_t length = std::numeric_limits<int64_t>::max());

	size_t get_block_size() const override { return 512; }
	size_t get_number_of_blocks() const override { return size_t(volume_blocks_ + MapBlocks); }

	std::vector<uint8_t> get_block(size_t address) override;
	void set_block(size_t address, const std::vector<uint8_t> &block) override;

private:
	static constexpr size_t MapBlocks = 64;

	std::vector<uint8_t> driver_descriptor_map() const;
	std::vector<uint8_t> partition_map_entry(size_t index) const;

	// Whether the volume holds all of block v; if so the block's file offset.
	bool locate(size_t address, uint64_t &offset) const;

	FileHolder file_;
	const int64_t start_offset_;
	int64_t data_limit_ = 0;
	int64_t volume_blocks_ = 0;
};

} // namespace Storage::MassStorage
