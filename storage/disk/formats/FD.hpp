#pragma once

#include "storage/disk/formats/MFMSectorDump.hpp"

namespace Storage::Disk {

// A Thomson disk: sixteen 256-byte sectors a track, 40 or 80 tracks, one side after the other.
class FD final : public MFMSectorDump {
public:
	// Throws Error::InvalidFormat for a file that isn't of this kind; TooLarge for one larger than any of
	// its sizes.
	explicit FD(const std::string &file_name, std::shared_ptr<WriteClaim> claim = {});

private:
	long get_file_offset_for_position(Track::Address address) override;
};

} // namespace Storage::Disk
