#pragma once

#include "storage/FileHolder.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/Error.hpp"

#include <memory>
#include <string>

namespace Storage::Disk {

// The Amiga's ADF image: the 901,120 bytes of a double-density disk, 80 cylinders of two sides of 11
// sectors of 512 bytes. Each track is recorded as the Amiga itself writes one: eleven sectors of sync
// words, a header and data split into odd and even bits, and two checksums, then a closing gap; all one
// run of MFM, so the clock rule carries across the sectors. The image is read-only.
class AmigaADF final : public DiskImage {
public:
	// Throws Error::InvalidFormat for a file of any other size (TooLarge for a larger one); FileHolder::Error
	// when it can't be opened.
	explicit AmigaADF(const std::string &file_name);

	HeadPosition get_maximum_head_position() const { return HeadPosition(80); }
	int get_head_count() const { return 2; }
	bool get_is_read_only() const { return true; }
	bool represents(const std::string &file_name) const;

	// Positions past the last cylinder read as blank sectors, as the file's bytes there would be.
	std::unique_ptr<Track> get_track_at_position(Track::Address address);

private:
	FileHolder file_;
};

} // namespace Storage::Disk
