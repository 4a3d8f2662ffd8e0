#pragma once

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/Error.hpp"
#include "storage/disk/formats/ImageFile.hpp"
#include "storage/disk/formats/WriteClaim.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Storage::Disk {

// A 3.5-inch Macintosh (or Apple IIgs) disk held as its sectors: a raw 400K or 800K dump, or a
// DiskCopy 4.2 image, whose header gives the encoding and format byte and which also carries each
// sector's twelve tag bytes. The whole image is read into memory when opened.
//
// Logical sectors run track by track, each track's side 0 sectors before its side 1 sectors; tracks
// hold 12 sectors in the outermost zone of sixteen tracks, down to 8 in the innermost. Tracks are laid
// out as the Macintosh formats them, sectors in the order the format byte's interleave gives (its low
// five bits; bit 5 marks a two-sided disk), each a 524-byte GCR field of tags and data behind a header
// naming the track, sector, side and format. Written tracks are decoded and their sectors stored back
// into the file, the DiskCopy checksums recomputed; a sector that doesn't decode cleanly as this
// track's keeps the bytes it had.
//
// A DiskCopy header may say anything: it is believed only as far as the file holds. A track whose
// sectors lie beyond the data the image holds lacks those sectors (their place on the track is sync),
// and a sector beyond the tags reads with zero tags and has none written. MFM images (720K and 1440K)
// open but have no tracks.
class MacintoshIMG final : public DiskImage {
public:
	enum class Encoding : int32_t {
		GCR400 = 0,
		GCR800 = 1,
		MFM720 = 2,
		MFM1440 = 3,
	};

	// What a raw dump inside another container holds; only GCR sector dumps are read this way.
	enum class FixedType : int {
		GCR = 0,
	};

	// A DiskCopy 4.2 image, or a raw dump that begins as Macintosh disks do (zeros, or the boot blocks'
	// "LK"). Throws Error::InvalidFormat for anything else, TooLarge for a file larger than any image of
	// its kind; FileHolder::Error when it can't be opened.
	// `claim` is shared with the other formats the same file opened as.
	explicit MacintoshIMG(const std::string &file_name, std::shared_ptr<WriteClaim> claim = {});

	// `length` bytes of raw sectors at `offset` (0 for the rest of the file from there), which must be
	// a 400K or 800K disk's worth: a ProDOS-order 3.5-inch dump, bare or inside a 2MG container. Whatever
	// of them the file doesn't hold is missing from the disk. The rest of a file larger than an 800K disk
	// is TooLarge.
	MacintoshIMG(const std::string &file_name, FixedType type, size_t offset, size_t length,
	             std::shared_ptr<WriteClaim> claim = {});

	HeadPosition get_maximum_head_position() const { return HeadPosition(80); }
	FormFactor form_factor() const { return FormFactor::ThreeAndAHalfInch; }
	int get_head_count() const { return (format_ & 0x20) ? 2 : 1; }
	bool get_is_read_only() { return file_.get_is_read_only(); }
	bool represents(const std::string &name) const { return file_.represents(name); }

	// The four quarter-track positions of a track share it.
	Track::Address whole_track_address(Track::Address address) const;

	std::unique_ptr<Track> get_track_at_position(Track::Address address);
	void set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks);

	Encoding encoding() const { return encoding_; }
	uint8_t format() const { return format_; }
	bool is_diskcopy_file() const { return is_diskcopy_file_; }

	// The DiskCopy checksum: 16-bit big-endian words added in turn, the sum rotated right after each.
	static uint32_t checksum(const uint8_t *bytes, size_t size);

private:
	void read_diskcopy();
	void set_raw_geometry(size_t length);

	// Where `data` and `tags` start in the file; tags only in DiskCopy images.
	size_t data_offset() const { return is_diskcopy_file_ ? DiskCopyHeaderSize : raw_offset_; }
	size_t tags_offset() const { return DiskCopyHeaderSize + data_size_; }

	static constexpr size_t DiskCopyHeaderSize = 84;
	static constexpr size_t SectorSize = 512;
	static constexpr size_t TagSize = 12;

	ImageFile file_;
	std::shared_ptr<WriteClaim> claim_;
	Encoding encoding_ = Encoding::GCR800;
	uint8_t format_ = 0x22;
	bool is_diskcopy_file_ = false;
	size_t raw_offset_ = 0;
	// DiskCopy only: the data size the header gives, which places the tags.
	size_t data_size_ = 0;

	// Guards `data_` and `tags_`: tracks are built from them on the emulation thread and written back
	// into them on the disk holder's worker.
	std::mutex data_mutex_;
	std::vector<uint8_t> data_;
	std::vector<uint8_t> tags_;
};

} // namespace Storage::Disk
