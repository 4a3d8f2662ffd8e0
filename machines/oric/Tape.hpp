#pragma once

// The Oric's cassette: the tape is played as a two-level signal against the processor's clock, its level
// reaching the VIA's CB1 while the motor (PB6) runs. The same player carries the ROM's tape decoder, so
// that a fast loader can take whole bytes straight from the tape through the same cursor; playback then
// carries on from after the byte taken.

#include "storage/tape/TapePlayer.hpp"
#include "storage/tape/parsers/Oric.hpp"

namespace Oric {

class TapePlayer : public Storage::Tape::BinaryTapePlayer {
public:
	static constexpr int ClockRate = 1'000'000;

	TapePlayer() : BinaryTapePlayer(ClockRate) {}

	// The data bits of the next word recorded at that speed, or -1 once the tape has run out.
	int get_next_byte(bool use_fast_encoding) {
		auto *const serialiser = get_serialiser();
		if(!serialiser) return -1;
		return parser_.get_next_byte(*serialiser, use_fast_encoding);
	}

private:
	// Keeps its place in the recording from one byte to the next, across tape changes too.
	Storage::Tape::Oric::Parser parser_;
};

} // namespace Oric
