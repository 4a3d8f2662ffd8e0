#pragma once

#include "storage/disk/formats/MFMSectorDump.hpp"

namespace Storage::Disk {

// Any disk whose first sector holds a FAT12 BIOS parameter block that agrees with the file's size: PC,
// Atari ST, MSX and Enterprise disks alike. Tracks alternate sides.
class FAT12 final : public MFMSectorDump {
public:
	// Throws Error::InvalidFormat for a file that isn't of this kind; TooLarge for one larger than any
	// floppy (an extra-density disk's 2,949,120 bytes), whatever its parameter block says.
	explicit FAT12(const std::string &file_name, std::shared_ptr<WriteClaim> claim = {});
};

} // namespace Storage::Disk
