#pragma once

#include "storage/disk/formats/MFMSectorDump.hpp"

namespace Storage::Disk {

// A PC boot disk of one of the 40-track sizes, whose first sector need not hold a usable parameter block.
class PCBooter final : public MFMSectorDump {
public:
	// Throws Error::InvalidFormat for a file that isn't of this kind; TooLarge for one larger than any of
	// those sizes.
	explicit PCBooter(const std::string &file_name, std::shared_ptr<WriteClaim> claim = {});
};

} // namespace Storage::Disk
