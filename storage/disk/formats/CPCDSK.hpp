#pragma once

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

// The Amstrad CPC and ZX Spectrum +3 disk image, in its standard ("MV - CPC") and extended
// ("EXTENDED") forms: per track, the sector IDs the 8272 reports with its two status bytes, and each
// sector's data, possibly several differing readings of it.
//
// The whole image is read into memory at construction. A write-back rewrites the file from that
// model, always in the extended form; it writes a new file beside the old and renames it over, so
// that a failure part way never leaves a damaged image. Whatever a file holds past its last track is
// kept and written after the tracks again.
class CPCDSK final : public DiskImage {
public:
	// Throws Error::InvalidFormat for a file that isn't a DSK image, TooLarge for one larger than the disk
	// information block can describe; FileHolder::Error when it can't be opened.
	// `claim` is shared with the other formats the same file opened as; only one of them writes.
	explicit CPCDSK(const std::string &file_name, std::shared_ptr<WriteClaim> claim = {});

	HeadPosition get_maximum_head_position();
	int get_head_count();
	bool get_is_read_only();
	bool represents(const std::string &file_name);

	std::unique_ptr<Track> get_track_at_position(Track::Address address);

	// Decodes the written tracks into the model and rewrites the file. Throws if the file can't be
	// written; the model keeps the tracks either way.
	void set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks);

	struct SectorRecord : public Storage::Encodings::MFM::Sector {
		uint8_t fdc_status1 = 0; // ST1 as recorded.
		uint8_t fdc_status2 = 0; // ST2 as recorded.
	};

	struct TrackRecord {
		uint8_t track = 0;
		uint8_t side = 0;
		int data_rate = 0;      // 0 not stated, 1 single or double density, 2 high, 3 extended.
		int recording_mode = 0; // 0 not stated, 1 FM, 2 MFM.
		uint8_t sector_size_code = 0;
		uint8_t gap3_length = 0;
		uint8_t filler_byte = 0;
		std::vector<SectorRecord> sectors; // In the order they lie around the track.
	};

	// The file as the model would write it now.
	std::vector<uint8_t> serialise() const;

private:
	void write_file(const std::vector<uint8_t> &contents) const;

	const std::string file_name_;
	std::shared_ptr<WriteClaim> claim_;

	// Guards the track table and the track count: the machine reads tracks while the holder's worker
	// writes them back.
	mutable std::mutex table_mutex_;
	std::vector<std::unique_ptr<TrackRecord>> tracks_; // At track * head count + head; null where absent.
	int head_count_ = 0;
	int track_count_ = 0;
	std::vector<uint8_t> trailing_bytes_; // What the file held past its last track block.

	bool is_extended_ = false;
	bool is_read_only_ = false;
};

} // namespace Storage::Disk
