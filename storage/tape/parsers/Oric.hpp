#pragma once

#include "storage/tape/parsers/TapeParser.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The Oric ROM's two recordings. Every bit is measured as one cycle, from one rising edge to the next:
// at the fast speed a 1 is a short cycle (about 417 microseconds) and a 0 a medium one (about 625);
// at the slow speed a 1 is eight short cycles and a 0 four long ones. Bytes are 13-bit words: a start
// bit 0, the data least significant bit first, odd parity and three stop bits. A file's lead-in of
// 0x16 bytes tells the speed: its first ten bits at the fast speed, or its first 52 cycles at the slow.
namespace Storage::Tape::Oric {

enum class WaveType : int32_t {
	Short = 0,
	Medium = 1,
	Long = 2,
	Unrecognised = 3,
};

enum class SymbolType : int32_t {
	One = 0,
	Zero = 1,
	FoundFast = 2,
	FoundSlow = 3,
};

class Parser final : public PulseClassificationParser<WaveType, SymbolType> {
public:
	// True once the fast lead-in is found; false for the slow one, or when the tape ends first.
	bool sync_and_get_encoding_speed(TapeSerialiser &serialiser);

	// The data bits of the next word at that speed (parity and stop bits unchecked), or -1 when the tape
	// has ended.
	int get_next_byte(TapeSerialiser &serialiser, bool use_fast_encoding);

	void process_pulse(const Tape::Pulse &pulse) override;
	// While looking for a lead-in, follows the queue without keeping it along stretches where every wave
	// only slides it on; otherwise takes each pulse as `process_pulse` does.
	size_t process_pulses(std::span<const Tape::Pulse> pulses) override;

	// The waves queued, oldest first; and whether two parsers are in the same state, for checking
	// that passing over pulses leaves what taking them one at a time leaves.
	using PulseClassificationParser::queued_waves;
	bool operator==(const Parser &rhs) const noexcept;

private:
	void inspect_waves(std::span<const WaveType> waves) override;
	// Pushes the symbol, if any, that one wave makes at the fast speed.
	void decide_fast_wave(WaveType wave);
	// Removes waves from the queue, keeping count of those left.
	void drop_waves(size_t count);
	// Every wave measured, at any speed, as the search for a lead-in sees it. Bit i of `leads` is set when
	// the last i + 1 waves are the first i + 1 of the slow lead-in (bits 0-51) or, from bit 52, of the
	// fast one; bit j of `fast_ends` when a whole fast lead-in ended j waves ago. The newest 64 waves are
	// kept two bits each, the newest lowest: 32 in `newer`, the 32 before them in `older`. A plain
	// struct, so that its loop over every pulse doesn't look up what the parser is on each access.
	struct WaveHistory {
		uint64_t leads = 0, fast_ends = 0;
		uint64_t newer = 0, older = 0;

		void note(WaveType wave) noexcept;
		// The newest `length` waves (at most 64), oldest first, unpacked at the end of `waves`.
		std::span<const WaveType> last(size_t length, std::array<WaveType, 64> &waves) const noexcept;

		// With `queued` waves queued (fewer than 52) and the search under way, takes pulses from the
		// front of `pulses`, measuring cycles in `was_high` and `cycle_length` as process_pulse does,
		// while the wave each rising edge ends would only slide the queue on; stops before the first
		// pulse that ends one that wouldn't. Answers how many pulses it took and how many waves slid.
		struct Passed {
			size_t pulses;
			uint64_t waves;
		};
		Passed pass(std::span<const Tape::Pulse> pulses, size_t queued, bool &was_high, float &cycle_length) noexcept;

		bool operator==(const WaveHistory &) const = default;
	} waves_;

	enum class DetectionMode : int32_t {
		FastData = 0,
		SlowData = 1,
		FastZero = 2,
		SlowZero = 3,
		Sync = 4,
	} detection_mode_ = DetectionMode::Sync;
	// The waves in the queue: every push is inspected at once, and only inspection removes waves.
	size_t waves_waiting_ = 0;
	bool previous_was_high_ = false;
	// Seconds since the last rising edge.
	float cycle_length_ = 0.0f;
};

} // namespace Storage::Tape::Oric
