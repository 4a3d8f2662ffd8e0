#pragma once

#include "storage/disk/Disk.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The CP/M directory of an Amstrad CPC or ZX Spectrum +3 disk: a run of 32-byte entries in the first
// allocation blocks after the reserved tracks, one or more entries (extents) per file.
namespace Analyser::Static::CPM {

struct DirectoryLayout {
	int sectors_per_track = 9;
	int tracks = 40;
	int block_size = 1024;
	int first_sector = 0xc1;
	uint16_t directory_allocation_mask = 0xc000; // Bit 15 is block 0: the blocks that hold the directory.
	int reserved_tracks = 0;
};

struct DirectoryFile {
	uint8_t user_number = 0;
	std::string name; // Eight bytes as stored, space-padded, bit 7 kept.
	std::string type; // Three bytes, bit 7 cleared.
	bool read_only = false;
	bool system = false;
	std::vector<uint8_t> data; // Not gathered: the directory alone is read.
};

struct Directory {
	std::vector<DirectoryFile> files; // By user number, then name, then type.

	// Whether some file is named DISK, whatever its type and user: what +3 BASIC's loader runs.
	bool contains_disk_file() const;
};

// The files of the disk's directory; null when a directory sector can't be read or the layout names
// no directory blocks. File contents are never gathered, whatever `with_contents` asks.
std::unique_ptr<Directory> read_directory(const std::shared_ptr<Storage::Disk::Disk> &disk,
                                          const DirectoryLayout &layout, bool with_contents = false);

} // namespace Analyser::Static::CPM
