#pragma once

#include "storage/TargetPlatforms.hpp"
#include "storage/Time.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace Storage::Tape {

class FormatSerialiser;
class TapeSerialiser;

// A cassette tape: a sequence of pulses, each a stretch of high or low signal, or silence, with an
// exact length in seconds. Tapes are shared; every reader takes its own serialiser.
class Tape {
public:
	struct Pulse {
		enum Type : int32_t {
			High = 0,
			Low = 1,
			Zero = 2, // Silence.
		};

		Type type = High;
		Time length;

		constexpr Pulse() noexcept = default;
		constexpr Pulse(Type type_, Time length_) noexcept : type(type_), length(length_) {}
	};

	virtual ~Tape() = default;

	// A new producer of this tape's pulses, positioned at its start.
	virtual std::unique_ptr<FormatSerialiser> format_serialiser() = 0;

	// A new counting cursor over this tape; a producer that plays differently per platform is told
	// `platforms` first.
	std::unique_ptr<TapeSerialiser> serialiser(TargetPlatform::IntType platforms = ~TargetPlatform::IntType(0));

	// A cursor that reports the end of the tape after `pulse_limit` pulses, for looking at a tape within
	// a fixed amount of work.
	std::unique_ptr<TapeSerialiser> limited_serialiser(uint64_t pulse_limit,
	                                                   TargetPlatform::IntType platforms = ~TargetPlatform::IntType(0));
};

// What a tape plays once it has run out: silence, a second at a time.
constexpr Tape::Pulse Silence{Tape::Pulse::Zero, Time(1, 1)};

// The pulses worth looking at to identify a tape: room for the lead-in tones of a few dozen blocks, plus
// `pulses_per_byte`, what the densest real encoding of a byte takes, for each byte a real recording holds
// up to the end of its first file. That is no more than `first_file_bytes`, the longest first file of the
// tape's machine with its blocks' framing, nor than `file_bytes`, the bytes the tape is stored in. Block
// formats that turn a few bytes into long tones or repeated symbols, and compressed ones, can claim far
// more signal than either; a real recording can't hold it, so it isn't worth the time to identify it.
// Media analysis thus costs no more for a file of any size than for a real tape's first file.
constexpr uint64_t analysis_pulse_budget(uint64_t first_file_bytes, uint64_t pulses_per_byte,
                                         uint64_t file_bytes = UINT64_MAX) {
	constexpr uint64_t LeadInAllowance = 64 * 8192;
	return LeadInAllowance + std::min(first_file_bytes, file_bytes) * pulses_per_byte;
}

// The per-format producer of pulses.
class FormatSerialiser {
public:
	virtual ~FormatSerialiser() = default;

	virtual Tape::Pulse get_next_pulse() = 0;
	// Back to the start of the tape.
	virtual void reset() = 0;
	// Whether no pulses remain.
	virtual bool is_at_end() const = 0;

	// Up to `count` pulses into `pulses`, stopping after the one that brings the end; none at the end.
	// The same pulses as that many calls of `get_next_pulse` with `is_at_end` asked before each; a
	// producer that can hand over a run at once does so.
	virtual size_t get_next_pulses(Tape::Pulse *pulses, size_t count) {
		size_t taken = 0;
		while(taken < count && !is_at_end())
			pulses[taken++] = get_next_pulse();
		return taken;
	}

	// The pulses `get_next_pulses` would give, left where the producer keeps them if it can, else
	// written to `pulses` as it would write them: answers where they are. Pulses left in place stay
	// there until the producer is next asked for a pulse or reset.
	virtual std::span<const Tape::Pulse> get_next_pulses_in_place(Tape::Pulse *pulses, size_t count) {
		return {pulses, get_next_pulses(pulses, count)};
	}
};

// `FormatSerialiser::get_next_pulses` as a producer of final class `ProducerT` implements it: the same
// loop, with the producer's own calls made directly rather than through the interface.
template <typename ProducerT> size_t take_pulses(ProducerT &producer, Tape::Pulse *pulses, size_t count) {
	static_assert(std::is_final_v<ProducerT>, "only a final class's calls are certain to be its own");
	size_t taken = 0;
	while(taken < count && !producer.is_at_end())
		pulses[taken++] = producer.get_next_pulse();
	return taken;
}

