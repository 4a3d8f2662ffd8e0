#include "components/Serial/Line.hpp"

#include <algorithm>
#include <climits>
#include <utility>

using namespace Serial;

namespace {

constexpr int64_t UInt32Max = 0xffff'ffff;

int32_t clamped_delay(HalfCycles cycles) { return int32_t(std::clamp<int64_t>(cycles.as_integral(), 0, INT32_MAX)); }

} // namespace

// MARK: - Writing.

template <bool include_clock>
void Line<include_clock>::write(HalfCycles cycles_per_bit, int number_of_bits, int levels) requires(!include_clock) {
	if(number_of_bits <= 0) return;
	drop_run_events();
	remaining_delays_ += cycles_per_bit.as_integral() * number_of_bits;
	const int32_t delay = clamped_delay(cycles_per_bit);
	for(int bit = 0; bit < number_of_bits; bit++) {
		events_.push_back({Event::Delay, delay});
		events_.push_back({(levels & 1) ? Event::SetHigh : Event::SetLow, 0});
		levels >>= 1;
	}
}

template <bool include_clock>
void Line<include_clock>::write(HalfCycles cycles_per_bit, uint8_t value) requires include_clock {
	drop_run_events();
	remaining_delays_ += cycles_per_bit.as_integral() * 8;
	const int32_t delay = clamped_delay(cycles_per_bit);
	for(int bit = 7; bit >= 0; bit--) {
		events_.push_back({Event::Delay, delay});
		events_.push_back({((value >> bit) & 1) ? Event::SetHigh : Event::SetLow, 0});
	}
}

template <bool include_clock> void Line<include_clock>::write(bool level) requires(!include_clock) {
	if(!queue_is_empty()) {
		drop_run_events();
		events_.push_back({level ? Event::SetHigh : Event::SetLow, 0});
		return;
	}

	// The time since the reader was last updated passed at the old level; it is handed over before
	// the change, so that a long idle spell does not become a long break.
	if(level != level_) update_delegate(level_);
	level_ = level;
	trailing_time_ = minimum_write_cycles_for_read_delegate_bit();
}

// A writer that keeps the line busy never lets the queue empty: the events that have run are dropped once
// they are as many as those still waiting, so that the storage follows the most ever queued at once rather
// than everything ever written, and each waiting event is moved at most once for every one that has run.
template <bool include_clock> void Line<include_clock>::drop_run_events() {
	if(!head_ || head_ < events_.size() - head_) return;
	events_.erase(events_.begin(), events_.begin() + std::ptrdiff_t(head_));
	head_ = 0;
}

template <bool include_clock> void Line<include_clock>::reset_writing() {
	events_.clear();
	head_ = 0;
	remaining_delays_ = 0;
}

// MARK: - Time.

template <bool include_clock> void Line<include_clock>::advance_writer(HalfCycles cycles) {
	int64_t left = cycles.as_integral();
	if(left <= 0) return;

	// The reader may look at the line from inside its calls, and tell others what it sees: each event
	// is taken off the queue and its delay off the time remaining before the reader hears of it, and a
	// queue that empties has its trailing time set first, so that the line never looks idle while the
	// final level has still to reach the reader.
	while(!queue_is_empty() && events_[head_].delay <= left) {
		const int32_t delay = events_[head_].delay;
		left -= delay;
		remaining_delays_ = std::max<int64_t>(0, remaining_delays_ - delay);
		cycles_since_delegate_call_ += delay;
		if(events_[head_].type == Event::Delay) ++head_;

		// Every level change up to the next delay takes effect now.
		const bool old_level = level_;
		while(!queue_is_empty() && events_[head_].type != Event::Delay) {
			level_ = events_[head_].type == Event::SetHigh;
			++head_;
			if(queue_is_empty()) drained();
			if constexpr(include_clock) {
				if(read_delegate_) read_delegate_->serial_line_did_produce_bit(this, level_);
			}
		}
		if(queue_is_empty()) drained();
		if constexpr(!include_clock) {
			if(level_ != old_level) update_delegate(old_level);
		}
	}
	remaining_delays_ = std::max<int64_t>(0, remaining_delays_ - left);

	if(!queue_is_empty()) {
		events_[head_].delay -= int32_t(left);
		cycles_since_delegate_call_ += left;
		return;
	}

	// The rest of the time passes on an idle line, counting down the trailing time.
	if(!left) return;
	cycles_since_delegate_call_ += left;
	if(trailing_time_) {
		trailing_time_ -= left;
		if(trailing_time_ <= 0) {
			trailing_time_ = 0;
			if constexpr(!include_clock) update_delegate(level_);
		}
	}
}

template <bool include_clock> void Line<include_clock>::drained() {
	if(events_.empty()) return;
	events_.clear();
	head_ = 0;
	trailing_time_ = minimum_write_cycles_for_read_delegate_bit();
}

// MARK: - Reading.

template <bool include_clock>
void Line<include_clock>::set_read_delegate(ReadDelegate *delegate, Storage::Time bit_length) requires(!include_clock) {
	read_delegate_ = delegate;
	bit_length_ = bit_length;
	bit_length_.simplify();
	cycles_since_delegate_call_ = 0;
}

template <bool include_clock> int Line<include_clock>::minimum_write_cycles_for_read_delegate_bit() const {
	if(!read_delegate_) return 0;
	if(!bit_length_.clock_rate) return INT_MAX;
	__extension__ using Wide = unsigned __int128;
	const auto rate = uint64_t(std::clamp<int64_t>(writer_clock_rate_, 0, UInt32Max));
	const Wide whole = Wide(rate) * bit_length_.length / bit_length_.clock_rate;
	return int(std::min<Wide>(whole + 1, INT_MAX));
}

// The reader's first sample comes half a bit after the start bit's falling edge, then one per bit
// length; each sample carries the level held over the time being handed over.
template <bool include_clock> void Line<include_clock>::update_delegate(bool level) {
	if constexpr(!include_clock) {
		if(!read_delegate_) return;
		const int64_t cycles = std::exchange(cycles_since_delegate_call_, 0);

		// Idle time, waiting for a start bit, is of no interest.
		if(reader_phase_ == ReaderPhase::WaitingForZero && level) return;

		// Without a bit length or a writer clock there is nothing to sample at.
		if(!bit_length_.length || !bit_length_.clock_rate || writer_clock_rate_ <= 0) return;

		if(reader_phase_ == ReaderPhase::WaitingForZero) {
			time_left_in_bit_ = Storage::Time::reduced(bit_length_.length, uint64_t(bit_length_.clock_rate) * 2);
			reader_phase_ = ReaderPhase::Serialising;
		}

		Storage::Time time(uint32_t(std::clamp<int64_t>(cycles, 0, UInt32Max)),
		                   uint32_t(std::min(writer_clock_rate_, UInt32Max)));
		while(time >= time_left_in_bit_) {
			if(!read_delegate_->serial_line_did_produce_bit(this, level)) {
				reader_phase_ = ReaderPhase::WaitingForZero;
				// A frame that ends on a high level ends sampling until the next start bit; on a low
				// level (a break) sampling goes on, a further 0 each bit.
				if(level) return;
			}
			time -= time_left_in_bit_;
			time_left_in_bit_ = bit_length_;
		}
		time_left_in_bit_ -= time;
	} else {
		(void)level;
	}
}

template class Serial::Line<false>;
template class Serial::Line<true>;
