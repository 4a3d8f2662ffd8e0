#include "storage/disk/formats/G64.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/CommodoreGCR.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

using namespace Storage::Disk;

namespace {

constexpr long OffsetTable = 12;
constexpr int MinimumHalfTracks = 84;

} // namespace

G64::G64(const std::string &file_name) : file_(file_name, FileHolder::FileMode::Read) {
	file_size_ = long(file_.stats().st_size);
	if(!file_.check_signature("GCR-1541")) throw InvalidFormat;

	const uint8_t version = file_.get8();
	if(file_.eof() || version) throw UnknownVersion;

	// Then the largest track's size, which reading doesn't need.
	number_of_half_tracks_ = file_.get8();
}

HeadPosition G64::get_maximum_head_position() const {
	return HeadPosition::quarter_tracks(std::max<int>(MinimumHalfTracks, number_of_half_tracks_) * 2);
}

bool G64::represents(const std::string &name) const {
	return std::filesystem::path(name) == std::filesystem::path(file_.name());
}

std::unique_ptr<Track> G64::get_track_at_position(Track::Address address) {
	// The header says how many half tracks the offset table has room for, and the speed table follows
	// it: most images have room for 84, but not all.
	const long half_track = address.position.as_half();
	if(half_track < 0 || half_track >= number_of_half_tracks_) return nullptr;
	const long speed_table = OffsetTable + 4 * long(number_of_half_tracks_);

	std::lock_guard lock(file_mutex_);
	const auto read_word_at = [&](long offset, uint32_t &word) {
		if(offset + 4 > file_size_ || !file_.seek(offset, SEEK_SET)) return false;
		word = file_.get_le<uint32_t>();
		return true;
	};

	uint32_t track_offset, speed;
	if(!read_word_at(OffsetTable + 4 * half_track, track_offset) || !track_offset) return nullptr;
	if(!read_word_at(speed_table + 4 * half_track, speed)) return nullptr;
	if(long(track_offset) > file_size_ - 2 || !file_.seek(long(track_offset), SEEK_SET)) return nullptr;

	const uint16_t length = file_.get_le<uint16_t>();
	if(long(track_offset) + 2 + length > file_size_) return nullptr;
	const std::vector<uint8_t> data = file_.read(length);
	if(data.size() != length) return nullptr;

	namespace GCR = Storage::Encodings::CommodoreGCR;
	if(speed < 4) {
		PCMSegment segment(data);
		segment.length_of_a_bit = GCR::length_of_a_bit_in_time_zone(speed);
		return std::make_unique<PCMTrack>(segment);
	}

	// A speed map: two bits a track byte, four to a map byte, the first track byte in the top bits.
	const size_t map_length = (size_t(length) + 3) / 4;
	if(long(speed) + long(map_length) > file_size_ || !file_.seek(long(speed), SEEK_SET)) return nullptr;
	const std::vector<uint8_t> map = file_.read(map_length);
	if(map.size() != map_length) return nullptr;
	const auto zone_of = [&](size_t byte) { return unsigned(map[byte >> 2] >> (6 - 2 * (byte & 3))) & 3; };

	// One segment for each run of bytes in the same zone.
	std::vector<PCMSegment> segments;
	size_t start = 0;
	while(start < data.size()) {
		const unsigned zone = zone_of(start);
		size_t end = start + 1;
		while(end < data.size() && zone_of(end) == zone)
			++end;

		PCMSegment &segment =
		    segments.emplace_back(std::vector<uint8_t>(data.begin() + ptrdiff_t(start), data.begin() + ptrdiff_t(end)));
		segment.length_of_a_bit = GCR::length_of_a_bit_in_time_zone(zone);
		start = end;
	}
	return std::make_unique<PCMTrack>(segments);
}
