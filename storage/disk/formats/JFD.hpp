#pragma once

#include "storage/disk/DiskImage.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Storage::Disk {

// The Archimedes JFD image, usually gzip-compressed: a table of tracks, each a list of sectors with
// their sizes, CRC error flags and data. Tracks are recorded as standard double-density tracks. The
// image is read-only.
//
// The file is inflated once, when opened, into memory: no floppy's image is larger than a few
// megabytes, so a file that inflates past 8 MB is refused rather than expanded.
class JFD final : public DiskImage {
public:
	// Throws the integer 1 for a file that isn't a JFD image or can't be read.
	explicit JFD(const std::string &file_name);

	HeadPosition get_maximum_head_position() const { return HeadPosition::quarter_tracks(quarter_tracks_); }
	int get_head_count() const { return 2; }
	bool get_is_read_only() const { return true; }
	bool represents(const std::string &file_name) const;

	std::unique_ptr<Track> get_track_at_position(Track::Address address);

private:
	const std::string file_name_;
	std::vector<uint8_t> contents_; // Inflated.
	uint32_t track_table_ = 0, sector_table_ = 0, data_area_ = 0;
	int quarter_tracks_ = 0;
};

} // namespace Storage::Disk
