#pragma once

#include "storage/disk/formats/MFMSectorDump.hpp"

namespace Storage::Disk {

// A Thomson disk: sixteen 256-byte sectors a track, 40 or 80 tracks, one side after the other.
class FD final : public MFMSectorDump {
public:
	// Throws Error::InvalidFormat for a file that isn't of this kind.
	explicit FD(const std::string &file_name, std::shared_ptr<WriteClaim> claim = {});

	int get_head_count() override { return head_count_; }
	HeadPosition get_maximum_head_position() override { return HeadPosition(track_count_); }

private:
	long get_file_offset_for_position(Track::Address address) override;

	int head_count_ = 1;
	int track_count_ = 0;
};

}  // namespace Storage::Disk
