#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "storage/ReciprocalDivider.hpp"
#include "utility/HotInline.hpp"

namespace Storage {

// A data separator: divides time into bit windows, reports a 1 for each window that received a pulse
// and a 0 for each that closed without one, and keeps adapting both the window length (to the average
// pulse spacing over the last `HistoryLength` gaps) and its phase (half-way towards centring each
// accepted pulse), so that a disk spinning slightly fast or slow, or jittery flux, still decodes.
//
// Time is in loop clocks of the owner's choosing; all arithmetic is integral.
//
// `Delegate` provides `digital_phase_locked_loop_output_bit(int value)`, and may provide
// `digital_phase_locked_loop_output_zeros(int64_t count)` to take a run of empty windows in one call.
template <typename Delegate, size_t HistoryLength = 3> class DigitalPhaseLockedLoop {
	static_assert(HistoryLength > 0, "the window length is an average over at least one gap");

public:
	explicit DigitalPhaseLockedLoop(Delegate *delegate, int clocks_per_bit = 100) noexcept
	    : delegate_(delegate), window_length_(at_least_one(clocks_per_bit)),
	      clocks_per_bit_(at_least_one(clocks_per_bit)), bit_divider_(uint64_t(clocks_per_bit_)) {}

	// Sets the nominal bit length and restarts the window at it; the gap history is kept.
	void set_clocks_per_bit(int clocks_per_bit) noexcept {
		clocks_per_bit_ = at_least_one(clocks_per_bit);
		bit_divider_ = ReciprocalDivider(uint64_t(clocks_per_bit_));
		window_length_ = clocks_per_bit_;
	}

	// Lets `clocks` pass, closing any windows that end within them.
	void run_for(int64_t clocks) {
		offset_ += clocks;
		phase_ += clocks;
		if(phase_ >= window_length_) {
			const uint64_t quotient = report_closed_windows(phase_, window_length_, window_had_pulse_);
			window_had_pulse_ = false;
			phase_ -= int64_t(quotient * uint64_t(window_length_));
		}
	}

	// Marks a pulse at the current moment.
	void add_pulse() {
		// At most one 1 per window.
		if(window_had_pulse_) return;
		delegate_->digital_phase_locked_loop_output_bit(1);
		window_had_pulse_ = true;

		adapt(offset_, clocks_per_bit_, bit_divider_, history_index_, total_bits_, total_clocks_, window_length_,
		      phase_);
		offset_ = 0;
	}

	// Test and debugging access.
	int64_t window_length() const noexcept { return window_length_; }
	int64_t phase() const noexcept { return phase_; }

	// Loops in the same state, reporting to the same delegate, turn the same pulses into the same
	// windows from then on: a reader that sees the loop return to a state it was in, over flux that
	// repeats, knows what comes next.
	friend bool operator==(const DigitalPhaseLockedLoop &, const DigitalPhaseLockedLoop &) = default;

	// A mix of the whole state, equal wherever the states are equal.
	uint64_t digest() const noexcept {
		constexpr uint64_t mix = 0x9e37'79b9'7f4a'7c15;
		uint64_t digest = (uint64_t(phase_) ^ (uint64_t(window_length_) << 32)) * mix;
		digest =
		    (digest ^ uint64_t(offset_) ^ (uint64_t(history_index_) << 48) ^ (uint64_t(window_had_pulse_) << 56)) * mix;
		for(size_t index = 0; index < HistoryLength; ++index)
			digest = (digest ^ uint64_t(history_[index].clocks) ^ (uint64_t(history_[index].bits) << 32)) * mix;
		return digest ^ (digest >> 32);
	}

private:
	static constexpr int at_least_one(int clocks) noexcept { return clocks < 1 ? 1 : clocks; }

	// Reports the windows that a `phase` at least `window_length` has run past, each but one that already
	// had its pulse, and answers how many closed. Takes values, so that run_for() on the members and
	// add_pulses() on its locals both keep their state in registers around it.
	VYBRM_HOT_INLINE uint64_t report_closed_windows(int64_t phase, int64_t window_length, bool window_had_pulse) {
		// Both are positive here.
		const uint64_t quotient = uint64_t(phase) / nonzero(window_length);
		auto windows_crossed = int64_t(quotient);

		// The first window's 1 was already reported when its pulse arrived.
		if(window_had_pulse) --windows_crossed;
		if constexpr(requires(Delegate & delegate) { delegate.digital_phase_locked_loop_output_zeros(int64_t()); }) {
			// A delegate that can take a run of empty windows at once gets it in one call, so a long
			// silence costs no more than a short one.
			if(windows_crossed > 0) delegate_->digital_phase_locked_loop_output_zeros(windows_crossed);
		} else {
			for(int64_t c = 0; c < windows_crossed; ++c)
				delegate_->digital_phase_locked_loop_output_bit(0);
		}
		return quotient;
	}

	// `value` if not negative, otherwise 0, as unsigned; and `value` if positive, otherwise 1. Both by
	// arithmetic on the sign bit rather than a comparison, which a fuzzing build traces at a call each.
	static constexpr uint64_t or_zero(int64_t value) noexcept {
		return uint64_t(value) & ((uint64_t(value) >> 63) - 1);
	}
	static constexpr int64_t or_one(uint64_t value) noexcept { return int64_t(value + ((value - 1) >> 63)); }

	// A divisor from 1 to 2^63, unchanged, in a form the compiler can see is not zero, so that a
	// sanitising build drops its test for division by zero: the window and the history's bits are both.
	static constexpr uint64_t nonzero(int64_t divisor) noexcept {
		return ((uint64_t(divisor) - 1) & (~uint64_t(0) >> 1)) + 1;
	}

	// Takes a pulse `offset` clocks after the last accepted one: the state is passed in so that a run of
	// pulses can keep it in locals, and this is inlined so that they stay in registers.
	VYBRM_HOT_INLINE void adapt(int64_t offset, int64_t clocks_per_bit, ReciprocalDivider bit_divider,
	                            size_t &history_index, int64_t &total_bits, int64_t &total_clocks,
	                            int64_t &window_length, int64_t &phase) noexcept {
		// Record this gap as a whole number of nominal bits, at least one, and its length in clocks.
		// A gap of less than one bit counts as one. Gaps are below 2^63 clocks, so every quotient is
		// positive as signed.
		const int64_t bits = or_one(bit_divider.quotient(or_zero(offset + (clocks_per_bit >> 1))));
		auto &entry = history_[history_index];
		total_bits += bits - entry.bits;
		total_clocks += offset - entry.clocks;
		entry = {bits, offset};
		history_index = (history_index + 1) % HistoryLength;

		// The window becomes the average clocks per bit across the history, at least one clock (every
		// gap counts at least one bit, so the total is positive)...
		window_length = or_one(or_zero(total_clocks) / nonzero(total_bits));

		// ... and the phase moves half-way towards the window's centre, where an accepted pulse belongs.
		// The final shift is arithmetic, rounding towards minus infinity.
		phase -= (phase - int64_t(uint64_t(window_length) >> 1) + 1) >> 1;
	}

	struct Gap {
		int64_t bits = 1;
		int64_t clocks = 1;
		friend bool operator==(const Gap &, const Gap &) = default;
	};

	Delegate *delegate_;
	Gap history_[HistoryLength]{};
	size_t history_index_ = 0;
	int64_t total_clocks_ = HistoryLength;
	int64_t total_bits_ = HistoryLength;

	int64_t phase_ = 0;
	int64_t window_length_;
	int64_t offset_ = 0;
	bool window_had_pulse_ = false;

	int clocks_per_bit_;
	ReciprocalDivider bit_divider_; // By clocks_per_bit_.

public:
	// The same as run_for(gap) then add_pulse() for each of `count` gaps in turn, for a reader that has a
	// run of pulses in hand (a track read straight from its cells). Windows go to the delegate's
	// `digital_phase_locked_loop_output_bits(uint64_t bits, int count)`, up to 63 at a time with the
	// earliest in the most significant of the low `count` bits, and otherwise as run_for() and
	// add_pulse() give them.
	void add_pulses(const int64_t *gaps, size_t count) {
		struct Gaps {
			const int64_t *next_gap, *end;
			bool next(int64_t &gap) {
				if(next_gap == end) return false;
				gap = *next_gap++;
				return true;
			}
		} source{gaps, gaps + count};
		add_pulses(source);
	}

	// The same for gaps from `gaps.next(int64_t &gap)`, which gives each in turn and returns false once
	// there are no more; the reader's own loop then runs inside this one, so that a pulse costs it no
	// call and no store of the loop's state.
	//
	// A pulse that closes one to three windows, in a loop whose new window is within four clocks of
	// the last, is by far the most common: it is taken with the state and the history in locals, its
	// windows counted and its new window found by arithmetic on sign bits rather than by division, all
	// behind one test (a fuzzing build traces a call for every comparison). Anything else (a pulse in
	// a window that has had one, a silence, a loop not yet sure its window has had a pulse, a jump in
	// the window, numbers too large for that arithmetic) goes through run_for() and add_pulse()
	// themselves, which give what the quick path would wherever both apply; they are taken with the state
	// still in hand, as those two would take them.
	//
	// A source that has `windows_closed(uint64_t count)` is told, after each pulse the quick path takes,
	// how many windows it closed (the last holding the pulse) before it is asked for the next gap: a
	// reader looking for a pattern in the windows can then stop on the very pulse that completes it.
	// Pulses taken by run_for() and add_pulse() report to the delegate as those do.
	template <typename Gaps> void add_pulses(Gaps &gaps) {
		int64_t phase, window_length, offset, total_bits, total_clocks;
		size_t history_index;
		const int64_t clocks_per_bit = clocks_per_bit_;
		const ReciprocalDivider bit_divider = bit_divider_;
		uint64_t windows = 0;
		int64_t window_count = 0;

		// The history, oldest first.
		constexpr auto all = std::make_index_sequence<HistoryLength>();
		constexpr auto all_but_last = std::make_index_sequence<HistoryLength - 1>();
		int64_t history_bits[HistoryLength], history_clocks[HistoryLength];

		// The loop's state is taken into locals here, and goes back at the end.
		bool window_had_pulse;
		const auto store = [&]() __attribute__((always_inline)) {
			window_had_pulse_ = window_had_pulse;
			phase_ = phase;
			window_length_ = window_length;
			offset_ = offset;
			total_bits_ = total_bits;
			total_clocks_ = total_clocks;
			history_index_ = history_index;
			store_history(history_bits, history_clocks, all);
		};
		const auto load = [&]() __attribute__((always_inline)) {
			window_had_pulse = window_had_pulse_;
			phase = phase_;
			window_length = window_length_;
			offset = offset_;
			total_bits = total_bits_;
			total_clocks = total_clocks_;
			history_index = history_index_;
			load_history(history_bits, history_clocks, all);
		};
		load();

		// Negative until a pulse has been offered: before then the current window may have had none.
		int64_t unsure = -int64_t(!window_had_pulse);

		int64_t gap;
		while(gaps.next(gap)) {
			offset += gap;
			phase += gap;

			// The history this pulse would leave, and how far the phase has run past the window's end,
			// in unsigned arithmetic as they are only tested unless they pass.
			const int64_t bits = or_one(bit_divider.quotient(or_zero(offset + (clocks_per_bit >> 1))));
			const uint64_t bits_then = uint64_t(total_bits) + uint64_t(bits) - uint64_t(history_bits[0]);
			const uint64_t clocks_then = uint64_t(total_clocks) + uint64_t(offset) - uint64_t(history_clocks[0]);
			const uint64_t excess = uint64_t(phase - window_length);
			const uint64_t window = uint64_t(window_length);

			// The new window is clocks_then / bits_then (or 1 if that is 0, or if the clocks are
			// negative); it is window + j exactly where the remainder over window is in [j, j + 1)
			// times bits_then, for a j from -4 to 3.
			const uint64_t clocks = or_zero(int64_t(clocks_then));
			const uint64_t remainder = clocks - window * bits_then;

			// All at least zero on the quick path: past the window's end, by less than three more
			// windows; a window and a history short enough that nothing below overflows; room for three
			// more windows in the word; a loop sure its window had a pulse; a remainder from -4 to 4
			// times bits_then.
			const uint64_t checks = excess | (3 * window - 1 - excess) | (SmallValue - window) |
			                        (SmallValue - bits_then) | uint64_t(unsure) | (remainder + 4 * bits_then) |
			                        (4 * bits_then - 1 - remainder);
			if(int64_t(checks | uint64_t(60 - window_count)) < 0) {
				delegate_->digital_phase_locked_loop_output_bits(windows, int(window_count));
				windows = 0;
				window_count = 0;
				if(int64_t(checks) < 0) {
					// As run_for() and add_pulse() take it: the windows passed close, and a pulse in a
					// window that has had one is ignored; otherwise it is reported and adapted to, the
					// window found by division.
					if(phase >= window_length) {
						const uint64_t quotient = report_closed_windows(phase, window_length, window_had_pulse);
						window_had_pulse = false;
						phase -= int64_t(quotient * uint64_t(window_length));
					}
					unsure = 0;
					if(window_had_pulse) continue;
					delegate_->digital_phase_locked_loop_output_bit(1);
					window_had_pulse = true;

					total_bits += bits - history_bits[0];
					total_clocks += offset - history_clocks[0];
					push_history(history_bits, bits, all_but_last);
					push_history(history_clocks, offset, all_but_last);
					history_index = (history_index + 1) % HistoryLength;
					offset = 0;
					window_length = or_one(or_zero(total_clocks) / nonzero(total_bits));
					phase -= (phase - int64_t(uint64_t(window_length) >> 1) + 1) >> 1;
					continue;
				}
			}

			// Windows closed: the first already reported, then any empty ones, then this pulse's.
			const uint64_t closed = 1 + ((window - 1 - excess) >> 63) + ((2 * window - 1 - excess) >> 63);
			phase = int64_t(excess - (closed - 1) * window);
			windows = (windows << closed) | 1;
			window_count += int64_t(closed);

			total_bits = int64_t(bits_then);
			total_clocks = int64_t(clocks_then);
			push_history(history_bits, bits, all_but_last);
			push_history(history_clocks, offset, all_but_last);
			history_index = (history_index + 1) % HistoryLength;
			offset = 0;

			// One for each multiple of bits_then from -3 to 3 that the remainder reaches.
			const uint64_t below = ~remainder; // -1 - remainder
			const uint64_t twice = 2 * bits_then, thrice = 3 * bits_then;
			const uint64_t quotient = window - 4 + ((below - thrice) >> 63) + ((below - twice) >> 63) +
			                          ((below - bits_then) >> 63) + (below >> 63) + ((below + bits_then) >> 63) +
			                          ((below + twice) >> 63) + ((below + thrice) >> 63);
			window_length = or_one(quotient);
			phase -= (phase - int64_t(uint64_t(window_length) >> 1) + 1) >> 1;

			if constexpr(requires { gaps.windows_closed(closed); }) gaps.windows_closed(closed);
		}

		delegate_->digital_phase_locked_loop_output_bits(windows, int(window_count));
		store();
	}

private:
	// Below this, a window or a history's bits can be multiplied by the other, or by four, safely.
	static constexpr uint64_t SmallValue = (uint64_t(1) << 31) - 1;

	// The history in locals, oldest first, so that a run of pulses reaches it at fixed places and it
	// can stay in registers: an index that moves would cost a fuzzing build a traced test that it
	// stays in bounds. Copied field by field, as a whole entry's copy becomes a checked call there.
	template <size_t... index>
	VYBRM_HOT_INLINE void load_history(int64_t (&bits)[HistoryLength], int64_t (&clocks)[HistoryLength],
	                                   std::index_sequence<index...>) const noexcept {
		((bits[index] = history_[(history_index_ + index) % HistoryLength].bits), ...);
		((clocks[index] = history_[(history_index_ + index) % HistoryLength].clocks), ...);
	}
	template <size_t... index>
	VYBRM_HOT_INLINE void store_history(const int64_t (&bits)[HistoryLength], const int64_t (&clocks)[HistoryLength],
	                                    std::index_sequence<index...>) noexcept {
		((history_[(history_index_ + index) % HistoryLength].bits = bits[index]), ...);
		((history_[(history_index_ + index) % HistoryLength].clocks = clocks[index]), ...);
	}
	template <size_t... index>
	VYBRM_HOT_INLINE static void push_history(int64_t (&history)[HistoryLength], int64_t value,
	                                          std::index_sequence<index...>) noexcept {
		((history[index] = history[index + 1]), ...);
		history[HistoryLength - 1] = value;
	}
};

} // namespace Storage
