#pragma once

#include "storage/FileHolder.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/Error.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Storage::Disk {

// HFE images: every track as the raw cells a drive's head passes over in one revolution, the two sides
// interleaved in 256-byte halves of 512-byte blocks, earliest cell in each byte's lowest bit.
//
// Written tracks go back into the file at the length each track already has there: the track is
// resampled to that many cells, so the file's layout never changes. The new file is built beside the
// old one and renamed over it.
//
// Refused as not being HFE images: a track list or track data lying beyond the end of the file, no
// tracks, or a side count other than one or two. A file larger than the 16-bit fields of any HFE reach is
// TooLarge.
class HFE final : public DiskImage {
public:
	// Throws Error::InvalidFormat for a file that isn't an HFE image and Error::UnknownVersion for a revision
	// other than 0; FileHolder::Error when it can't be opened.
	explicit HFE(const std::string &file_name);

	HeadPosition get_maximum_head_position() const { return HeadPosition(int(tracks_.size())); }
	int get_head_count() const { return side_count_; }
	bool get_is_read_only();
	bool represents(const std::string &file_name) const;

	std::unique_ptr<Track> get_track_at_position(Track::Address address);

	// Throws if the file can't be rewritten; it is then left as it was.
	void set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks);

private:
	struct TrackEntry {
		uint64_t offset = 0;   // Of the track's first 512-byte block.
		size_t side_bytes = 0; // Per side.
	};

	// The file offset of each run of at most 256 bytes of one side of a track, in order.
	std::vector<std::pair<uint64_t, size_t>> chunks(const TrackEntry &entry, int head) const;

	const std::string file_name_;
	std::mutex file_mutex_; // Guards file_, which a write-back replaces.
	std::unique_ptr<FileHolder> file_;
	bool is_read_only_ = true;
	std::vector<TrackEntry> tracks_;
	int side_count_ = 1;
};

} // namespace Storage::Disk
