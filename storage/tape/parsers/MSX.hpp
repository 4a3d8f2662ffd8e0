#pragma once

#include "storage/tape/TapePlayer.hpp"

#include <cstdint>
#include <memory>

// Reads a playing tape the way the MSX BIOS's cassette routines do: a header search that waits for a
// steady tone and measures its speed, then bytes decoded at that speed. Both work on the tape player
// itself, moving it on as they listen, so the MSX's BIOS traps and media analysis share them; neither
// cares what format the tape came from.
namespace Storage::Tape::MSX {

class Parser {
public:
	// The speed of a recording, as the BIOS keeps it in two bytes of its work area, so that callers may
	// keep it anywhere between reads.
	struct FileSpeed {
		// The mean length of one cycle of the header tone, in units of 8.5875 microseconds.
		uint8_t minimum_start_bit_duration = 0;
		// Three quarters of that, from which the window that tells a 0 bit from a 1 is derived.
		uint8_t low_high_discrimination_duration = 0;
	};

	// Waits for 2222 level runs that agree to within 35 microseconds, then measures the tone's speed
	// over the next 512 level changes. Null when the motor is off or the tape ends first.
	static std::unique_ptr<FileSpeed> find_header(BinaryTapePlayer &player);

	// The next byte (0 to 255), or -1 when the motor is off, the tape ends before the byte is complete
	// or a bit cell holds more than three level changes.
	static int get_byte(const FileSpeed &speed, BinaryTapePlayer &player);
};

} // namespace Storage::Tape::MSX
