#pragma once

#include "storage/disk/Disk.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The parts of a FAT12 volume that analysis needs: the boot sector's parameter block, the first FAT
// and the root directory, read sector by sector as a disk controller would find them.
namespace Storage::Disk::FAT {

struct File {
	std::string name;
	std::string extension;
	uint8_t attributes = 0;
	uint16_t time = 0;
	uint16_t date = 0;
	uint16_t starting_cluster = 0;
	uint32_t size = 0;

	static constexpr uint8_t Hidden = 0x02;
};

struct Volume {
	uint16_t bytes_per_sector = 0;
	uint8_t sectors_per_cluster = 0;
	uint16_t reserved_sectors = 0;
	uint8_t fat_copies = 0;
	uint16_t total_sectors = 0;
	uint16_t sectors_per_fat = 0;
	uint16_t sectors_per_track = 0;
	uint16_t heads = 0;
	bool correct_signature = false;
	int first_data_sector = 0;

	std::vector<uint16_t> fat;
	std::vector<File> root_directory;
};

// The volume on the disk, read at double density; nothing when the boot sector, a FAT sector or a
// root directory sector can't be read whole.
std::optional<Volume> GetVolume(const std::shared_ptr<Storage::Disk::Disk> &disk);

// The entries of a directory's bytes, up to the first unused one, less deleted ones.
std::vector<File> GetDirectory(const std::vector<uint8_t> &bytes);

} // namespace Storage::Disk::FAT
