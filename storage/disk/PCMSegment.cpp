#include "storage/disk/PCMSegment.hpp"

#include "storage/RandomSource.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>

using namespace Storage::Disk;

// The seeding below scales rand() to 0...127 by dividing by 2^31 − 1; that is RAND_MAX on the C
// libraries this builds against.
static_assert(RAND_MAX == 2147483647, "fuzzy-bit seeding assumes RAND_MAX is 2^31 - 1");

PCMSegment::PCMSegment(const std::vector<uint8_t> &bytes) {
	data.reserve(bytes.size() * 8);
	for(const auto byte : bytes)
		data.append_bits(byte, 8);
}

PCMSegment &PCMSegment::operator+=(const PCMSegment &rhs) {
	data.append(rhs.data);
	return *this;
}

void PCMSegment::rotate_right(size_t n) { data.rotate_right(n); }

// MARK: - Event source.

PCMSegmentEventSource::Cells::Cells(PCMSegment source) : segment(std::move(source)) {
	if(!segment.fuzzy_mask.empty()) {
		BitString mask = segment.fuzzy_mask;
		mask.resize(segment.data.size());
		fuzzy = mask.words();
	}
}

size_t PCMSegmentEventSource::Cells::next_set(const std::vector<uint64_t> &words, size_t bit, size_t end) noexcept {
	while(bit < end) {
		// The word holding `bit`, with the cells before it cleared.
		const uint64_t word = words[bit >> 6] & (~uint64_t(0) >> (bit & 63));
		if(word) return std::min(end, (bit & ~size_t(63)) + size_t(std::countl_zero(word)));
		bit = (bit | 63) + 1;
	}
	return end;
}

PCMSegmentEventSource::PCMSegmentEventSource(PCMSegment segment) : cells_(std::make_shared<Cells>(std::move(segment))) {
	// Transitions sit half-way through their cells, so the bit length must halve exactly.
	auto &bit_length = cells_->segment.length_of_a_bit;
	if(bit_length.length & 1) {
		if(bit_length.clock_rate <= 0x7fff'ffff) {
			bit_length.length <<= 1;
			bit_length.clock_rate <<= 1;
		} else {
			// Doubling would overflow the rate; accept an error of one part in 2^31 instead.
			bit_length.length += (bit_length.length == 0xffff'ffff) ? -1 : 1;
		}
	}
	if(has_fuzzy_cells()) seed();
	reset();
}

PCMSegmentEventSource::PCMSegmentEventSource(const PCMSegmentEventSource &rhs) : cells_(rhs.cells_), lent_(rhs.lent_) {
	if(has_fuzzy_cells()) seed();
	reset();
}

PCMSegmentEventSource &PCMSegmentEventSource::operator=(const PCMSegmentEventSource &rhs) {
	cells_ = rhs.cells_;
	lent_ = rhs.lent_;
	reset();
	return *this;
}

PCMSegmentEventSource PCMSegmentEventSource::lend() const {
	lent_.set();
	return PCMSegmentEventSource(*this);
}

void PCMSegmentEventSource::seed() {
	// Eight bytes of 0...127 each, least significant first. Computed in 64 bits: rand() × 127 overflows
	// 32-bit arithmetic for most values rand() returns.
	do {
		lfsr_ = 0;
		for(int byte = 0; byte < 8; ++byte) {
			const auto value = uint64_t(uint32_t(RandomSource::rand())) * 127 / 2147483647;
			lfsr_ |= (value & 0xff) << (byte * 8);
		}
	} while(!lfsr_);
}

bool PCMSegmentEventSource::next_random_bit() noexcept {
	// A reader given weak cells after it was made (by assignment) draws its seed when it first needs it.
	if(!lfsr_) [[unlikely]]
		seed();
	const bool bit = lfsr_ & 1;
	lfsr_ = (lfsr_ >> 1) ^ (bit ? 0x8000'0000'0000'19e2 : 0);
	return bit;
}

BitString PCMSegmentEventSource::read_cells() {
	const auto &cells = *cells_;
	BitString result = cells.segment.data;
	const auto &data = cells.segment.data.words();
	for(size_t index = 0; index < cells.fuzzy.size(); ++index) {
		// Weak cells holding a 1 always read as one and draw nothing.
		uint64_t weak = cells.fuzzy[index] & ~data[index];
		while(weak) {
			const int leading = std::countl_zero(weak);
			weak &= (~uint64_t(0) >> leading) >> 1;
			if(next_random_bit()) result.set(index * 64 + size_t(leading));
		}
	}
	return result;
}

void PCMSegmentEventSource::draw_weak_cells() {
	if(cells_->fuzzy.empty()) return;
	PCMSegment drawn(cells_->segment.length_of_a_bit, read_cells());
	cells_ = std::make_shared<Cells>(std::move(drawn));
	lent_ = Flag();
}

Storage::Disk::Track::Event PCMSegmentEventSource::get_next_event() {
	const auto &cells = *cells_;
	const size_t bit_count = cells.segment.data.size();
	const int64_t bit_length = cells.segment.length_of_a_bit.length;
	const uint32_t clock_rate = cells.segment.length_of_a_bit.clock_rate;

	if(bit_pointer_ > bit_count) {
		next_event_.type = Track::Event::Type::IndexHole;
		next_event_.length = Time(0, clock_rate);
		return next_event_;
	}

	// The first event of a segment is timed from its start; transitions sit mid-cell.
	int64_t time = bit_pointer_ ? 0 : -(bit_length >> 1);
	while(bit_pointer_ < bit_count) {
		// The next 1, or the next fuzzy cell, whichever comes first; a fuzzy cell holding a 0 reads
		// as a transition only when the random source says so.
		const size_t one = cells.segment.data.find_next_set(bit_pointer_);
		const size_t bit = cells.fuzzy.empty() ? one : Cells::next_set(cells.fuzzy, bit_pointer_, one);
		if(bit == bit_count) {
			time += int64_t(bit_count - bit_pointer_) * bit_length;
			break;
		}
		time += int64_t(bit - bit_pointer_ + 1) * bit_length;
		bit_pointer_ = bit + 1;
		if(bit == one || next_random_bit()) {
			next_event_.type = Track::Event::Type::FluxTransition;
			next_event_.length = Time(uint32_t(time), clock_rate);
			return next_event_;
		}
	}

	// The end of the segment: the remaining half cell plus any trailing empty cells.
	next_event_.type = Track::Event::Type::IndexHole;
	next_event_.length = Time(uint32_t(time + (bit_length >> 1)), clock_rate);
	bit_pointer_ = bit_count + 1;
	return next_event_;
}

float PCMSegmentEventSource::seek_to(float time_from_start) {
	const float length = get_length().as_float();
	if(time_from_start >= length) {
		next_event_.type = Track::Event::Type::IndexHole;
		bit_pointer_ = cells_->segment.data.size() + 1;
		return length;
	}

	next_event_.type = Track::Event::Type::FluxTransition;
	const float bit_length = cells_->segment.length_of_a_bit.as_float();
	const float half_bit = bit_length * 0.5f;
	if(time_from_start < half_bit) {
		bit_pointer_ = 0;
		return 0.0f;
	}

	// The last cell centre at or before the requested time.
	const auto bit = size_t((time_from_start + half_bit) / bit_length);
	bit_pointer_ = std::min(bit, cells_->segment.data.size());
	return float(bit_pointer_) * bit_length - half_bit;
}
