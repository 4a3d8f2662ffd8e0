#include "storage/disk/PCMSegment.hpp"

#include "storage/RandomSource.hpp"

#include <algorithm>
#include <cstdlib>

using namespace Storage::Disk;

// The seeding below scales rand() to 0...127 by dividing by 2^31 − 1; that is RAND_MAX on the C
// libraries this builds against.
static_assert(RAND_MAX == 2147483647, "fuzzy-bit seeding assumes RAND_MAX is 2^31 - 1");

PCMSegment::PCMSegment(const std::vector<uint8_t> &bytes) {
	data.reserve(bytes.size() * 8);
	for(const auto byte : bytes) {
		for(int bit = 7; bit >= 0; --bit)
			data.push_back((byte >> bit) & 1);
	}
}

PCMSegment &PCMSegment::operator+=(const PCMSegment &rhs) {
	data.insert(data.end(), rhs.data.begin(), rhs.data.end());
	return *this;
}

void PCMSegment::rotate_right(size_t n) {
	if(data.empty()) return;
	n %= data.size();
	std::rotate(data.begin(), data.end() - std::ptrdiff_t(n), data.end());
}

// MARK: - Event source.

PCMSegmentEventSource::PCMSegmentEventSource(const PCMSegment &segment)
    : segment_(std::make_shared<PCMSegment>(segment)) {
	// Transitions sit half-way through their cells, so the bit length must halve exactly.
	auto &bit_length = segment_->length_of_a_bit;
	if(bit_length.length & 1) {
		if(bit_length.clock_rate <= 0x7fff'ffff) {
			bit_length.length <<= 1;
			bit_length.clock_rate <<= 1;
		} else {
			// Doubling would overflow the rate; accept an error of one part in 2^31 instead.
			bit_length.length += (bit_length.length == 0xffff'ffff) ? -1 : 1;
		}
	}
	seed();
	reset();
}

PCMSegmentEventSource::PCMSegmentEventSource(const PCMSegmentEventSource &rhs) : segment_(rhs.segment_) {
	seed();
	reset();
}

PCMSegmentEventSource &PCMSegmentEventSource::operator=(const PCMSegmentEventSource &rhs) {
	segment_ = rhs.segment_;
	reset();
	return *this;
}

PCMSegmentEventSource PCMSegmentEventSource::deep_copy() const {
	PCMSegmentEventSource copy(*this);
	copy.segment_ = std::make_shared<PCMSegment>(*segment_);
	return copy;
}

PCMSegment &PCMSegmentEventSource::mutable_segment() {
	if(segment_.use_count() > 1) segment_ = std::make_shared<PCMSegment>(*segment_);
	return *segment_;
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
	const bool bit = lfsr_ & 1;
	lfsr_ = (lfsr_ >> 1) ^ (bit ? 0x8000'0000'0000'19e2 : 0);
	return bit;
}

Storage::Disk::Track::Event PCMSegmentEventSource::get_next_event() {
	const auto &segment = *segment_;
	const size_t bit_count = segment.data.size();
	const int64_t bit_length = segment.length_of_a_bit.length;
	const uint32_t clock_rate = segment.length_of_a_bit.clock_rate;
	const bool has_fuzz = !segment.fuzzy_mask.empty();

	if(bit_pointer_ > bit_count) {
		next_event_.type = Track::Event::Type::IndexHole;
		next_event_.length = Time(0, clock_rate);
		return next_event_;
	}

	// The first event of a segment is timed from its start; transitions sit mid-cell.
	int64_t time = bit_pointer_ ? 0 : -(bit_length >> 1);
	while(bit_pointer_ < bit_count) {
		const size_t bit = bit_pointer_++;
		time += bit_length;
		if(segment.data[bit] ||
		   (has_fuzz && bit < segment.fuzzy_mask.size() && segment.fuzzy_mask[bit] && next_random_bit())) {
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
		bit_pointer_ = segment_->data.size() + 1;
		return length;
	}

	next_event_.type = Track::Event::Type::FluxTransition;
	const float bit_length = segment_->length_of_a_bit.as_float();
	const float half_bit = bit_length * 0.5f;
	if(time_from_start < half_bit) {
		bit_pointer_ = 0;
		return 0.0f;
	}

	// The last cell centre at or before the requested time.
	const auto bit = size_t((time_from_start + half_bit) / bit_length);
	bit_pointer_ = std::min(bit, segment_->data.size());
	return float(bit_pointer_) * bit_length - half_bit;
}
