#include "storage/tape/parsers/ZX8081.hpp"

using namespace Storage::Tape::ZX8081;

void Parser::process_pulse(const Tape::Pulse &pulse) {
	const bool is_high = pulse.type == Tape::Pulse::High;
	const bool is_rising_edge = is_high && !previous_level_is_high_;
	previous_level_is_high_ = is_high;

	if(!is_rising_edge) {
		time_since_rising_edge_ += pulse.length;
		return;
	}

	// The ROM's pulses repeat every 300us; a bit's trailing gap makes about 1.3ms more, and anything
	// longer is a break between files.
	const float t = time_since_rising_edge_.as_float();
	time_since_rising_edge_ = pulse.length;
	if(t > 1.625e-3f) {
		push_wave(WaveType::LongGap);
	} else if(t > 375e-6f) {
		push_wave(WaveType::Gap);
	} else if(t >= 225e-6f) {
		push_wave(WaveType::Pulse);
	} else {
		push_wave(WaveType::Unrecognised);
	}
}

void Parser::mark_end() {
	// Closes a file that runs to the very end of the tape.
	push_wave(WaveType::LongGap);
}

void Parser::inspect_waves(std::span<const WaveType> waves) {
	if(waves.empty()) return;

	if(waves[0] == WaveType::Unrecognised) {
		push_symbol(SymbolType::Unrecognised);
		remove_waves(1);
		return;
	}
	if(waves[0] == WaveType::LongGap) {
		push_symbol(SymbolType::FileGap);
		remove_waves(1);
		return;
	}

	if(waves.size() < 4) return;

	// A bit is a run of Pulse waves, possibly after the previous bit's Gap, up to the next non-Pulse.
	// Waves never change once queued and the run's start only moves forward, so the part of the run
	// already seen to be Pulses isn't looked at again: a long unbroken burst costs a step per wave, not
	// a rescan of the whole burst per wave.
	const uint64_t removed = removed_waves();
	const size_t start = waves[0] == WaveType::Gap ? 1 : 0;
	size_t end = pulses_seen_to_ > removed + start ? size_t(pulses_seen_to_ - removed) : start;
	while(end < waves.size() && waves[end] == WaveType::Pulse)
		++end;
	pulses_seen_to_ = removed + end;
	if(end == waves.size()) return;

	const size_t pulses = end - start;
	if(pulses == 3 || pulses == 8) {
		push_symbol(pulses == 3 ? SymbolType::Zero : SymbolType::One);
		// A closing Gap belongs to this bit; a LongGap or Unrecognised wave is the start of the next
		// symbol.
		remove_waves(end + (waves[end] == WaveType::Gap ? 1 : 0));
		return;
	}

	push_symbol(SymbolType::Unrecognised);
	remove_waves(1);
}

int Parser::get_next_byte(TapeSerialiser &serialiser) { return read_byte(serialiser, true); }

int Parser::read_byte(TapeSerialiser &serialiser, bool skip_leading_symbols) {
	int bits = 0;
	int result = 0;
	while(bits < 8) {
		if(is_at_end(serialiser)) return -1;
		const SymbolType symbol = get_next_symbol(serialiser);
		if(symbol != SymbolType::One && symbol != SymbolType::Zero) {
			if(!bits && skip_leading_symbols) continue;
			push_symbol(symbol);
			return -1;
		}
		result = (result << 1) | (symbol == SymbolType::One ? 1 : 0);
		++bits;
	}
	return result;
}

std::optional<std::vector<uint8_t>> Parser::get_next_file_data(TapeSerialiser &serialiser) {
	if(is_at_end(serialiser)) return std::nullopt;
	if(get_next_symbol(serialiser) != SymbolType::FileGap) return std::nullopt;

	SymbolType symbol;
	do {
		symbol = get_next_symbol(serialiser);
	} while((symbol == SymbolType::FileGap || symbol == SymbolType::Unrecognised) && !is_at_end(serialiser));
	if(is_at_end(serialiser)) return std::nullopt;
	push_symbol(symbol);

	// Unlike a loader asking for its next byte, a file ends at a gap even on a byte boundary;
	// otherwise the files of a tape would run together into one.
	std::vector<uint8_t> result;
	while(!is_at_end(serialiser)) {
		const int byte = read_byte(serialiser, false);
		if(byte < 0) break;
		result.push_back(uint8_t(byte));
	}
	return result;
}

std::optional<Storage::Data::ZX8081::File> Parser::get_next_file(TapeSerialiser &serialiser) {
	const auto data = get_next_file_data(serialiser);
	if(!data) return std::nullopt;
	return Storage::Data::ZX8081::file_from_data(*data);
}
