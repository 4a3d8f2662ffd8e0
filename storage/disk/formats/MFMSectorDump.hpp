#pragma once

#include "storage/FileHolder.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/encodings/MFM/Sector.hpp"
#include "storage/disk/formats/Error.hpp"
#include "storage/disk/formats/WriteClaim.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Storage::Disk {

// The sectors of one track recorded around it as an FM or MFM track: sector `first_sector + n` holds
// bytes n x (128 << sector_size) onwards of `sectors`, and consecutive logical sectors lie `interleave`
// slots apart (0 or 1 lays them out in order). Null for a track of no sectors.
std::unique_ptr<Track> track_from_sectors(const uint8_t *sectors, int sectors_per_track, uint8_t track, uint8_t side,
                                          uint8_t first_sector, uint8_t sector_size, Encodings::MFM::Density density,
                                          int interleave);

// The physical order of the logical sectors 0 ... count - 1 under that interleave.
std::vector<int> physical_sector_order(int count, int interleave);

// A disk image that is nothing but its sectors' contents, track after track. Each format derived from
// this says how many heads and tracks the file holds, where each track starts and what its sectors
// look like; tracks are recorded from the file on request and decoded back into it on write-back.
//
// Write-back never changes the file in place: the new contents go to a copy beside it, which replaces
// the file only once complete and on disk, so an interrupted or failed write leaves the old image whole.
class MFMSectorDump : public DiskImage {
public:
	int get_head_count() const { return head_count_; }
	HeadPosition get_maximum_head_position() const { return HeadPosition(track_count_); }

	std::unique_ptr<Track> get_track_at_position(Track::Address address);
	void set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks);
	bool get_is_read_only();
	bool represents(const std::string &name);

protected:
	// Opens the file, for writing where possible; `claim` is shared with every other reading of it.
	explicit MFMSectorDump(const std::string &file_name, std::shared_ptr<WriteClaim> claim = {});

	// Where the first sector of that track starts in the file: by default each cylinder's sides one
	// after the other.
	virtual long get_file_offset_for_position(Track::Address address) {
		return (long(address.position.as_int()) * head_count_ + address.head) * long(track_bytes());
	}

	void set_geometry(int sectors_per_track, uint8_t sector_size, uint8_t first_sector, Encodings::MFM::Density density,
	                  int interleave);

	// For the formats' checks: the file's length, and up to `count` bytes from `offset`.
	long file_size();
	std::vector<uint8_t> read_at(long offset, size_t count);

	// The bytes of one track in the file.
	size_t track_bytes() const { return size_t(sectors_per_track_) * (size_t(128) << sector_size_); }

	// Set by each format's constructor.
	int head_count_ = 1;
	int track_count_ = 0;

private:
	// Decodes a written track into this image's sectors; reports whether any sector of this geometry was found.
	bool sectors_from_track(const Track &track, std::vector<uint8_t> &buffer) const;

	// The file, swapped for a fresh handle whenever a write-back has replaced it.
	std::mutex file_mutex_;
	std::unique_ptr<FileHolder> file_;
	const std::string file_name_;
	std::shared_ptr<WriteClaim> claim_;

	int sectors_per_track_ = 0;
	uint8_t sector_size_ = 0;
	Encodings::MFM::Density density_ = Encodings::MFM::Density::Single;
	uint8_t first_sector_ = 0;
	int interleave_ = 0;
	bool overfull_ = false;
	// Set once when opened: the file or its folder can't be written, so no write-back could succeed.
	bool is_read_only_ = false;
};

} // namespace Storage::Disk