// Repeats the first `pattern` pulses at `pulses` until `total` are in place, copying what is there so far
// onwards and so doubling each time: for tones and leaders, where a bulk copy costs far less than a
// store per pulse.
inline void repeat_pulses(Tape::Pulse *pulses, size_t pattern, size_t total) {
	for(size_t filled = pattern; filled < total;) {
		const size_t copied = std::min(filled, total - filled);
		std::copy_n(pulses, copied, pulses + filled);
		filled += copied;
	}
}

// A cursor that counts the pulses taken, so that fast loaders can note a position and return to it.
//
// Pulses are taken from the producer a batch at a time and handed out from there: a parser or player
// takes every pulse of a tape, one at a time, and each would otherwise be a call through the
// producer's interface (and through every view stacked on it). A producer that keeps a whole batch's
// pulses in place lends them rather than copying them. A batch never runs past the pulse that
// brings the producer's end, so the end is reported exactly where it would be were each pulse taken
// alone; past the end, pulses come from the producer one at a time.
// Not polymorphic: a parser takes every pulse of a tape through it, so there is no table to look through.
class TapeSerialiser final {
public:
	// No limit on the pulses taken.
	static constexpr uint64_t NoLimit = ~uint64_t(0);

	// With a `pulse_limit`, the cursor reports its end after that many pulses, and past its end (or the
	// tape's) every pulse is a second of silence.
	explicit TapeSerialiser(std::unique_ptr<FormatSerialiser> format_serialiser,
	                        uint64_t pulse_limit = NoLimit) noexcept
	    : format_serialiser_(std::move(format_serialiser)), pulse_limit_(pulse_limit) {}
	// Held pulses may be in the cursor's own batch, which a copy would not point to.
	TapeSerialiser(const TapeSerialiser &) = delete;
	TapeSerialiser &operator=(const TapeSerialiser &) = delete;

	Tape::Pulse get_next_pulse() {
		last_pulse_ = next_ < held_ ? held_pulses_[next_++] : take_batch();
		++offset_;
		return last_pulse_;
	}

	void reset() {
		offset_ = 0;
		next_ = held_ = 0;
		format_serialiser_->reset();
	}

	uint64_t get_offset() const noexcept { return offset_; }

	// Moves to `offset` pulses from the start, rewinding first if that is behind the current one.
	// Pulses taken past the end of the tape count like any other.
	void set_offset(uint64_t offset);

	// Pulses held ahead are ones taken before the producer reached its end; only with none held is
	// the producer's answer the cursor's.
	bool is_at_end() const { return next_ == held_ && producer_is_at_end(); }

	Tape::Pulse get_last_pulse() const noexcept { return last_pulse_; }

	// The pulses already taken from the producer and not yet handed out: the next `get_next_pulse`
	// calls would give these, in order. A reader that goes through many pulses looks at them here and
	// then says how many it used, rather than asking for each in turn; empty when none are held.
	std::span<const Tape::Pulse> held_pulses() const noexcept { return {held_pulses_ + next_, held_ - next_}; }

	// When none are held and the cursor hasn't ended, takes the next batch from the producer and holds
	// it, handing none out; answers whether any pulses are held. A reader going through held pulses goes
	// on to these without taking one pulse alone to bring them.
	bool hold_next_batch();

	// Hands out the first `count` held pulses (at most as many as are held), exactly as that many
	// calls of `get_next_pulse` would have.
	void take_held_pulses(size_t count) noexcept {
		if(!count) return;
		next_ += count;
		offset_ += count;
		last_pulse_ = held_pulses_[next_ - 1];
	}

