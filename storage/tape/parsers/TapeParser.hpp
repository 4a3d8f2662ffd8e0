#pragma once

#include "storage/tape/Tape.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Storage::Tape {

// The base of every machine's tape decoder. Pulses go in through `process_pulse`; the decoder
// pushes symbols of its own recording scheme (bits, pilot tones, gaps), and byte and file readers
// take them one at a time with `get_next_symbol`.
//
// A parser never owns the tape: each read names the serialiser to take pulses from, so a fast loader
// reading the playing tape consumes exactly the pulses that the tape player would otherwise have
// played, and no more. At most one symbol waits at a time.
template <typename SymbolType> class Parser {
public:
	// Reads pulses until a symbol is pushed or the tape ends. At the end, `mark_end` gets one chance
	// to push a symbol; if it doesn't, the previous symbol is returned again, so readers ask
	// `is_at_end` first.
	SymbolType get_next_symbol(TapeSerialiser &serialiser) {
		while(!has_next_symbol_) {
			// Pulses the serialiser holds ahead are read in place, and only those used are taken.
			const auto held = serialiser.held_pulses();
			if(!held.empty()) {
				serialiser.take_held_pulses(process_pulses(held));
				continue;
			}
			if(serialiser.is_at_end()) break;
			process_pulse(serialiser.get_next_pulse());
		}
		if(!has_next_symbol_ && serialiser.is_at_end()) {
			mark_end();
		}
		has_next_symbol_ = false;
		return next_symbol_;
	}

	// True when the serialiser has run out and no symbol is waiting.
	bool is_at_end(const TapeSerialiser &serialiser) const { return serialiser.is_at_end() && !has_next_symbol_; }

	// Makes `symbol` the next one `get_next_symbol` returns, replacing any symbol already waiting.
	// Readers use this to hand back a symbol that belongs to the next read.
	void push_symbol(SymbolType symbol) {
		next_symbol_ = symbol;
		has_next_symbol_ = true;
	}

	bool get_error_flag() const { return error_flag_; }
	void set_error_flag() { error_flag_ = true; }
	void reset_error_flag() { error_flag_ = false; }

	// Consumes one pulse, possibly pushing a symbol. Fast loaders may feed the pulse that a tape
	// player is in the middle of.
	virtual void process_pulse(const Tape::Pulse &pulse) = 0;

	// Consumes pulses from the front of `pulses` until one pushes a symbol, exactly as `process_pulse`
	// on each in turn would; answers how many it took. Called with no symbol waiting. A parser that
	// can tell a whole stretch of pulses makes nothing of interest may pass over it faster.
	virtual size_t process_pulses(std::span<const Tape::Pulse> pulses) {
		// This loop runs for every pulse a parser hears, so it walks by pointer and reads the flag through
		// a reference: an instrumented build traces each integer comparison, and checks the parser's type
		// at each access to a member through `this`.
		const bool &made = has_next_symbol_;
		const Tape::Pulse *pulse = pulses.data();
		const Tape::Pulse *const end = pulse + pulses.size();
		while(pulse != end && !made)
			process_pulse(*pulse++);
		return size_t(pulse - pulses.data());
	}

	// Whether a symbol waits to be taken.
	bool has_next_symbol() const noexcept { return has_next_symbol_; }

protected:
	// Parsers live on the stack of their user and are never deleted through this base.
	~Parser() = default;

	// Called when the tape has ended with no symbol waiting; a parser may push what it still holds.
	virtual void mark_end() {}

private:
	bool error_flag_ = false;
	SymbolType next_symbol_{};
	bool has_next_symbol_ = false;
};

