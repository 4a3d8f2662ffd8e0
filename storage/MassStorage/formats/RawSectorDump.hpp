#pragma once

#include "storage/FileHolder.hpp"
#include "storage/MassStorage/MassStorageDevice.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace Storage::MassStorage {

// Positioned transfers on an image file, each one seek and one transfer under the file's access mutex.
// An offset the file layer cannot reach reads as nothing and is not written; a short read answers the
// bytes that were there. A failed write is logged (once in a while) and otherwise dropped.
namespace ImageFile {
std::vector<uint8_t> read(FileHolder &file, uint64_t offset, size_t length);
void write(FileHolder &file, uint64_t offset, const std::vector<uint8_t> &bytes);
} // namespace ImageFile

// A flat file of BlockSize-byte blocks, block 0 first. The block count is fixed at opening (the file
// size over the block size, any odd tail left out); a read at the end of the file answers fewer bytes,
// and a write past it lengthens the file, never touching the blocks before it.
template <size_t BlockSize> class RawSectorDump : public MassStorageDevice {
public:
	explicit RawSectorDump(const std::string &file_name)
	    : file_(file_name), file_size_(file_.stats().st_size > 0 ? uint64_t(file_.stats().st_size) : 0) {}

	size_t get_block_size() const override { return BlockSize; }
	size_t get_number_of_blocks() const override { return size_t(file_size_ / BlockSize); }

	std::vector<uint8_t> get_block(size_t address) override {
		if(address > MaximumAddress) return {};
		return ImageFile::read(file_, file_start_ + uint64_t(address) * BlockSize, BlockSize);
	}

	void set_block(size_t address, const std::vector<uint8_t> &block) override {
		if(address > MaximumAddress) return;
		const uint64_t offset = file_start_ + uint64_t(address) * BlockSize;
		// Never more than the block's own bytes, so that a long buffer cannot spill into the next block.
		if(block.size() <= BlockSize) {
			ImageFile::write(file_, offset, block);
		} else {
			ImageFile::write(file_, offset, std::vector<uint8_t>(block.begin(), block.begin() + BlockSize));
		}
	}

protected:
	// Keeps the byte offset of any block within 64 bits; the file layer refuses what it cannot seek to.
	static constexpr uint64_t MaximumAddress = (uint64_t(1) << 48) / BlockSize;

	FileHolder file_;
	const uint64_t file_size_;
	const uint64_t file_start_ = 0;
};

} // namespace Storage::MassStorage
