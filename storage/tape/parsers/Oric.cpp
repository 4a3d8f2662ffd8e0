#include "storage/tape/parsers/Oric.hpp"

#include <algorithm>
#include <array>

using namespace Storage::Tape::Oric;

namespace {

// Cycle lengths, in seconds, between the three kinds of wave.
constexpr float ShortLimit = 0.000512f;
constexpr float MediumLimit = 0.000728f;
constexpr float LongLimit = 0.001456f;

constexpr WaveType S = WaveType::Short, M = WaveType::Medium, L = WaveType::Long;

// 0x16 at the slow speed (eight short cycles a 1, four long a 0): 0 0 1 1 0 1 0 0 0 1; matched
// over its first 52 cycles.
constexpr std::array<WaveType, 56> SlowSync = {
    L, L, L, L, L, L, L, L,                         // 0 0
    S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, // 1 1
    L, L, L, L,                                     // 0
    S, S, S, S, S, S, S, S,                         // 1
    L, L, L, L, L, L, L, L, L, L, L, L,             // 0 0 0
    S, S, S, S, S, S, S, S,                         // 1 (parity)
};
constexpr size_t SlowSyncLength = 52;

// 0x16 at the fast speed, one cycle a bit: start bit, data, parity.
constexpr std::array<WaveType, 10> FastSync = {M, M, S, S, M, S, M, M, M, S};

template <size_t size> size_t agreeing(std::span<const WaveType> waves, const std::array<WaveType, size> &pattern) {
	const size_t limit = std::min(waves.size(), size);
	size_t count = 0;
	while(count < limit && waves[count] == pattern[count])
		++count;
	return count;
}

} // namespace

void Parser::process_pulse(const Tape::Pulse &pulse) {
	const bool is_high = pulse.type == Tape::Pulse::High;
	if(is_high && !previous_was_high_) {
		const WaveType wave = cycle_length_ < ShortLimit    ? WaveType::Short
		                      : cycle_length_ < MediumLimit ? WaveType::Medium
		                      : cycle_length_ < LongLimit   ? WaveType::Long
		                                                    : WaveType::Unrecognised;
		cycle_length_ = 0.0f;
		if(!waves_waiting_ &&
		   (detection_mode_ == DetectionMode::FastData || detection_mode_ == DetectionMode::FastZero)) {
			// At the fast speed every wave is a bit, or nothing, by itself: with none waiting it is decided
			// here, as it would be were it queued and inspected alone.
			decide_fast_wave(wave);
		} else {
			push_wave(wave);
		}
	}
	previous_was_high_ = is_high;
	cycle_length_ += pulse.length.as_float();
}

void Parser::decide_fast_wave(WaveType wave) {
	// A medium cycle is a 0; a short one a 1, except while waiting for a start bit (a 0).
	if(wave == S && detection_mode_ == DetectionMode::FastData) push_symbol(SymbolType::One);
	if(wave == M) push_symbol(SymbolType::Zero);
}

void Parser::drop_waves(size_t count) {
	remove_waves(count);
	waves_waiting_ -= std::min(count, waves_waiting_);
}

void Parser::inspect_waves(std::span<const WaveType> waves) {
	const auto all = [&](size_t count, WaveType type) {
		return waves.size() >= count && std::all_of(waves.begin(), waves.begin() + std::ptrdiff_t(count),
		                                            [type](WaveType wave) { return wave == type; });
	};

	waves_waiting_ = waves.size();
	switch(detection_mode_) {
	case DetectionMode::FastData:
	case DetectionMode::FastZero:
		if(waves.empty()) return;
		decide_fast_wave(waves[0]);
		drop_waves(1);
		return;

	case DetectionMode::SlowZero:
		if(waves.size() < 4) return;
		if(all(4, L)) {
			push_symbol(SymbolType::Zero);
			drop_waves(4);
		} else {
			drop_waves(1);
		}
		return;

	case DetectionMode::SlowData:
		if(all(4, L)) {
			push_symbol(SymbolType::Zero);
			drop_waves(4);
		} else if(all(8, S)) {
			push_symbol(SymbolType::One);
			drop_waves(8);
		} else if(waves.size() >= 16) {
			drop_waves(1);
		}
		return;

	case DetectionMode::Sync: {
		const size_t slow = agreeing(waves, SlowSync);
		const size_t fast = agreeing(waves, FastSync);
		if(slow == SlowSyncLength) {
			push_symbol(SymbolType::FoundSlow);
			drop_waves(SlowSyncLength);
		} else if(fast == FastSync.size()) {
			push_symbol(SymbolType::FoundFast);
			drop_waves(FastSync.size());
		} else if(slow != waves.size() && fast != waves.size()) {
			// Neither pattern can still be starting here.
			drop_waves(std::max(size_t(1), std::min(slow, fast)));
		}
		return;
	}
	}
}

bool Parser::sync_and_get_encoding_speed(TapeSerialiser &serialiser) {
	detection_mode_ = DetectionMode::Sync;
	while(!is_at_end(serialiser)) {
		const SymbolType symbol = get_next_symbol(serialiser);
		if(symbol == SymbolType::FoundFast) return true;
		if(symbol == SymbolType::FoundSlow) return false;
	}
	return false;
}

int Parser::get_next_byte(TapeSerialiser &serialiser, bool use_fast_encoding) {
	detection_mode_ = use_fast_encoding ? DetectionMode::FastZero : DetectionMode::SlowZero;
	cycle_length_ = 0.0f;

	// The start bit, then the data, parity and first stop bit.
	constexpr int WordBits = 11;
	int bit_count = 0;
	int value = 0;
	while(!serialiser.is_at_end() && bit_count < WordBits) {
		const SymbolType symbol = get_next_symbol(serialiser);
		if(!bit_count) {
			if(symbol != SymbolType::Zero) continue;
			detection_mode_ = use_fast_encoding ? DetectionMode::FastData : DetectionMode::SlowData;
		}
		value |= (symbol == SymbolType::One ? 1 : 0) << bit_count;
		++bit_count;
	}
	if(serialiser.is_at_end()) return -1;
	return (value >> 1) & 0xff;
}
