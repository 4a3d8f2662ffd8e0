#pragma once

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/Error.hpp"
#include "storage/disk/formats/ImageFile.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Storage::Disk {

// The WOZ bit-stream image, versions 1 and 2, of 5.25-inch and 3.5-inch Apple disks: each track as the
// exact bits a drive reads, with a map from quarter-track (or, for 3.5-inch disks, track and side)
// positions to the tracks, so half and quarter tracks and tracks of any length are kept. Read-only.
//
// The file is checked whole by its CRC-32 when opened and must hold a track map and a track chunk.
// Tracks are read on demand; whatever a track's description promises beyond the end of the file is
// left out, so a damaged file can't make a track larger than the bytes it holds.
class WOZ final : public DiskImage {
public:
	enum class Type : int32_t {
		WOZ1 = 0,
		WOZ2 = 1,
	};

	// Throws Error::InvalidFormat for a file that isn't a WOZ image (bad signature or CRC, no track map
	// or track chunk); FileHolder::Error when it can't be opened.
	explicit WOZ(const std::string &file_name);

	HeadPosition get_maximum_head_position() const { return HeadPosition(is_3_5_disk_ ? 80 : 40); }
	int get_head_count() const { return is_3_5_disk_ ? 2 : 1; }
	FormFactor form_factor() const {
		return is_3_5_disk_ ? FormFactor::ThreeAndAHalfInch : FormFactor::FiveAndAQuarterInch;
	}
	bool get_is_read_only() const { return true; }
	bool represents(const std::string &name) const { return file_.represents(name); }

	// Quarter positions that the map sends to the same track data don't differ.
	bool tracks_differ(Track::Address lhs, Track::Address rhs) const;

	std::unique_ptr<Track> get_track_at_position(Track::Address address);

	Type type() const { return type_; }
	bool is_3_5_disk() const { return is_3_5_disk_; }

	// No real disk's image comes anywhere near this; larger files are refused unread.
	static constexpr size_t MaximumFileSize = 64 * 1024 * 1024;

private:
	// The map entry for an address, or -1 where there is no track.
	int track_entry(Track::Address address) const;
	// Where the entry's bits start in the file; 0 for no track.
	uint64_t data_offset(int entry) const;

	ImageFile file_;
	Type type_ = Type::WOZ1;
	bool is_3_5_disk_ = false;
	std::array<uint8_t, 160> track_map_{};
	int64_t tracks_offset_ = -1;

	// WOZ2 only: each track's first 512-byte block and its length in bits.
	struct TrackEntry {
		uint32_t starting_block = 0;
		uint32_t bit_count = 0;
	};
	std::array<TrackEntry, 160> entries_{};
};

} // namespace Storage::Disk
