#pragma once

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/Track.hpp"
#include "storage/disk/formats/Error.hpp"
#include "storage/disk/formats/ImageFile.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Storage::Disk {

// The MOOF image of 3.5-inch Macintosh disks: chunks after a signed header whose CRC-32 covers the
// rest of the file, giving the disk's kind (INFO), a map from track and side to the track entries of a
// bit-stream track (TMAP) or a flux track (FLUX), and the entries themselves with the tracks' data
// (TRKS). A bit track is the cells a drive reads, most significant bit first; a flux track is the time
// between transitions in ticks of 125 ns, each the sum of a run of bytes ended by one below 255. Where
// a place has both, its flux track is read. Read-only.
//
// A track entry gives its first 512-byte block and a count: of bits for a bit track, of bytes for a
// flux track. An entry whose data reaches past the end of the file gives no track, and a flux track
// longer than any real revolution (MaximumFluxBytes) is refused.
class MOOF final : public DiskImage {
public:
	// Throws Error::InvalidFormat for a file that isn't a MOOF image of a known kind (bad signature or
	// CRC, no track chunk, no map, an INFO version other than 1); FileHolder::Error when it can't be opened.
	explicit MOOF(const std::string &file_name);

	HeadPosition get_maximum_head_position() const { return HeadPosition(80); }
	FormFactor form_factor() const { return FormFactor::ThreeAndAHalfInch; }
	int get_head_count() const { return disk_type_ == 1 ? 1 : 2; }
	bool get_is_read_only() const { return true; }
	bool represents(const std::string &name) const { return file_.represents(name); }

	// The four quarter-track positions of a track share it.
	Track::Address whole_track_address(Track::Address address) const;

	std::unique_ptr<Track> get_track_at_position(Track::Address address);

	// 1 single-sided GCR, 2 double-sided GCR, 3 double-sided MFM.
	int disk_type() const { return disk_type_; }

	// No real disk's image comes anywhere near these; larger files are refused unread, larger flux tracks
	// give no track.
	static constexpr size_t MaximumFileSize = 64 * 1024 * 1024;
	static constexpr size_t MaximumFluxBytes = 1024 * 1024;

private:
	ImageFile file_;
	int version_ = 100;
	int disk_type_ = 0;
	std::array<uint8_t, 160> track_map_{};
	std::array<uint8_t, 160> flux_map_{};
	int64_t tracks_offset_ = -1;
};

// One revolution of flux: each interval's transition, then the index hole. A revolution lasts as long
// as its intervals together, whatever that comes to in seconds: the drive turns it at its own speed, as
// a bit track's cells are spread over the drive's revolution. A track whose intervals sum to nothing
// has no transitions.
class MOOFFluxTrack final : public Track {
public:
	// The flux bytes as stored.
	explicit MOOFFluxTrack(const std::vector<uint8_t> &data);

	Event get_next_event() override;
	float seek_to(float time_since_index_hole) override;
	Track *clone() const override;

	// Ticks from the index hole to each transition in turn, and in all.
	const std::vector<uint32_t> &intervals() const { return *intervals_; }
	uint32_t total() const { return total_; }

private:
	MOOFFluxTrack() = default;

	std::shared_ptr<const std::vector<uint32_t>> intervals_;
	uint32_t total_ = 0;
	size_t cursor_ = 0;
};

} // namespace Storage::Disk
