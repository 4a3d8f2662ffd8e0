/*
 * Checks a MOOF image once, on opening, then builds each requested track from the file. The
 * constructor fills the two maps and tracks_offset_, through which get_track_at_position finds a
 * track's entry and data. A bit track becomes a PCMTrack; a flux track becomes a MOOFFluxTrack,
 * which sums its bytes into intervals once and then replays them from a cursor. Clones share those
 * intervals but keep their own cursor.
 */
#include "storage/disk/formats/MOOF.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/formats/ChunkedImage.hpp"

#include <algorithm>
#include <cstring>

using namespace Storage::Disk;

namespace {

constexpr size_t MOOFBlockSize = 512;

} // namespace

MOOF::MOOF(const std::string &file_name) : file_(file_name) {
	const size_t size = file_.size();
	if(size < ChunkedImage::HeaderSize || size > MaximumFileSize) throw Error::InvalidFormat;
	const auto header = file_.read(0, 8);
	if(std::memcmp(header.data(), "MOOF\xff\x0a\x0d\x0a", 8)) throw Error::InvalidFormat;
	if(!ChunkedImage::crc_matches(file_)) throw Error::InvalidFormat;

	bool has_map = false;
	// 0xff means no track here, so a map chunk that is absent or short leaves its places empty.
	track_map_.fill(0xff);
	flux_map_.fill(0xff);
	ChunkedImage::for_each_chunk(file_, [&](std::string_view name, uint64_t data, uint32_t length) {
		const auto read_map = [&](std::array<uint8_t, 160> &map) {
			const auto bytes = file_.read(size_t(data), map.size());
			map.fill(0xff);
			// Stops at the chunk's own length, so bytes of whatever follows a short chunk aren't
			// taken as entries.
			std::copy_n(bytes.begin(), std::min<size_t>(length, map.size()), map.begin());
			has_map = true;
		};
		if(name == "INFO") {
			const auto info = file_.read(size_t(data), 2);
			version_ = info[0];
			disk_type_ = info[1];
		} else if(name == "TMAP") {
			read_map(track_map_);
		} else if(name == "FLUX") {
			read_map(flux_map_);
		} else if(name == "TRKS") {
			tracks_offset_ = int64_t(data);
		}
	});
	// The members' initial values fail these tests, so a missing INFO or TRKS chunk is refused
	// here too.
	if(!has_map || tracks_offset_ < 0 || version_ != 1 || disk_type_ < 1 || disk_type_ > 3) {
		throw Error::InvalidFormat;
	}
}

Track::Address MOOF::whole_track_address(Track::Address address) const {
	return Track::Address(address.head, HeadPosition(address.position.as_int()));
}

std::unique_ptr<Track> MOOF::get_track_at_position(Track::Address address) {
	// Sides alternate in the maps: track 5, head 1 is entry 11.
	const int index = 2 * address.position.as_int() + address.head;
	if(index < 0 || size_t(index) >= track_map_.size()) return nullptr;

	const bool is_flux = flux_map_[size_t(index)] != 0xff;
	const uint8_t entry = is_flux ? flux_map_[size_t(index)] : track_map_[size_t(index)];
	if(entry == 0xff) return nullptr;

	// The entry, and the track's data, must lie wholly within the file.
	const uint64_t size = file_.size();
	const uint64_t entry_offset = uint64_t(tracks_offset_) + uint64_t(entry) * 8;
	if(entry_offset + 8 > size) return nullptr;
	const auto record = file_.read(size_t(entry_offset), 8);
	// Blocks count from the start of the file, not of the chunk: block 3 is byte 1536.
	const uint64_t start = uint64_t(little_endian(&record[0], 2)) * MOOFBlockSize;
	const uint32_t count = little_endian(&record[4], 4);
	// Bits round up to whole bytes: 50001 bits take 6251.
	const uint64_t bytes = is_flux ? count : (uint64_t(count) + 7) / 8;
	// Testing start first keeps size - start from wrapping below zero.
	if(!count || start >= size || bytes > size - start) return nullptr;

	if(is_flux) {
		if(bytes > MaximumFluxBytes) return nullptr;
		return std::make_unique<MOOFFluxTrack>(file_.read(size_t(start), size_t(bytes)));
	}
	PCMSegment segment(file_.read(size_t(start), size_t(bytes)));
	// Drops the padding bits of the last byte.
	segment.data.resize(count);
	return std::make_unique<PCMTrack>(segment);
}

// MARK: - Flux tracks.

MOOFFluxTrack::MOOFFluxTrack(const std::vector<uint8_t> &data) {
	auto intervals = std::make_shared<std::vector<uint32_t>>();
	uint32_t interval = 0;
	for(const uint8_t byte : data) {
		// Bytes 255, 255, 10 make one interval of 520.
		interval += byte;
		if(byte == 255) continue;
		intervals->push_back(interval);
		total_ += interval;
		interval = 0;
	}
	// A run of 255s with nothing to end it is no transition; the revolution ends at the last one.
	intervals_ = std::move(intervals);
}

Track::Event MOOFFluxTrack::get_next_event() {
	// With no time between its transitions the track has none: the revolution is empty.
	if(!total_) return Event{Event::Type::IndexHole, Time(1, 1)};

	// The intervals already fill the revolution, so the hole takes no time: 30 and 70 give 30/100,
	// 70/100, then 0.
	if(cursor_ == intervals_->size()) {
		cursor_ = 0;
		return Event{Event::Type::IndexHole, Time(0, 1)};
	}
	return Event{Event::Type::FluxTransition, Time((*intervals_)[cursor_++], total_)};
}

float MOOFFluxTrack::seek_to(float time_since_index_hole) {
	cursor_ = 0;
	if(!total_ || time_since_index_hole <= 0.0f) return 0.0f;

	// One pass at most: a time at or beyond the revolution's end leaves the track at its end.
	const double target = double(time_since_index_hole) * double(total_);
	uint64_t passed = 0;
	while(cursor_ < intervals_->size()) {
		const uint32_t next = (*intervals_)[cursor_];
		// Stops before the first transition past the target and returns the time reached, not the
		// one asked for: with intervals 30 and 70, seeking 0.5 returns 0.3, and the next event
		// lasts 70/100.
		if(double(passed + next) > target) break;
		passed += next;
		++cursor_;
	}
	return float(double(passed) / double(total_));
}

Track *MOOFFluxTrack::clone() const {
	// The copy starts at the index hole, wherever this track's cursor is.
	auto *const copy = new MOOFFluxTrack;
	copy->intervals_ = intervals_;
	copy->total_ = total_;
	return copy;
}
