#pragma once

#include "storage/FileHolder.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/Error.hpp"
#include "storage/disk/formats/WriteClaim.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Storage::Disk {

// An Oric "MFM_DISK" image: a 256-byte header (the signature, then the sides, the tracks per side and
// whether the sides are stored one after the other or track by track, each a 32-bit little-endian
// word), then a 6,400-byte record per track holding the bytes a controller reads from it, gaps,
// marks, IDs and CRCs included; 0xA1 and 0xC2 stand for the sync patterns with a missing clock. The
// first 6,250 bytes are one revolution.
//
// Tracks the machine writes go back into their records. Write-back never changes the file in place:
// the new contents go to a copy beside it, which replaces the file only once complete and on disk.
class OricMFMDSK final : public DiskImage {
public:
	// Throws Error::InvalidFormat unless the file has the signature, one or two sides, 1 to 255
	// tracks and a known layout, TooLarge for a file longer than all the records of 255 tracks on both
	// sides; FileHolder::Error when it can't be opened. `claim` is shared with
	// every other reading of the file.
	explicit OricMFMDSK(const std::string &file_name, std::shared_ptr<WriteClaim> claim = {});

	HeadPosition get_maximum_head_position() const { return HeadPosition(track_count_); }
	int get_head_count() const { return head_count_; }
	bool get_is_read_only();
	bool represents(const std::string &name) const;

	Track::Address whole_track_address(Track::Address address) const {
		return Track::Address(address.head, HeadPosition(address.position.as_int()));
	}

	std::unique_ptr<Track> get_track_at_position(Track::Address address);
	void set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks);

private:
	long record_offset(Track::Address address) const;

	std::mutex file_mutex_;
	std::unique_ptr<FileHolder> file_;
	bool is_read_only_ = true;
	const std::string file_name_;
	std::shared_ptr<WriteClaim> claim_;

	int head_count_ = 1;
	int track_count_ = 0;
	// Geometry 1: all of side 0, then side 1; geometry 2: the sides of each track together.
	bool sides_interleaved_ = false;
};

} // namespace Storage::Disk
