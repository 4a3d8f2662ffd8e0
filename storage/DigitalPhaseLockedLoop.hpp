#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "storage/ReciprocalDivider.hpp"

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
			// Both are positive here.
			const uint64_t quotient = uint64_t(phase_) / nonzero(window_length_);
			auto windows_crossed = int64_t(quotient);

			// The first window's 1 was already reported when its pulse arrived.
			if(window_had_pulse_) --windows_crossed;
			if constexpr(requires(Delegate & delegate) {
				             delegate.digital_phase_locked_loop_output_zeros(int64_t());
			             }) {
				// A delegate that can take a run of empty windows at once gets it in one call, so a long
				// silence costs no more than a short one.
				if(windows_crossed > 0) delegate_->digital_phase_locked_loop_output_zeros(windows_crossed);
			} else {
				for(int64_t c = 0; c < windows_crossed; ++c)
					delegate_->digital_phase_locked_loop_output_bit(0);
			}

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
		for(const auto &gap : history_)
			digest = (digest ^ uint64_t(gap.clocks) ^ (uint64_t(gap.bits) << 32)) * mix;
		return digest ^ (digest >> 32);
	}

private:
	static constexpr int at_least_one(int clocks) noexcept { return clocks < 1 ? 1 : clocks; }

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
	[[gnu::always_inline]] void adapt(int64_t offset, int64_t clocks_per_bit, ReciprocalDivider bit_divider,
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
	std::array<Gap, HistoryLength> history_{};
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
	// run of pulses in hand (a track read straight from its cells), with the state kept in locals rather
	// than gone back to for every pulse. Windows go to the delegate's
	// `digital_phase_locked_loop_output_bits(uint64_t bits, int count)`, up to 63 at a time with the
	// earliest in the most significant of the low `count` bits, and a long run of empty windows to
	// `digital_phase_locked_loop_output_zeros`.
	void add_pulses(const int64_t *gaps, size_t count) {
		// Once a pulse has been offered the current window has had one, whether that pulse was taken or,
		// as a second in its window, ignored; so each gap below closes its first window already reported.
		if(count && !window_had_pulse_) {
			run_for(gaps[0]);
			add_pulse();
			++gaps;
			--count;
		}

		int64_t phase = phase_;
		int64_t window_length = window_length_;
		int64_t offset = offset_;
		int64_t total_bits = total_bits_;
		int64_t total_clocks = total_clocks_;
		size_t history_index = history_index_;
		const int64_t clocks_per_bit = clocks_per_bit_;
		const ReciprocalDivider bit_divider = bit_divider_;
		uint64_t windows = 0;
		int64_t window_count = 0;

		for(size_t index = 0; index < count; ++index) {
			offset += gaps[index];
			phase += gaps[index];
			if(phase < window_length) continue;

			// The windows closed: the first already reported, the rest empty; then this pulse's. Both
			// are positive here.
			const uint64_t quotient = uint64_t(phase) / nonzero(window_length);
			const int64_t closed = int64_t(quotient);
			phase -= int64_t(quotient * uint64_t(window_length));
			if(window_count + closed < 64) {
				// closed is below 64 here; masking the shift says so to a sanitising build.
				windows = (windows << (closed & 63)) | 1;
				window_count += closed;
			} else {
				delegate_->digital_phase_locked_loop_output_bits(windows, int(window_count));
				if(closed > 1) delegate_->digital_phase_locked_loop_output_zeros(closed - 1);
				windows = 1;
				window_count = 1;
			}

			adapt(offset, clocks_per_bit, bit_divider, history_index, total_bits, total_clocks, window_length, phase);
			offset = 0;
		}

		delegate_->digital_phase_locked_loop_output_bits(windows, int(window_count));
		phase_ = phase;
		window_length_ = window_length;
		offset_ = offset;
		total_bits_ = total_bits;
		total_clocks_ = total_clocks;
		history_index_ = history_index;
	}
};

} // namespace Storage
