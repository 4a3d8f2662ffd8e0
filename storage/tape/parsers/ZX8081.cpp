#include "storage/tape/parsers/ZX8081.hpp"

#include <algorithm>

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
		if(holds_gap_run_) {
			make_symbol(SymbolType::Unrecognised);
			return;
		}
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

void Parser::make_symbol(SymbolType symbol) {
	push_symbol(symbol);
	symbol_made_ = true;
}

void Parser::inspect_waves(std::span<const WaveType> waves) {
	holds_gap_run_ = false;
	if(waves.empty()) return;

	if(waves[0] == WaveType::Unrecognised) {
		make_symbol(SymbolType::Unrecognised);
		remove_waves(1);
		return;
	}
	if(waves[0] == WaveType::LongGap) {
		make_symbol(SymbolType::FileGap);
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
		make_symbol(pulses == 3 ? SymbolType::Zero : SymbolType::One);
		// A closing Gap belongs to this bit; a LongGap or Unrecognised wave is the start of the next
		// symbol.
		remove_waves(end + (waves[end] == WaveType::Gap ? 1 : 0));
		return;
	}

	make_symbol(SymbolType::Unrecognised);
	remove_waves(1);
	holds_gap_run_ = waves.size() == 4 &&
	                 std::all_of(waves.begin(), waves.end(), [](WaveType wave) { return wave == WaveType::Gap; });
}

template <typename TakeT> bool Parser::read_held_symbols(TapeSerialiser &serialiser, TakeT &&take) {
	bool any = false;
	auto held = serialiser.held_pulses();
	size_t used = 0;
	while(used < held.size()) {
		symbol_made_ = false;
		process_pulse(held[used++]);
		if(!symbol_made_) continue;

		serialiser.take_held_pulses(used);
		any = true;
		if(!take(get_next_symbol(serialiser))) return true;
		held = serialiser.held_pulses();
		used = 0;
	}
	serialiser.take_held_pulses(used);
	return any;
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

	const auto passed_over = [](SymbolType symbol) {
		return symbol == SymbolType::FileGap || symbol == SymbolType::Unrecognised;
	};
	SymbolType symbol = get_next_symbol(serialiser);
	while(passed_over(symbol) && !is_at_end(serialiser)) {
		// No symbol waits now, so what comes before the first bit is passed over in place.
		const bool read_any = read_held_symbols(serialiser, [&](SymbolType next) {
			symbol = next;
			return passed_over(next);
		});
		if(!read_any) symbol = get_next_symbol(serialiser);
	}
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

std::optional<Storage::Data::ZX8081::File> Parser::find_next_file(TapeSerialiser &serialiser) {
	while(!serialiser.is_at_end()) {
		// A read that doesn't begin with a file gap ends at its first symbol: those are passed over in
		// place, many to a batch of pulses, and the gap that begins a file is handed back to the read.
		bool found_gap = get_next_symbol(serialiser) == SymbolType::FileGap;
		if(!found_gap) {
			read_held_symbols(serialiser, [&](SymbolType symbol) {
				found_gap = symbol == SymbolType::FileGap;
				return !found_gap;
			});
			if(!found_gap) continue;
		}
		push_symbol(SymbolType::FileGap);
		if(auto file = get_next_file(serialiser)) return file;
	}
	return std::nullopt;
}
