#pragma once

#include "storage/Time.hpp"
#include "utility/ClockReceiver.hpp"

#include <cstdint>
#include <vector>

// A one-wire serial connection from a writer to an optional reader.
//
// The writer queues level changes, each after a delay in its own clock's units, and then advances the
// line by the time that passes. The reader, a read delegate, is told of bits as they go by:
//  - `Line<false>` carries asynchronous data. The reader gives a bit length; the line waits for a
//    falling edge (a start bit), samples the level half a bit later and then once per bit length, and
//    hands each sample over. The reader ends a frame by answering false, after which the line waits for
//    the next start bit.
//  - `Line<true>` carries clocked data: every level that takes effect is handed over as one bit at
//    once, with no sampling; the reader's answer is ignored.
//
// Writer and reader run on the same thread; delegate calls happen inside `advance_writer` (and, on an
// asynchronous line, inside `write(bool)`). During a call the line reads as it is at that moment: the
// events up to it taken off, their time no longer remaining, and the trailing time started if the queue
// has run out.
namespace Serial {

template <bool include_clock> class Line {
public:
	class ReadDelegate {
	public:
		// One bit; on an asynchronous line, answer true to be given the next bit of this frame, false
		// to wait for the next start bit.
		virtual bool serial_line_did_produce_bit(Line *line, int bit) = 0;

	protected:
		~ReadDelegate() = default;
	};

	// Units per second of every time given to `write` and `advance_writer`.
	void set_writer_clock_rate(HalfCycles rate) { writer_clock_rate_ = rate.as_integral(); }

	// Queues `number_of_bits` levels from `levels`, least significant first, one per `cycles_per_bit`;
	// the first takes effect one bit period after everything queued before it.
	void write(HalfCycles cycles_per_bit, int number_of_bits, int levels) requires(!include_clock);

	// Queues eight bits of `value`, most significant first, one per `cycles_per_bit`.
	void write(HalfCycles cycles_per_bit, uint8_t value) requires include_clock;

	// Sets the level: at once on an idle line, or together with the last bit already queued.
	void write(bool level) requires(!include_clock);

	// Drops everything queued; the level stays as it is.
	void reset_writing();

	void advance_writer(HalfCycles cycles);

	// `bit_length` is the duration of one bit, at which the line samples.
	void set_read_delegate(ReadDelegate *delegate, Storage::Time bit_length) requires(!include_clock);
	void set_read_delegate(ReadDelegate *delegate) requires include_clock { read_delegate_ = delegate; }

	// Writer cycles the line must run after its last change for the reader to see the final level as a
	// whole bit: one bit length and one cycle; 0 without a reader.
	int minimum_write_cycles_for_read_delegate_bit() const;

	// The current level.
	bool read() const { return level_; }

	// Time of queued writes still to run.
	HalfCycles write_data_time_remaining() const { return HalfCycles(remaining_delays_); }

	// All time for which the line still wants to be advanced: queued writes and the trailing time that
	// delivers the final level to the reader.
	HalfCycles transmission_data_time_remaining() const { return HalfCycles(remaining_delays_ + trailing_time_); }

	// The events the line has storage for: it follows the most ever queued at once, not how many have
	// gone by (for tests).
	size_t event_capacity() const { return events_.capacity(); }

private:
	struct Event {
		enum Type : int32_t { Delay = 0, SetHigh = 1, SetLow = 2 } type;
		int32_t delay = 0; // writer cycles; `Delay` events only
	};

	// Hands the reader the time since it was last updated, during which the line held `level`.
	void update_delegate(bool level);
	// The queue has run out: it is emptied and the trailing time starts.
	void drained();
	void drop_run_events();

	// Queued events; those before `head_` have run. The array is emptied whenever they all have, and
	// loses those that have run once they are as many as those waiting.
	std::vector<Event> events_;
	size_t head_ = 0;
	bool queue_is_empty() const { return head_ == events_.size(); }

	int64_t remaining_delays_ = 0;
	int64_t trailing_time_ = 0;
	bool level_ = true; // idle high
	int64_t writer_clock_rate_ = 0;
	ReadDelegate *read_delegate_ = nullptr;

	// Asynchronous reader.
	Storage::Time bit_length_{0, 1};
	Storage::Time time_left_in_bit_{0, 1};
	int64_t cycles_since_delegate_call_ = 0;
	enum class ReaderPhase { WaitingForZero = 0, Serialising = 1 } reader_phase_ = ReaderPhase::WaitingForZero;
};

extern template class Line<false>;
extern template class Line<true>;

} // namespace Serial
