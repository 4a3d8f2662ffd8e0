#pragma once

#include "storage/FileHolder.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/Error.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace Storage::Disk {

// DMK images: each track as the raw bytes a floppy controller's read-track command returns, with a
// table of where its ID fields lie and whether each is FM or MFM. Tracks are re-recorded byte by byte,
// marks put back where the table says, in FM or MFM field by field. The image is read-only.
//
// The header's track count is the count of cylinders: a double-sided image holds twice that many
// track records, side 0 and side 1 of each cylinder in turn.
class DMK final : public DiskImage {
public:
	// Throws Error::InvalidFormat for a file that isn't a DMK image; FileHolder::Error when it can't be opened.
	explicit DMK(const std::string &file_name);

	HeadPosition get_maximum_head_position() const { return HeadPosition(track_count_); }
	int get_head_count() const { return head_count_; }
	bool get_is_read_only() const { return true; }
	bool represents(const std::string &file_name) const;

	std::unique_ptr<Track> get_track_at_position(Track::Address address);

private:
	FileHolder file_;
	bool is_write_protected_ = false; // As the header says; the image is read-only either way.
	int track_count_ = 0;
	int head_count_ = 1;
	size_t track_length_ = 0; // Of each track record, its table of ID field pointers included.
	bool is_single_density_ = false;
};

} // namespace Storage::Disk
