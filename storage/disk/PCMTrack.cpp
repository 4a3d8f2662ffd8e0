#include "storage/disk/PCMTrack.hpp"

#include <algorithm>
#include <bit>

using namespace Storage::Disk;

namespace {

PCMSegment blank_revolution() { return PCMSegment(Storage::Time(1, 1), std::vector<bool>{false}); }

// A segment without cells, or whose cells have no length, has no share of a revolution to scale.
bool has_length(const PCMSegment &segment) {
	return !segment.data.empty() && segment.length_of_a_bit.length && segment.length_of_a_bit.clock_rate;
}

// Where written cells land in a track: cell `index` of `count` at first + span × index / count.
struct Placement {
	int64_t first, span, count, track_bits;
};

// Sets the track cell each 1 of `cells` lands on: without wrapping, those before `bound`, the track's
// end; wrapping, those from `bound` on, taken round the track. A word of `cells` at a time, with the
// 1s found by counting zeros: a resampled track visits some three million cells, a few in each word.
template <bool wrapping>
void place_ones(BitString &target, const BitString &cells, const Placement &placement, int64_t bound) {
	const auto [first, span, count, track_bits] = placement;
	const auto &words = cells.words();
	for(size_t word_index = 0; word_index < words.size(); ++word_index) {
		// The bits past the last cell are zero, so every 1 here is a cell.
		uint64_t word = words[word_index];
		while(word) {
			const int leading = std::countl_zero(word);
			word &= (~uint64_t(0) >> leading) >> 1;
			const int64_t bit = first + span * (int64_t(word_index << 6) + leading) / count;
			if constexpr(wrapping) {
				if(bit >= bound) target.set(size_t(bit % track_bits));
			} else {
				if(bit < bound) target.set(size_t(bit));
			}
		}
	}
}

} // namespace

PCMTrack::PCMTrack(const std::vector<PCMSegment> &segments) {
	Time total;
	for(const auto &segment : segments) {
		if(has_length(segment)) total += segment.length();
	}
	total.simplify();

	if(!total.length) {
		segment_event_sources_.emplace_back(blank_revolution());
		return;
	}

	segment_event_sources_.reserve(segments.size());
	for(const auto &segment : segments) {
		if(!has_length(segment)) continue;

		// This segment's share of the revolution, then that share spread over its cells.
		const Time length = segment.length();
		Time share =
		    Time::reduced(uint64_t(length.length) * total.clock_rate, uint64_t(length.clock_rate) * total.length);
		share.simplify();
		Time bit_length = Time::reduced(share.length, uint64_t(share.clock_rate) * segment.data.size());
		bit_length.simplify();

		PCMSegment scaled = segment;
		scaled.length_of_a_bit = bit_length;
		segment_event_sources_.emplace_back(std::move(scaled));
	}
}

PCMTrack::PCMTrack(PCMSegment segment) {
	if(segment.data.empty()) {
		segment_event_sources_.emplace_back(blank_revolution());
		return;
	}
	segment.length_of_a_bit = Time::reduced(1, segment.data.size());
	segment_event_sources_.emplace_back(std::move(segment));
}

PCMTrack::PCMTrack(unsigned bits_per_track)
    : PCMTrack(PCMSegment(Time(1, 1), BitString(std::max(bits_per_track, 1u), false))) {}

Track::Event PCMTrack::get_next_event() {
	const auto event = segment_event_sources_[segment_pointer_].get_next_event();
	if(event.type != Event::Type::IndexHole) return event;

	// Carry the end of this segment into the first event of the next; only the end of the last
	// segment is a real index hole.
	Time total = event.length;
	while(true) {
		segment_pointer_ = (segment_pointer_ + 1) % segment_event_sources_.size();
		segment_event_sources_[segment_pointer_].reset();
		if(!segment_pointer_) return Event{Event::Type::IndexHole, total};

		const auto next = segment_event_sources_[segment_pointer_].get_next_event();
		total += next.length;
		if(next.type != Event::Type::IndexHole) return Event{next.type, total};
	}
}

