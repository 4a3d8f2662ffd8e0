#pragma once

#include "storage/FileHolder.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/Error.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Storage::Disk {

// The Atari ST's STX image: per track, the sector headers as the ST's floppy controller read them,
// optionally a whole-track image, the sectors' data, their fuzzy (unstable) bits and, per 16 bytes, how
// long their bits took to pass the head. Tracks are rebuilt bit by bit as MFM, each sector's field placed
// where the track image has it and timed as recorded. The image is read-only.
//
// Limits, being what one double-density track can hold: at most 128 sector headers, a track image of at
// most 16 KB; a track claiming more is not offered. Finding the sectors' fields in a track image is
// likewise bounded, and gives up (placing the field by its recorded position) once past that bound.
class STX final : public DiskImage {
public:
	// Throws Error::InvalidFormat for a file that isn't an STX image; FileHolder::Error when it can't be opened.
	explicit STX(const std::string &file_name);

	HeadPosition get_maximum_head_position() const { return HeadPosition(highest_track_ + 1); }
	int get_head_count() const { return head_count_; }
	bool get_is_read_only() const { return true; }
	bool represents(const std::string &file_name) const;

	std::unique_ptr<Track> get_track_at_position(Track::Address address);

private:
	FileHolder file_;
	bool has_timing_words_ = false;             // Revision 2: sector timing is stored rather than made up.
	std::array<uint64_t, 256> track_offsets_{}; // By track byte (bit 7 the side); 0 where absent.
	int highest_track_ = 0;
	int head_count_ = 1;
};

} // namespace Storage::Disk
