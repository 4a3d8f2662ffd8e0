#pragma once

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/PCMSegment.hpp"
#include "storage/disk/formats/Error.hpp"
#include "storage/disk/formats/ImageFile.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Storage::Disk {

// A nibble image: the disk bytes of 35 Apple II tracks, 6,656 to a track, as a Disk II card reads them.
// The bits between bytes are not kept, so a track is rebuilt with one run of ten-bit sync bytes (at
// the first long run of 0xFF bytes) to draw a reader into byte alignment, and every other byte at eight
// bits. Written tracks are shifted back into bytes as the card would shift them and the file is
// rewritten whole, beside the original, and swapped in only once complete.
class NIB final : public DiskImage {
public:
	// Throws Error::InvalidFormat unless the file is 232,960 bytes of disk bytes (each with its top
	// bit set), TooLarge for a larger file; FileHolder::Error when it can't be opened.
	explicit NIB(const std::string &file_name);

	HeadPosition get_maximum_head_position() const { return HeadPosition(TrackCount); }
	FormFactor form_factor() const { return FormFactor::FiveAndAQuarterInch; }
	int get_head_count() const { return 1; }
	bool get_is_read_only() { return file_.get_is_read_only(); }
	bool represents(const std::string &name) const { return file_.represents(name); }

	// The four quarter-track positions of a track share it.
	Track::Address whole_track_address(Track::Address address) const;

	std::unique_ptr<Track> get_track_at_position(Track::Address address);
	void set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks);

	static constexpr int TrackCount = 35;
	static constexpr size_t TrackBytes = 6656;

	// The segment of one track's bytes, and the bytes of a track's bits; both as described above.
	static PCMSegment segment_from_bytes(const std::vector<uint8_t> &track);
	static std::vector<uint8_t> bytes_from_bits(const BitString &bits);

private:
	ImageFile file_;
};

} // namespace Storage::Disk
