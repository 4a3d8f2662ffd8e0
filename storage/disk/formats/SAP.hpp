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

// A Thomson SAP archive: a 66-byte header (a format byte, then the archiver's signature), then every
// track as sixteen sector records: a format byte, a protection byte, the track and sector numbers, the
// data with each byte XORed with 0xB3, and a CRC of all that, high byte first. Format 1 is 80 tracks of
// 256-byte sectors, format 2 40 tracks of 128-byte sectors. Tracks are recorded as MFM; the image is
// read-only.
class SAP final : public DiskImage {
public:
	// Throws Error::InvalidFormat unless the file starts with format 1 or 2 and the signature;
	// FileHolder::Error when it can't be opened.
	explicit SAP(const std::string &file_name);

	HeadPosition get_maximum_head_position() const { return HeadPosition(is_format_1_ ? 80 : 40); }
	int get_head_count() const { return 1; }
	bool get_is_read_only() const { return true; }
	bool represents(const std::string &name) const;

	std::unique_ptr<Track> get_track_at_position(Track::Address address);
	void set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &) {}

	// Each whole track is built once, whatever quarter-track position asks for it.
	Track::Address whole_track_address(Track::Address address) const {
		return Track::Address(address.head, HeadPosition(address.position.as_int()));
	}

private:
	size_t sector_size() const { return is_format_1_ ? 256 : 128; }

	std::mutex file_mutex_;
	FileHolder file_;
	bool is_format_1_ = true;
};

} // namespace Storage::Disk
