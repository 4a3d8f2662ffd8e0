#pragma once

#include "storage/FileHolder.hpp"
#include "storage/TargetPlatforms.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/Error.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Storage::Disk {

// IPF images: a chain of tagged records ("CAPS", "INFO", "IMGE", "DATA") that describe each track as a
// list of blocks, each with its own bit cell length, a gap stream and a data stream. Tracks are rebuilt
// cell by cell when first asked for; the image is read-only. Its information record names the machines
// the disk is for.
//
// A file must begin with its "CAPS" record and describe the disk in an "INFO" record.
//
// Limits: a file of more than 8,192 records is not taken; a track is built only from a data area of at
// most 1 MB whose streams lie wholly inside it and whose cells stay within what a few revolutions of
// a real track could hold. A track that breaks these is not offered (it reads as unformatted).
class IPF final : public DiskImage, public TargetPlatform::Distinguisher {
public:
	// Throws Error::InvalidFormat for a file that isn't an IPF image; FileHolder::Error when it can't be opened.
	explicit IPF(const std::string &file_name);

	HeadPosition get_maximum_head_position() const { return HeadPosition(track_count_); }
	int get_head_count() const { return head_count_; }
	bool get_is_read_only() const { return true; }
	bool represents(const std::string &file_name) const;

	std::unique_ptr<Track> get_track_at_position(Track::Address address);

	TargetPlatform::IntType target_platforms() override { return platforms_; }

private:
	struct TrackDescription {
		int density = 0;
		uint32_t block_count = 0;
		uint64_t data_position = 0; // Of the data area; 0 until a data record is matched to the track.
		uint64_t data_length = 0;
	};

	FileHolder file_;
	std::map<Track::Address, TrackDescription> tracks_;
	int head_count_ = 0;
	int track_count_ = 0;
	TargetPlatform::IntType platforms_ = TargetPlatform::Amiga;
	bool has_gap_streams_ = false; // The second layout of block descriptors, from encoder type 2 on.
};

} // namespace Storage::Disk
