#pragma once

#include "storage/disk/formats/MFMSectorDump.hpp"

namespace Storage::Disk {

// Any disk whose first sector holds a FAT12 BIOS parameter block that agrees with the file's size: PC,
// Atari ST, MSX and Enterprise disks alike. Tracks alternate sides.
class FAT12 final : public MFMSectorDump {
public:
	// Throws Error::InvalidFormat for a file that isn't of this kind.
	explicit FAT12(const std::string &file_name, std::shared_ptr<WriteClaim> claim = {});
};

} // namespace Storage::Disk
