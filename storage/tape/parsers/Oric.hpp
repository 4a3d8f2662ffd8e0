#pragma once

#include "storage/tape/parsers/TapeParser.hpp"

#include <cstddef>
#include <cstdint>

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

private:
	void inspect_waves(std::span<const WaveType> waves) override;
	// Pushes the symbol, if any, that one wave makes at the fast speed.
	void decide_fast_wave(WaveType wave);
	// Removes waves from the queue, keeping count of those left.
	void drop_waves(size_t count);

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
