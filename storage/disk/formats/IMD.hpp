#pragma once

#include "storage/FileHolder.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/Error.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Storage::Disk {

// IMD images: per track, the recording mode, the sectors' numbers (and, where they differ from the
// track's own, the cylinder and head their ID fields give) and each sector's data: stored, compressed
// to one fill byte, absent, deleted or recorded with a CRC error. Tracks are recorded as standard FM or
// MFM tracks of those sectors. The image is read-only.
//
// Refused as not being IMD images: modes, size codes, sector data types or head bytes outside what the
// format defines, and tracks whose sectors could not fit on any real track (more than 32 KB of data).
// A track record cut short by the end of the file is left out.
class IMD final : public DiskImage {
public:
	// Throws Error::InvalidFormat for a file that isn't an IMD image; FileHolder::Error when it can't be opened.
	explicit IMD(const std::string &file_name);

	HeadPosition get_maximum_head_position() const { return HeadPosition(cylinders_); }
	int get_head_count() const { return highest_head_ + 1; }
	bool get_is_read_only() const { return true; }
	bool represents(const std::string &file_name) const;

	std::unique_ptr<Track> get_track_at_position(Track::Address address);

private:
	FileHolder file_;
	std::map<Track::Address, long> track_offsets_; // The first record for each cylinder and head.
	int cylinders_ = 0;
	int highest_head_ = 0;
};

} // namespace Storage::Disk
