#include "storage/tape/Tape.hpp"

#include <algorithm>

using namespace Storage::Tape;

namespace {

std::unique_ptr<FormatSerialiser> producer_for(Tape &tape, TargetPlatform::IntType platforms) {
	auto producer = tape.format_serialiser();
	if(auto *const recipient = dynamic_cast<TargetPlatform::Recipient *>(producer.get())) {
		recipient->set_target_platforms(platforms);
	}
	return producer;
}

} // namespace

std::unique_ptr<TapeSerialiser> Tape::serialiser(TargetPlatform::IntType platforms) {
	return std::make_unique<TapeSerialiser>(producer_for(*this, platforms));
}

std::unique_ptr<TapeSerialiser> Tape::limited_serialiser(uint64_t pulse_limit, TargetPlatform::IntType platforms) {
	// The cursor's own count is the pulses taken since the last rewind, which is the limit's measure.
	return std::make_unique<TapeSerialiser>(producer_for(*this, platforms), pulse_limit);
}

void TapeSerialiser::set_offset(uint64_t offset) {
	if(offset == offset_) return;
	if(offset < offset_) reset();
	while(offset_ < offset)
		get_next_pulse();
}

bool TapeSerialiser::hold_next_batch() {
	if(next_ < held_) return true;
	next_ = held_ = 0;
	if(producer_is_at_end()) return false;
	const uint64_t allowed = pulse_limit_ - offset_;
	const auto taken =
	    format_serialiser_->get_next_pulses_in_place(batch_, allowed < BatchSize ? size_t(allowed) : BatchSize);
	held_pulses_ = taken.data();
	held_ = taken.size();
	return held_ != 0;
}

Tape::Pulse TapeSerialiser::take_batch() {
	if(hold_next_batch()) return held_pulses_[next_++];
	if(pulse_limit_ != NoLimit) return Silence;
	return format_serialiser_->get_next_pulse();
}

size_t PulseQueuedSerialiser::get_next_pulses(Tape::Pulse *pulses, size_t count) {
	size_t taken = 0;
	while(taken < count && !is_at_end_) {
		if(pulse_pointer_ < size_) {
			// A run of queued pulses: none of them can bring the end.
			const size_t run = std::min(count - taken, size_ - pulse_pointer_);
			std::copy_n(queue_.begin() + std::ptrdiff_t(pulse_pointer_), run, pulses + taken);
			pulse_pointer_ += run;
			taken += run;
		} else {
			pulses[taken++] = get_next_pulse();
		}
	}
	return taken;
}

std::span<const Tape::Pulse> PulseQueuedSerialiser::get_next_pulses_in_place(Tape::Pulse *pulses, size_t count) {
	// When the queue holds them all, they are the run `get_next_pulses` would copy; they stay in place
	// until the next block is queued, which only a request for more pulses or a reset brings.
	if(!is_at_end_ && count <= size_ - pulse_pointer_) {
		const Tape::Pulse *const run = queue_.data() + pulse_pointer_;
		pulse_pointer_ += count;
		return {run, count};
	}
	return {pulses, get_next_pulses(pulses, count)};
}

Tape::Pulse PulseQueuedSerialiser::get_next_pulse() {
	if(is_at_end_) return Silence;
	if(pulse_pointer_ >= size_) {
		clear();
		push_next_pulses();
		if(is_at_end_ || !size_) return Silence;
	}
	return queue_[pulse_pointer_++];
}
