#pragma once

#include "storage/FileHolder.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/Error.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Storage::Disk {

// The raw GCR bit stream of each half track of a 1540/1541 disk, with its speed zone (for the whole
// track, or byte by byte through a speed map). The header gives the number of half tracks; a table of
// that many track offsets follows, then a table of as many speeds. The bits are handed to the drive as
// they are; the format has no writer, so the disk is read-only.
//
// Every offset and length in the file is checked against the file's size: a track whose data, or
// speed map, would lie beyond the end of the file is not there.
class G64 : public DiskImage {
public:
	// Throws Error::InvalidFormat without the "GCR-1541" signature, Error::UnknownVersion for a
	// version other than 0; FileHolder::Error when the file can't be opened.
	explicit G64(const std::string &file_name);

	// At least the 84 half tracks that the speed table has room for.
	HeadPosition get_maximum_head_position() const;
	int get_head_count() const { return 1; }
	bool get_is_read_only() const { return true; }
	bool represents(const std::string &name) const;

	// The quarter-track positions of each half track read that half track.
	Track::Address whole_track_address(Track::Address address) const {
		return Track::Address(address.head, HeadPosition::quarter_tracks(address.position.as_half() * 2));
	}

	// Null where the file holds no track.
	std::unique_ptr<Track> get_track_at_position(Track::Address address);

private:
	std::mutex file_mutex_;
	FileHolder file_;
	long file_size_ = 0;
	uint8_t number_of_half_tracks_ = 0;
};

} // namespace Storage::Disk
