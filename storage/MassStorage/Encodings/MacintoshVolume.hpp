#pragma once

#include <cstdint>
#include <span>

namespace Storage::MassStorage::Encodings::Macintosh {

// How the machine reaches the disk; it decides what map and driver a bare volume shows. Only SCSI is
// offered.
enum class DriveType { SCSI = 0 };

// A bare Macintosh volume that the machine must present as a whole disk. The machine names its drive type
// once media are inserted, before it serves any block.
class Volume {
public:
	virtual ~Volume() = default;
	virtual void set_drive_type(DriveType) = 0;
};

// The 68000 SCSI disk driver (MacintoshDriver.s) that such a volume serves from the blocks its driver
// descriptor map names.
std::span<const uint8_t> driver();

} // namespace Storage::MassStorage::Encodings::Macintosh
