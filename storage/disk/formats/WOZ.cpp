/*
 * Opens a WOZ image, validates it and turns head positions into tracks of bits. The constructor
 * does all the parsing: signature, then checksum, then a walk over the chunks that leaves a
 * position map, the place of the track chunk and, for WOZ2, a table of tracks. Later calls only
 * look things up: an address gives a map entry, the entry gives a file offset, and the bits are
 * read from there on demand.
 */
#include "storage/disk/formats/WOZ.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/formats/ChunkedImage.hpp"

#include <algorithm>
#include <cstring>

using namespace Storage::Disk;

namespace {

constexpr size_t WOZ1TrackRecord = 6656;
constexpr size_t WOZ1TrackBytes = 6646;
constexpr uint32_t WOZ1MaximumBits = WOZ1TrackBytes * 8;

} // namespace

WOZ::WOZ(const std::string &file_name) : file_(file_name) {
	const size_t size = file_.size();
	if(size < ChunkedImage::HeaderSize || size > MaximumFileSize) throw Error::InvalidFormat;

	const auto header = file_.read(0, ChunkedImage::HeaderSize);
	const auto signed_as = [&](const char *name) {
		return !std::memcmp(header.data(), name, 4) && header[4] == 0xff && header[5] == 0x0a && header[6] == 0x0d &&
		       header[7] == 0x0a;
	};
	if(signed_as("WOZ1")) {
		type_ = Type::WOZ1;
	} else if(signed_as("WOZ2")) {
		type_ = Type::WOZ2;
	} else {
		throw Error::InvalidFormat;
	}

	if(!ChunkedImage::crc_matches(file_)) throw Error::InvalidFormat;

	bool has_map = false;
	std::fill(track_map_.begin(), track_map_.end(), 0xff);
	ChunkedImage::for_each_chunk(file_, [&](std::string_view name, uint64_t data, uint32_t length) {
		if(name == "INFO" && length >= 2) {
			// Byte 0 is the chunk's version; later versions add fields after the disk type, which stays
			// where it was.
			is_3_5_disk_ = file_.read(size_t(data), 2)[1] == 2;
		} else if(name == "TMAP") {
			const auto map = file_.read(size_t(data), track_map_.size());
			// Refilling first leaves positions beyond a short map at 0xff, meaning no track, and
			// lets a later map chunk replace an earlier one whole.
			std::fill(track_map_.begin(), track_map_.end(), 0xff);
			std::copy_n(map.begin(), std::min<size_t>(length, track_map_.size()), track_map_.begin());
			has_map = true;
		} else if(name == "TRKS") {
			tracks_offset_ = int64_t(data);
		}
	});
	if(!has_map || tracks_offset_ < 0) throw Error::InvalidFormat;

	if(type_ == Type::WOZ2) {
		const auto table = file_.read(size_t(tracks_offset_), entries_.size() * 8);
		for(size_t entry = 0; entry < entries_.size(); ++entry) {
			entries_[entry].starting_block = little_endian(&table[entry * 8], 2);
			entries_[entry].bit_count = little_endian(&table[entry * 8 + 4], 4);
		}
	}
}

int WOZ::track_entry(Track::Address address) const {
	const int quarter = address.position.as_quarter();
	const int track = address.position.as_int();
	int index;
	if(!is_3_5_disk_) {
		index = quarter + 160 * address.head;
	} else if(type_ == Type::WOZ2) {
		// Sides alternate here, so track 40 under head 1 is index 81; the WOZ1 layout below puts
		// it at 121.
		index = track * 2 + address.head;
	} else {
		index = track + 80 * address.head;
	}
	// Head 1 of a 5.25-inch disk lands at 160 or above, past the map, and so has no track.
	if(index < 0 || size_t(index) >= track_map_.size()) return -1;
	const uint8_t entry = track_map_[size_t(index)];
	return entry == 0xff ? -1 : entry;
}

uint64_t WOZ::data_offset(int entry) const {
	if(entry < 0) return 0;
	// WOZ1 records are counted from the track chunk, WOZ2 blocks from the start of the file.
	if(type_ == Type::WOZ1) return uint64_t(tracks_offset_) + uint64_t(entry) * WOZ1TrackRecord;
	if(size_t(entry) >= entries_.size()) return 0;
	return uint64_t(entries_[size_t(entry)].starting_block) * 512;
}

bool WOZ::tracks_differ(Track::Address lhs, Track::Address rhs) const {
	// Two positions without a track both give offset 0, so they count as the same.
	return data_offset(track_entry(lhs)) != data_offset(track_entry(rhs));
}

std::unique_ptr<Track> WOZ::get_track_at_position(Track::Address address) {
	const int entry = track_entry(address);
	if(entry < 0) return nullptr;

	uint64_t offset = data_offset(entry);
	uint32_t bit_count;
	if(type_ == Type::WOZ1) {
		// The count sits two bytes past the 6646 data bytes. Its 16 bits can claim 65535, hence
		// the cap at 53168.
		const auto count = file_.read(size_t(offset + WOZ1TrackBytes + 2), 2);
		bit_count = std::min(little_endian(count.data(), 2), WOZ1MaximumBits);
	} else {
		if(size_t(entry) >= entries_.size()) return nullptr;
		bit_count = entries_[size_t(entry)].bit_count;
	}

	// Only the bits the file actually holds.
	const uint64_t size = file_.size();
	const uint64_t present = offset < size ? size - offset : 0;
	bit_count = uint32_t(std::min<uint64_t>(bit_count, present * 8));

	const auto bytes = file_.read(size_t(std::min<uint64_t>(offset, size)), (size_t(bit_count) + 7) / 8);
	PCMSegment segment(bytes);
	// Whole bytes were read, so 13 bits arrive as 16 and the surplus is cut here.
	segment.data.resize(bit_count);
	return std::make_unique<PCMTrack>(segment);
}
