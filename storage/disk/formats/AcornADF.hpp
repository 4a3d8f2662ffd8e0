#pragma once

#include "storage/disk/formats/MFMSectorDump.hpp"

namespace Storage::Disk {

// An Acorn ADFS disk, recognised by the name of its root directory: 80 tracks of 16 x 256, 5 x 1024 or
// 20 x 1024 bytes, sides alternating track by track.
class AcornADF final : public MFMSectorDump {
public:
	// Throws Error::InvalidFormat for a file that isn't of this kind; TooLarge for one larger than any ADFS
	// floppy (3,276,800 bytes).
	explicit AcornADF(const std::string &file_name, std::shared_ptr<WriteClaim> claim = {});
};

} // namespace Storage::Disk