float PCMTrack::seek_to(float time_since_index_hole) {
	segment_pointer_ = 0;
	float elapsed = 0.0f;
	for(auto &source : segment_event_sources_) {
		const float length = source.get_length().as_float();
		if(time_since_index_hole < length) return elapsed + source.seek_to(time_since_index_hole);
		elapsed += length;
		time_since_index_hole -= length;
		++segment_pointer_;
	}

	// At or past the end of the revolution: that is the start of the next one.
	segment_pointer_ = 0;
	segment_event_sources_.front().reset();
	return elapsed;
}

Track *PCMTrack::clone() const {
	auto *const track = new PCMTrack;
	track->segment_event_sources_.reserve(segment_event_sources_.size());
	for(const auto &source : segment_event_sources_) {
		track->segment_event_sources_.push_back(source.lend());
	}
	return track;
}

void PCMTrack::add_segment(const Time &start, const PCMSegment &segment, bool clamp_to_index_hole) {
	// Positions are bit indices of the first segment; tracks that are written have only one.
	const int64_t track_bits = int64_t(segment_event_sources_.front().segment().data.size());
	const int64_t write_bits = int64_t(segment.data.size());
	if(!track_bits || !write_bits || !start.clock_rate) return;

	const Time end_time = start + segment.length();
	if(!end_time.clock_rate) return;
	const int64_t start_bit = int64_t(uint64_t(start.length) * uint64_t(track_bits) / start.clock_rate);
	const int64_t end_bit = int64_t(uint64_t(end_time.length) * uint64_t(track_bits) / end_time.clock_rate);
	const int64_t span = std::max<int64_t>(end_bit - start_bit, 0);
	const int64_t half = span / (2 * write_bits);
	const Placement placement{start_bit + half, span, write_bits, track_bits};

	const bool wraps = !clamp_to_index_hole && end_bit > track_bits;
	{
		const std::lock_guard lock(kept_lock_);
		kept_.clear();
	}
	segment_event_sources_.front().patch([&](BitString &target) {
		if(!wraps) {
			target.fill(size_t(start_bit), size_t(std::min(track_bits, end_bit)), false);
			// Positions only grow with the index, so the cells that land past the track's end are its last.
			place_ones<false>(target, segment.data, placement, track_bits);
			return;
		}

		// The write runs past the index hole and wraps to the start of the track.
		if(span < track_bits) {
			target.fill(0, size_t(end_bit % track_bits), false);
			target.fill(size_t(start_bit), size_t(track_bits), false);
		} else {
			target.fill(0, size_t(track_bits), false);
		}

		// Only the last revolution of a long write survives: cells that land a revolution or more
		// before its end are written over by those that follow.
		place_ones<true>(target, segment.data, placement, end_bit - track_bits);
	});
}

void PCMTrack::draw_weak_cells() {
	for(auto &source : segment_event_sources_)
		source.draw_weak_cells();
}

std::shared_ptr<const void> PCMTrack::find_kept(const std::type_info &type, uint64_t key) const {
	const std::lock_guard lock(kept_lock_);
	for(const auto &kept : kept_) {
		if(*kept.type == type && kept.key == key) return kept.value;
	}
	return nullptr;
}

void PCMTrack::store_kept(const std::type_info &type, uint64_t key, std::shared_ptr<const void> value) const {
	if(std::any_of(segment_event_sources_.begin(), segment_event_sources_.end(),
	               [](const auto &source) { return source.has_fuzzy_cells(); })) {
		return;
	}
	const std::lock_guard lock(kept_lock_);
	if(kept_.size() < MostKept) kept_.push_back({&type, key, std::move(value)});
}

PCMTrack *PCMTrack::resampled_clone(Track *original, size_t bits_per_track) {
	const auto *const source = dynamic_cast<PCMTrack *>(original);
	if(!source) return nullptr;

	// A blank track of that many cells, made a word at a time and moved, never copied, into place:
	// going through a std::vector<bool> would cost a step per cell, and a drive resamples at some three
	// million cells.
	const size_t cells = std::max(unsigned(bits_per_track), 1u);
	auto *const track = new PCMTrack(PCMSegment(Time(1, 1), BitString(cells, false)));
	Time start(0, 1);
	for(const auto &event_source : source->segment_event_sources_) {
		track->add_segment(start, event_source.segment(), true);
		start += event_source.get_length();
	}
	track->is_resampled_clone_ = true;
	return track;
}
