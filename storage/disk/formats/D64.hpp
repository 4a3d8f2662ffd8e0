#pragma once

#include "storage/FileHolder.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/Error.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Storage::Disk {

// The sectors of a 35- or 40-track 1540/1541 disk, track after track, 256 bytes each; the number of
// sectors of a track depends on its speed zone. Each track is recorded as the drive would have
// written it (Commodore GCR, a header and a data block per sector, back to back), and a track the
// drive writes is decoded back into its sectors.
//
// Write-back never changes the file in place: the new contents go to a copy beside it, which replaces
// the file only once complete and on disk.
class D64 : public DiskImage {
public:
	// Throws Error::InvalidFormat for a file of any size but 174,848 (35 tracks) or 196,608 bytes
	// (40 tracks), TooLarge for one larger than any D64 with error bytes; FileHolder::Error when it can't
	// be opened.
	explicit D64(const std::string &file_name);

	HeadPosition get_maximum_head_position() const { return HeadPosition(number_of_tracks_); }
	int get_head_count() const { return 1; }
	bool get_is_read_only();
	bool represents(const std::string &name) const;

	// Both half-track positions of a track read that track.
	Track::Address whole_track_address(Track::Address address) const {
		return Track::Address(address.head, HeadPosition(address.position.as_int()));
	}

	std::unique_ptr<Track> get_track_at_position(Track::Address address);
	void set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks);

	// The two ID bytes written into every sector header, made from the file's name so that an image
	// always gets the same ones.
	uint16_t disk_id() const { return disk_id_; }

private:
	std::mutex file_mutex_;
	std::unique_ptr<FileHolder> file_;
	const std::string file_name_;
	bool is_read_only_ = true;
	int number_of_tracks_ = 35;
	uint16_t disk_id_ = 0;
};

} // namespace Storage::Disk