	// The producer itself, when no pulses are held ahead of it; null otherwise. A reader that knows
	// what a producer plays may pass over a stretch of it there at once, no further than
	// `pulses_before_limit` allows, and then counts what it passed with `count_passed_pulses`.
	FormatSerialiser *unheld_producer() noexcept { return next_ == held_ ? format_serialiser_.get() : nullptr; }
	uint64_t pulses_before_limit() const noexcept { return offset_ < pulse_limit_ ? pulse_limit_ - offset_ : 0; }
	// Counts `count` pulses, the last of them `last`, as taken.
	void count_passed_pulses(uint64_t count, Tape::Pulse last) noexcept {
		if(!count) return;
		offset_ += count;
		last_pulse_ = last;
	}

private:
	bool producer_is_at_end() const { return offset_ >= pulse_limit_ || format_serialiser_->is_at_end(); }
	// Refills the batch and answers its first pulse; past the end, answers a pulse alone.
	Tape::Pulse take_batch();

	static constexpr size_t BatchSize = 256;

	uint64_t offset_ = 0;
	Tape::Pulse last_pulse_;
	std::unique_ptr<FormatSerialiser> format_serialiser_;
	uint64_t pulse_limit_;
	size_t next_ = 0, held_ = 0;
	// The held pulses: in `batch_`, or lent by the producer.
	const Tape::Pulse *held_pulses_ = batch_;
	Tape::Pulse batch_[BatchSize];
};

// The base of block-structured formats: the subclass queues one block's pulses at a time in
// `push_next_pulses`, and says when there are no more blocks. Past the end, and whenever a block
// turns out empty, every pulse is a second of silence. A pulse of no length is never queued: it would
// pass no time, so a player could spend any amount of work inside one instant.
class PulseQueuedSerialiser : public FormatSerialiser {
public:
	Tape::Pulse get_next_pulse() override;
	size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override;
	std::span<const Tape::Pulse> get_next_pulses_in_place(Tape::Pulse *pulses, size_t count) override;
	// Final: the batched reading below answers from the flag directly.
	bool is_at_end() const final { return is_at_end_; }

	void set_is_at_end(bool is_at_end) noexcept { is_at_end_ = is_at_end; }
	void clear() noexcept {
		size_ = 0;
		pulse_pointer_ = 0;
	}
	bool empty() const noexcept { return !size_; }

	void emplace_back(Tape::Pulse::Type type, Time length) {
		if(length.length) push(Tape::Pulse(type, length));
	}
	void push_back(Tape::Pulse pulse) {
		if(pulse.length.length) push(pulse);
	}
	// Appends `count` pulses at once, each of which has a length: for a producer that builds its
	// pulses in runs rather than one at a time.
	void append(const Tape::Pulse *pulses, size_t count) {
		std::copy_n(pulses, count, room_for(count));
		extend(count);
	}
	// Room for up to `count` pulses after those queued, for a producer that writes a run of them in place
	// rather than building it elsewhere first; `extend` then queues the first `written` of them, each of
	// which must have a length. The room lasts until the next change to the queue.
	Tape::Pulse *room_for(size_t count) {
		if(queue_.size() < size_ + count) queue_.resize(size_ + count);
		return queue_.data() + size_;
	}
	void extend(size_t written) noexcept { size_ += written; }
	// Appends `count` pulses alternating between `first` and `second`, which have the same length:
	// a tone. None if that length is zero.
	void append_tone(Tape::Pulse first, Tape::Pulse second, size_t count) {
		if(!count || !first.length.length) return;
		Tape::Pulse *const tone = room_for(count);
		tone[0] = first;
		if(count > 1) tone[1] = second;
		repeat_pulses(tone, std::min<size_t>(count, 2), count);
		extend(count);
	}

protected:
	// Queue the next block's pulses, or set the at-end flag.
	virtual void push_next_pulses() = 0;

private:
	// The queue's storage is kept from block to block, its pulses already in place, so that a run
	// is copied straight over them; the first `size_` are the block's.
	void push(Tape::Pulse pulse) {
		if(size_ < queue_.size()) {
			queue_[size_] = pulse;
		} else {
			queue_.push_back(pulse);
		}
		++size_;
	}

	std::vector<Tape::Pulse> queue_;
	size_t size_ = 0;
	size_t pulse_pointer_ = 0;
	bool is_at_end_ = false;
};

} // namespace Storage::Tape
