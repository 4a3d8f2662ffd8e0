#include "storage/tape/parsers/MSX.hpp"

#include <algorithm>
#include <limits>

using namespace Storage::Tape::MSX;

namespace {

using Player = Storage::Tape::BinaryTapePlayer;

// The BIOS counts durations in loops of its own; these are its loop lengths in seconds.
constexpr float SpeedUnit = 8.5875e-6f;        // one count of the header-tone measure
constexpr float StartBitUnit = 1.145e-5f;      // the start-bit threshold per count, doubled
constexpr float DiscriminationUnit = 1.73e-5f; // the bit window per count

// A header tone must hold steady to within this for 2222 level runs.
constexpr float ToneTolerance = 3.5e-5f;
constexpr int ToneRuns = 2222;
constexpr int SpeedChanges = 512;

float seconds_to_next_event(const Player &player) {
	return float(player.get_cycles_until_next_event()) / float(player.get_input_clock_rate());
}

// Completes pulses until the input level differs from `level` or the tape ends, and answers the time
// taken; `level` becomes the level reached.
float level_run(Player &player, bool &level) {
	float duration = 0.0f;
	while(!player.is_at_end()) {
		duration += seconds_to_next_event(player);
		player.complete_input_pulse();
		if(player.get_input() != level) break;
	}
	level = player.get_input();
	return duration;
}

// Completes pulses until `changes` more level changes have been seen; false if the tape ends first.
bool complete_changes(Player &player, int changes) {
	bool level = player.get_input();
	while(changes) {
		if(player.is_at_end()) return false;
		player.complete_input_pulse();
		if(player.get_input() != level) {
			level = player.get_input();
			--changes;
		}
	}
	return true;
}

} // namespace

std::unique_ptr<Parser::FileSpeed> Parser::find_header(BinaryTapePlayer &player) {
	if(!player.get_motor_control()) return nullptr;

	// Wait for a steady tone: a window that any run breaks restarts, without that run.
	bool level = player.get_input();
	float shortest = std::numeric_limits<float>::max(), longest = std::numeric_limits<float>::min();
	int runs = 0;
	while(!player.is_at_end() && runs < ToneRuns) {
		const float run = level_run(player, level);
		shortest = std::min(shortest, run);
		longest = std::max(longest, run);
		++runs;
		if(longest - shortest > ToneTolerance) {
			runs = 0;
			shortest = std::numeric_limits<float>::max();
			longest = std::numeric_limits<float>::min();
		}
	}
	if(player.is_at_end()) return nullptr;

	// Measure its speed: 512 level changes are 256 cycles; the pulse holding the last change counts.
	float total = 0.0f;
	int changes = 0;
	while(!player.is_at_end() && changes < SpeedChanges) {
		total += seconds_to_next_event(player);
		player.complete_input_pulse();
		if(player.get_input() != level) {
			level = player.get_input();
			++changes;
		}
	}
	if(player.is_at_end()) return nullptr;

	auto speed = std::make_unique<FileSpeed>();
	speed->minimum_start_bit_duration = uint8_t(int(total / 256.0f / SpeedUnit));
	speed->low_high_discrimination_duration = uint8_t((speed->minimum_start_bit_duration * 3) >> 2);
	return speed;
}

int Parser::get_byte(const FileSpeed &speed, BinaryTapePlayer &player) {
	if(!player.get_motor_control()) return -1;

	// The start bit: two long runs in a row, long being half the BIOS's measure or more.
	const float threshold = float(speed.minimum_start_bit_duration) * StartBitUnit * 0.5f;
	bool level = player.get_input();
	int history = 0;
	while((history & 3) != 3) {
		if(player.is_at_end()) return -1;
		history = (history << 1) | (level_run(player, level) >= threshold);
	}

	// Each data bit: count the level changes in a window of about three quarters of a bit cell, which
	// holds one for a 0 (a 2400 Hz cycle at the standard speed) and two for a 1 (two 4800 Hz cycles).
	const auto window = Cycles::IntType(float(speed.low_high_discrimination_duration) * DiscriminationUnit *
	                                        float(player.get_input_clock_rate()) +
	                                    0.5f);
	int result = 0;
	for(int bit = 0; bit < 8; bit++) {
		int changes = 0;
		for(Cycles::IntType remaining = window; remaining > 0;) {
			if(player.is_at_end()) return -1;
			// An event due now is processed by a run of no cycles, so each step moves time or the tape on.
			const auto step = std::min(remaining, player.get_cycles_until_next_event());
			player.run_for(Cycles(step));
			remaining -= step;
			if(player.get_input() != level) {
				level = player.get_input();
				++changes;
			}
		}
		if(changes > 3) return -1;

		result = (result >> 1) | ((changes >= 2) ? 0x80 : 0);

		// Then run to the end of the cell: its last level change.
		if(!complete_changes(player, (changes & 1) ? 1 : 2)) return -1;
		level = player.get_input();
	}
	return result;
}
