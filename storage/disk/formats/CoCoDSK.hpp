#pragma once

#include "storage/disk/formats/MFMSectorDump.hpp"

namespace Storage::Disk {

// A Tandy Color Computer or Dragon disk: single-sided, eighteen 256-byte sectors a track, any number of
// tracks.
class CoCoDSK final : public MFMSectorDump {
public:
	// Throws Error::InvalidFormat for a file that isn't of this kind; TooLarge for one of more than 256
	// tracks.
	explicit CoCoDSK(const std::string &file_name, std::shared_ptr<WriteClaim> claim = {});

private:
	long get_file_offset_for_position(Track::Address address) override;
};

} // namespace Storage::Disk
