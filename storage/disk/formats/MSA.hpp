#pragma once

#include "storage/FileHolder.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/Error.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Storage::Disk {

// The Atari ST's MSA image: the sectors of a run of tracks, 512 bytes each, every track stored either
// as it stands or run-length compressed (0xE5, value, 16-bit count). Tracks are recorded as regular
// MFM tracks of sectors numbered from 1.
//
// Only one track is ever expanded at a time: the constructor checks every record's compression by
// counting alone, so a small file cannot make it fill memory, and tracks are expanded as asked for.
//
// Writes are kept: a write-back decodes the written tracks' sectors and rewrites the whole file beside
// the original, compressing each track where that saves space, then renames it into place. An image
// whose first stored track isn't 0 is offered read-only, as a track written below it could not be stored.
class MSA final : public DiskImage {
public:
	// Throws Error::InvalidFormat for a file that isn't an MSA image, TooLarge for one longer than any MSA
	// can be; FileHolder::Error when it can't be opened.
	explicit MSA(const std::string &file_name);

	HeadPosition get_maximum_head_position() const { return HeadPosition(last_track_ + 1); }
	int get_head_count() const { return head_count_; }
	bool get_is_read_only();
	bool represents(const std::string &file_name) const;

	std::unique_ptr<Track> get_track_at_position(Track::Address address);

	// Throws if the file can't be rewritten; it is then left as it was.
	void set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks);

	// Run-length expansion of one stored track into `size` bytes; `output`, if given, receives them.
	// False for a malformed record: a run cut short, or more or fewer than `size` bytes produced.
	static bool expand(const uint8_t *input, size_t length, size_t size, uint8_t *output);

	// The smaller of the compressed and the plain form of one track's bytes.
	static std::vector<uint8_t> compress(const std::vector<uint8_t> &track);

private:
	// Where each track record's bytes lie in the file, in file order: each track from first to last,
	// side 0 then side 1.
	struct Record {
		long offset = 0;
		uint16_t length = 0;
	};
	size_t track_size() const { return size_t(sectors_per_track_) * 512; }
	std::optional<std::vector<uint8_t>> read_track(size_t index);
	void index_records();

	const std::string file_name_;
	std::mutex file_mutex_; // Guards file_ and records_ between the machine and the write-back worker.
	std::unique_ptr<FileHolder> file_;
	bool is_read_only_ = true;
	std::vector<Record> records_;

	int sectors_per_track_ = 0;
	int head_count_ = 1;
	int first_track_ = 0;
	int last_track_ = 0;
};

} // namespace Storage::Disk