// A queue of classified waves, oldest first.
//
// Waves leave the queue from the front one or a few at a time while a long undecided run may sit
// behind them, so the queue keeps a read index rather than moving what remains on every removal; it
// is compacted once the read index has passed half of what it holds, which keeps the cost per wave
// constant however long the run. Plain, so that a parser's per-pulse loop can own one directly.
template <typename WaveType> class WaveQueue {
public:
	void push(WaveType wave) { waves_.push_back(wave); }

	// Drops the `count` oldest waves.
	void remove(size_t count) {
		count = std::min(count, waves_.size() - front_);
		front_ += count;
		removed_ += count;
		if(front_ == waves_.size()) {
			waves_.clear();
			front_ = 0;
		} else if(front_ >= 32 && front_ * 2 >= waves_.size()) {
			waves_.erase(waves_.begin(), waves_.begin() + std::ptrdiff_t(front_));
			front_ = 0;
		}
	}

	// Appends `count` waves at once.
	void push(const WaveType *waves, size_t count) { waves_.insert(waves_.end(), waves, waves + count); }

	// Appends `count` waves, the `i`th of them `arrival(i)`, and drops as many of the oldest: the same as
	// `push` and then `remove` of `count`. When all that was queued goes, the arrivals that stay are
	// written in place, for a queue that stays the same short length along a run; otherwise they are
	// appended, and the oldest left behind the read index, so that a long queue isn't moved each time.
	template <typename ArrivalT> void push_and_remove(size_t count, ArrivalT &&arrival) {
		const size_t size = waves_.size() - front_;
		if(count < size) {
			for(size_t c = 0; c < count; c++)
				push(arrival(c));
			remove(count);
			return;
		}
		const auto live = waves_.begin() + std::ptrdiff_t(front_);
		for(size_t c = 0; c < size; c++)
			live[std::ptrdiff_t(c)] = arrival(count - size + c);
		removed_ += count;
	}

	// Replaces what is queued by `count` waves, the `i`th of them `wave(i)`, counting `dropped` more as
	// removed: for a parser that took the queue out to work on and now puts back what is left of it.
	template <typename WaveT> void replace(size_t count, uint64_t dropped, WaveT &&wave) {
		waves_.clear();
		front_ = 0;
		for(size_t c = 0; c < count; c++)
			waves_.push_back(wave(c));
		removed_ += dropped;
	}
	void replace(std::span<const WaveType> waves, uint64_t dropped) {
		waves_.assign(waves.begin(), waves.end());
		front_ = 0;
		removed_ += dropped;
	}

	// The number of waves removed so far: with it a parser can name a wave by its place in the whole
	// stream, and so remember across inspections what it has already looked at.
	uint64_t removed() const noexcept { return removed_; }

	// The waves queued, oldest first.
	std::span<const WaveType> waves() const noexcept { return std::span<const WaveType>(waves_).subspan(front_); }

private:
	std::vector<WaveType> waves_;
	size_t front_ = 0;
	uint64_t removed_ = 0;
};

// A parser that first classifies pulses, or the times between edges, as waves, and then recognises
// symbols as runs of waves.
template <typename WaveType, typename SymbolType> class PulseClassificationParser : public Parser<SymbolType> {
protected:
	~PulseClassificationParser() = default;

	// Appends a wave and lets the parser look at the queue at once; a later push in the same pulse may
	// replace the symbol this one produced.
	void push_wave(WaveType wave) {
		queue_.push(wave);
		inspect_waves(queue_.waves());
	}

	// Drops the `count` oldest waves.
	void remove_waves(size_t count) { queue_.remove(count); }

	// Replaces what is queued by `waves` (held elsewhere), counting `dropped` more as removed: for a
	// parser that followed the queue itself along a stretch of waves and now puts back what it holds.
	void replace_waves(std::span<const WaveType> waves, uint64_t dropped) { queue_.replace(waves, dropped); }

	// The number of waves removed so far: with it a parser can name a wave by its place in the whole
	// stream, and so remember across inspections what it has already looked at.
	uint64_t removed_waves() const noexcept { return queue_.removed(); }

	// The waves queued, oldest first.
	std::span<const WaveType> queued_waves() const noexcept { return queue_.waves(); }

	// Looks at the queue from its oldest wave: when a prefix forms a symbol, pushes it and removes the
	// waves used; when the queue doesn't yet decide, leaves everything as it is.
	virtual void inspect_waves(std::span<const WaveType> waves) = 0;

private:
	WaveQueue<WaveType> queue_;
};

} // namespace Storage::Tape
