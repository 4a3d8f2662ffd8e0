#pragma once

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/Error.hpp"
#include "storage/disk/formats/ImageFile.hpp"
#include "storage/disk/formats/WriteClaim.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Storage::Disk {

// A sector dump of a 35-track Apple II 5.25-inch disk: 256-byte sectors in logical order, track after
// track. A 16-sector image (143,360 bytes) is in DOS 3.3 order, or ProDOS order when its extension
// holds a 'p' (".po"); a 13-sector image (116,480 bytes) holds DOS 3.2 sectors in the order they are
// numbered on the disk.
//
// Tracks are recorded as a Disk II formatter lays them out: 6-and-2 data fields for 16 sectors, 5-and-3
// for 13, each address field carrying the volume (254, or 1 for ProDOS order), with each track's first
// sector a fifth of a revolution on from the previous track's. Written tracks are decoded back into
// sectors; a sector that can't be found is written as zeroes. The image file is rewritten whole, beside
// the original, and swapped in only once complete.
class AppleDSK final : public DiskImage {
public:
	// Throws Error::InvalidFormat unless the file is of one of the two sizes (TooLarge when it is larger
	// than both); FileHolder::Error when it can't be opened. `claim` is shared with the other formats the same file
	// opened as.
	explicit AppleDSK(const std::string &file_name, std::shared_ptr<WriteClaim> claim = {});
	// A 16-sector ProDOS-order image of `length` bytes at `offset` within a container file. Throws
	// Error::InvalidFormat unless the length is a 16-sector disk's and the file holds all of it.
	AppleDSK(const std::string &file_name, size_t offset, size_t length);

	HeadPosition get_maximum_head_position() const { return HeadPosition(TrackCount); }
	FormFactor form_factor() const { return FormFactor::FiveAndAQuarterInch; }
	int get_head_count() const { return 1; }
	bool get_is_read_only() { return file_.get_is_read_only(); }
	bool represents(const std::string &name) const { return file_.represents(name); }

	// The four quarter-track positions of a track share it, and what is written there.
	Track::Address whole_track_address(Track::Address address) const;

	std::unique_ptr<Track> get_track_at_position(Track::Address address);
	void set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks);

	int sectors_per_track() const { return sectors_per_track_; }
	bool is_prodos() const { return is_prodos_; }

	static constexpr int TrackCount = 35;

	// The logical sector carried by each physical sector of a 16-sector track.
	static std::array<int, 16> logical_sectors(bool is_prodos);

private:
	size_t track_bytes() const { return size_t(sectors_per_track_) * 256; }

	ImageFile file_;
	std::shared_ptr<WriteClaim> claim_;
	size_t offset_ = 0; // where the sectors start in the file
	int sectors_per_track_ = 16;
	bool is_prodos_ = false;
};

} // namespace Storage::Disk
