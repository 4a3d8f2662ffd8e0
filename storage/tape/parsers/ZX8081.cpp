#include "storage/tape/parsers/ZX8081.hpp"

#include "storage/tape/formats/ZX80O81P.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace Storage::Tape::ZX8081 {

void Parser::process_pulse(const Tape::Pulse &pulse) {
	if(recogniser_.take_pulse(pulse)) push_symbol(recogniser_.symbol);
}

void Parser::mark_end() {
	if(recogniser_.mark_end()) push_symbol(recogniser_.symbol);
}

bool Parser::Recogniser::take_pulse(const Tape::Pulse &pulse) {
	const bool is_high = pulse.type == Tape::Pulse::High;
	const bool is_rising_edge = is_high && !previous_level_is_high;
	previous_level_is_high = is_high;

	if(!is_rising_edge) {
		extend(time_since_rising_edge, pulse.length);
		return false;
	}

	const WaveType wave = wave_for(time_since_rising_edge);
	time_since_rising_edge = pulse.length;
	made_ = false;
	if(wave == WaveType::Gap && holds_gap_run) {
		make_symbol(SymbolType::Unrecognised);
	} else {
		push_wave(wave);
	}
	return made_;
}

size_t Parser::Recogniser::take_pulses_to_symbol(std::span<const Tape::Pulse> pulses, bool &made) {
	size_t used = 0;
	made = false;
	while(used < pulses.size() && !made)
		made = take_pulse(pulses[used++]);
	return used;
}

Parser::Recogniser::Thresholds Parser::Recogniser::thresholds_for(uint32_t clock_rate) {
	// The ROM's pulses repeat every 300us; a bit's trailing gap makes about 1.3ms more, and anything
	// longer is a break between files. The limits hold for a time read in seconds to single precision,
	// length and clock each rounded and then divided; in one clock that reading never falls as the
	// length grows, so each kind starts at a least length, found once per clock by halving the range.
	const float rate = float(clock_rate);
	const auto least = [rate](auto reaches) {
		uint64_t low = 0, high = uint64_t(1) << 32;
		while(low < high) {
			const uint64_t middle = (low + high) / 2;
			if(reaches(float(uint32_t(middle)) / rate)) {
				high = middle;
			} else {
				low = middle + 1;
			}
		}
		return low;
	};
	Thresholds thresholds;
	thresholds.clock_rate = clock_rate;
	thresholds.long_gap = least([](float t) { return t > 1.625e-3f; });
	thresholds.gap = least([](float t) { return t > 375e-6f; });
	thresholds.pulse = least([](float t) { return t >= 225e-6f; });
	assert(thresholds.pulse <= thresholds.gap && thresholds.gap <= thresholds.long_gap);
	return thresholds;
}

bool Parser::Recogniser::mark_end() {
	// Closes a file that runs to the very end of the tape.
	made_ = false;
	push_wave(WaveType::LongGap);
	return made_;
}

void Parser::Recogniser::push_wave(WaveType wave) {
	queue_.push(wave);
	lone_tail_ = is_lone(wave) ? lone_tail_ + 1 : 0;
	inspect_waves();
}

void Parser::Recogniser::inspect_waves() {
	// Looks at the queue from its oldest wave: when a prefix forms a symbol, makes it and removes the
	// waves used; when the queue doesn't yet decide, leaves everything as it is.
	holds_gap_run = false;
	const auto waves = queued_waves();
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
	const uint64_t removed = queue_.removed();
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
	const bool all_gaps = waves.size() == 4 &&
	                      std::all_of(waves.begin(), waves.end(), [](WaveType wave) { return wave == WaveType::Gap; });
	remove_waves(1);
	holds_gap_run = all_gaps;
}

template <typename TakeT>
bool Parser::read_held_symbols(TapeSerialiser &serialiser, bool past_file_gaps, bool past_bits, TakeT &&take) {
	bool any = false;
	// When the held pulses run out, the serialiser is made to hold the next batch (or, should it hold
	// none, the next pulse is taken alone) and the read goes on: as a reader would have gone on with
	// `get_next_symbol`, which is what it is then standing in for until it makes a symbol. Should the
	// tape end first, that call's answer at the end is the one handed over.
	Tape::Pulse alone;
	bool standing_in = false;
	while(true) {
		auto held = serialiser.held_pulses();
		bool is_alone = false;
		if(held.empty()) {
			if(serialiser.is_at_end()) {
				if(standing_in) take(get_next_symbol(serialiser));
				return any || standing_in;
			}
			standing_in = true;
			if(serialiser.hold_next_batch()) {
				held = serialiser.held_pulses();
			} else {
				alone = serialiser.get_next_pulse();
				held = {&alone, 1};
				is_alone = true;
			}
		}

		size_t used = 0;
		bool made = false;
		while(used < held.size() && !made) {
			if(recogniser_.holds_gap_run) {
				const auto [passed, made_any] = recogniser_.pass_gap_run(held, used);
				used = passed;
				any |= made_any;
				standing_in &= !made_any;
				if(used == held.size()) break;
			}
			if(recogniser_.holds_lone_waves()) {
				// The last of the symbols passed over is handed over as a reader of one symbol at a time
				// would have had it last.
				const auto [passed, made_last] = recogniser_.pass_lone_waves(held, used, past_file_gaps);
				used = passed;
				if(made_last) {
					any = true;
					standing_in = false;
					push_symbol(*made_last);
					take(get_next_symbol(serialiser));
				}
				if(used == held.size()) break;
			}
			if(past_bits && recogniser_.holds_short_waves()) {
				const auto [passed, made_any] = recogniser_.pass_short_waves(held, used);
				used = passed;
				if(made_any) {
					any = true;
					standing_in = false;
					push_symbol(recogniser_.symbol);
					take(get_next_symbol(serialiser));
				}
				if(used == held.size()) break;
			}
			used += recogniser_.take_pulses_to_symbol(held.subspan(used), made);
		}
		if(!is_alone) serialiser.take_held_pulses(used);
		if(!made) continue;
		push_symbol(recogniser_.symbol);
		any = true;
		standing_in = false;
		if(!take(get_next_symbol(serialiser))) return true;
	}
}

template <typename PassT>
size_t Parser::Recogniser::pass_waves(std::span<const Tape::Pulse> pulses, size_t used, PassT &&passes) {
	// The pulses of a wave are summed as lengths in the clock the wave began in, and whether every one
	// was counted in that clock, and the sum fits, is asked once, at the wave's end; if not, the sum is
	// made again as `take_pulse` makes it. The loop walks pointers and copies each pulse once, which
	// keeps few the checks an instrumented build makes per comparison and per access.
	bool level_is_high = previous_level_is_high;
	Time began = time_since_rising_edge;
	uint64_t sum = began.length;
	uint32_t other_clocks = 0;
	const Tape::Pulse *const first = pulses.data() + used, *const end = pulses.data() + pulses.size();
	const Tape::Pulse *next = first, *summed_from = first;
	const auto summed_again = [&] {
		Time since = began;
		for(const Tape::Pulse *pulse = summed_from; pulse != next; ++pulse)
			extend(since, pulse->length);
		return since;
	};
	const auto since_rising_edge = [&]() __attribute__((always_inline)) {
		return other_clocks | (sum >> 32) ? summed_again() : Time(uint32_t(sum), began.clock_rate);
	};
	while(next != end) {
		const Tape::Pulse pulse = *next;
		const bool is_high = pulse.type == Tape::Pulse::High;
		if(is_high && !level_is_high) {
			if(!passes(wave_for(since_rising_edge()))) break;
			began = pulse.length;
			sum = began.length;
			other_clocks = 0;
			summed_from = next + 1;
		} else {
			sum += pulse.length.length;
			other_clocks |= pulse.length.clock_rate ^ began.clock_rate;
		}
		level_is_high = is_high;
		++next;
	}
	previous_level_is_high = level_is_high;
	time_since_rising_edge = since_rising_edge();
	return used + size_t(next - first);
}

std::pair<size_t, std::optional<SymbolType>> Parser::Recogniser::pass_lone_waves(std::span<const Tape::Pulse> pulses,
                                                                                 size_t used, bool file_gaps) {
	// Noise, and long tones or silences, are all Unrecognised and LongGap waves: the length of such a
	// recording passes through here. The waves that arrive are gathered and queued at the end; until
	// then the oldest wave, the one whose symbol each arrival makes, is read from what was queued and
	// then from what arrived.
	const auto queued = queue_.waves();
	Arrivals arrived;
	arrived.room = queued.size() < Arrivals::Window ? ~size_t(0) : Arrivals::Window;
	const auto oldest = [&](size_t arrival) {
		return arrival < queued.size() ? queued[arrival] : arrived.wave(arrival - queued.size());
	};

	// Taken a few pulses at a time where that is simple, and a wave at a time from where it isn't until
	// it is again. Unless file gaps pass, a LongGap anywhere stops the steps: one that is to become the
	// oldest keeps them out.
	bool steps = file_gaps ||
	             std::none_of(queued.begin(), queued.end(), [](WaveType wave) { return wave == WaveType::LongGap; });
	while(true) {
		if(steps) used = pass_steps<false>(pulses, used, file_gaps, arrived);
		if(used == pulses.size()) break;

		bool passed = false;
		used = pass_waves(pulses, used, [&](WaveType wave) {
			// The wave arrives behind those queued and then the oldest makes its symbol: with nothing
			// queued, that is the wave itself. The steps are tried again at the next rising edge.
			if(passed || arrived.count == arrived.room || !is_lone(wave)) return false;
			if(!file_gaps && (queued.empty() ? wave : oldest(arrived.count)) == WaveType::LongGap) return false;
			const uint64_t is_long = wave == WaveType::LongGap ? 1 : 0;
			steps &= file_gaps || !is_long;
			arrived.longs = (arrived.longs << 1) | is_long;
			++arrived.count;
			passed = true;
			return true;
		});
		if(!passed) break;
	}
	const size_t count = arrived.count;
	if(!count) return {used, std::nullopt};

	const SymbolType symbol = oldest(count - 1) == WaveType::LongGap ? SymbolType::FileGap : SymbolType::Unrecognised;
	queue_.push_and_remove(count, [&](size_t arrival) { return arrived.wave(arrival); });
	return {used, symbol};
}

template <bool Gaps>
size_t Parser::Recogniser::pass_steps(std::span<const Tape::Pulse> pulses, size_t used, bool long_gaps,
                                      Arrivals &arrived) {
	// Pulses are taken in steps of a few. Within a step, each pulse's part is worked out by arithmetic
	// alone: whether it is a rising edge, the wave that edge ends and what kind that is, and every test
	// that the step may be taken this way at all, folded into one word that is looked at once. A step
	// that fails any test is left, untouched, to be taken pulse by pulse. That keeps few the
	// comparisons an instrumented build traces per pulse along the tones and noise that make up most of
	// a long recording that is no ZX80 or ZX81 program, and along the Gaps that are all of another
	// machine's recording.
	const Tape::Pulse *next = pulses.data() + used, *const end = pulses.data() + pulses.size();
	const uint64_t long_gaps_fail = long_gaps ? 0 : ~uint64_t(0);
	static_assert(int(WaveType::Unrecognised) - 1 == int(WaveType::LongGap), "a LongGap is an Unrecognised less one");
	static_assert(Tape::Pulse::High == 0 && Tape::Pulse::Low == 1 && Tape::Pulse::Zero == 2,
	              "a High is the one type that wraps when one less");
	static_assert(sizeof(Tape::Pulse) == 12 && offsetof(Tape::Pulse, type) == 0 &&
	                  offsetof(Tape::Pulse, length) + offsetof(Time, length) == 4 &&
	                  offsetof(Tape::Pulse, length) + offsetof(Time, clock_rate) == 8,
	              "a pulse is read as three words: its type, length and clock");

	const auto step = [&]<size_t... Index>(std::index_sequence<Index...>) __attribute__((always_inline)) {
		// Every pulse must be counted in the clock of the wave begun, whose thresholds are those held,
		// and every wave's sum must fit a length in that clock: then it is what `extend` makes.
		if(time_since_rising_edge.clock_rate != thresholds_.clock_rate)
			thresholds_ = thresholds_for(time_since_rising_edge.clock_rate);
		const uint64_t long_gap = thresholds_.long_gap, shortest_gap = thresholds_.gap,
		               shortest_pulse = thresholds_.pulse;
		const uint32_t clock = thresholds_.clock_rate;
		uint64_t sum = time_since_rising_edge.length, level = previous_level_is_high ? 1 : 0;
		uint64_t failed = 0, longs = arrived.longs, any_long = 0, waves = 0;
		const auto take = [&](uint32_t type, uint32_t length, uint32_t clock_rate) __attribute__((always_inline)) {
			failed |= (type >> 2) | (clock_rate ^ clock);
			const uint64_t high = (type - 1) >> 31;
			const uint64_t rise = high & (level ^ 1);
			level = high;
			// A wave is lone when at least a LongGap or short of a Pulse, and a Gap when at least a Gap
			// and short of a LongGap: a difference's top bit is set exactly when the length falls short.
			const uint64_t is_long = ((sum - long_gap) >> 63) ^ 1;
			if constexpr(Gaps) {
				const uint64_t reaches_gap = ((sum - shortest_gap) >> 63) ^ 1;
				failed |= rise & ((reaches_gap & (is_long ^ 1)) ^ 1);
			} else {
				const uint64_t is_short = (sum - shortest_pulse) >> 63;
				failed |= rise & ((is_long | is_short) ^ 1);
				longs = (longs << rise) | (rise & is_long);
				any_long |= rise & is_long;
			}
			waves += rise;
			sum = (sum & (rise - 1)) + length;
			failed |= sum >> 32;
		};
		// The step's pulses are copied out at once as plain words, and then each is read from the copy.
		uint32_t words[3 * sizeof...(Index)];
		std::memcpy(words, next, sizeof(words));
		(take(words[3 * Index], words[3 * Index + 1], words[3 * Index + 2]), ...);
		failed |= any_long & long_gaps_fail;
		if(failed) return false;

		arrived.longs = longs;
		arrived.count += waves;
		previous_level_is_high = level;
		time_since_rising_edge = Time(uint32_t(sum), clock);
		next += sizeof...(Index);
		return true;
	};
	// A rising edge needs a pulse that isn't high before it, so a step of n pulses ends at most
	// (n + 1) / 2 waves.
	while(end - next >= 32 && arrived.room - arrived.count >= 16 && step(std::make_index_sequence<32>()))
		;
	while(end - next >= 4 && arrived.room - arrived.count >= 2 && step(std::make_index_sequence<4>()))
		;
	while(end - next >= 1 && arrived.room - arrived.count >= 1 && step(std::make_index_sequence<1>()))
		;
	return size_t(next - pulses.data());
}

bool Parser::Recogniser::holds_short_waves() const {
	const auto waves = queued_waves();
	return waves.size() <= 16 &&
	       std::none_of(waves.begin(), waves.end(), [](WaveType wave) { return wave == WaveType::LongGap; });
}

std::pair<size_t, bool> Parser::Recogniser::pass_short_waves(std::span<const Tape::Pulse> pulses, size_t used) {
	// Noise of short waves, Pulses, Gaps and Unrecognised ones mixed, makes a symbol at almost every
	// rising edge: a reader looking only for the gap before a file needs none of them handed over.
	// Such noise keeps the queue short, so along it the queue is held in one word, two bits a wave and
	// the oldest lowest, and each wave is queued and inspected exactly as `push_wave` does it, by shifts
	// and masks: with Pulse 0, a run of Pulses is a run of clear bit pairs.
	static_assert(int(WaveType::Pulse) == 0 && int(WaveType::Gap) == 1 && int(WaveType::Unrecognised) == 3,
	              "Pulses are the clear pairs, and a Gap-led queue's run of Pulses begins at its first wave");
	constexpr uint32_t Capacity = 32;
	constexpr uint64_t LowBits = 0x5555'5555'5555'5555;
	// Four Gaps, all that is queued when a run of Gaps begins.
	constexpr uint64_t FourGaps = 0x55;

	const auto queued = queued_waves();
	assert(queued.size() <= Capacity);
	uint64_t waves = 0;
	for(size_t c = 0; c < queued.size(); c++)
		waves |= uint64_t(queued[c]) << (2 * c);
	uint32_t count = uint32_t(queued.size());
	uint64_t removed = 0, gap_run = holds_gap_run ? 1 : 0, made = 0, last = uint64_t(symbol);
	// Each wave's part is worked out by arithmetic, as in `inspect_waves` but with every outcome
	// computed and the one that applies selected by masks: an instrumented build then traces two
	// comparisons per wave rather than one per rule.
	const auto take_wave = [&](WaveType wave) __attribute__((always_inline)) {
		const uint64_t kind = uint64_t(wave);
		const uint64_t is_long_gap = (kind >> 1) & ~kind & 1, is_gap = kind & ~(kind >> 1) & 1;
		// Along a run of Gaps, a Gap makes an Unrecognised symbol and is not queued; any other wave is,
		// unless the queue is full.
		const uint64_t along_gap_run = is_gap & gap_run;
		if(is_long_gap | ((count / Capacity) & (along_gap_run ^ 1))) return false;
		const uint64_t pushes = along_gap_run ^ 1;
		waves |= (kind & (0 - pushes)) << ((2 * count) & 63);
		count += uint32_t(pushes);

		// A leading Unrecognised wave is a symbol by itself. Otherwise four waves or more decide when a
		// run of Pulses, after a leading Gap if there is one, ends within them: a bit if 3 or 8 Pulses,
		// taking a closing Gap with it, and else an Unrecognised symbol, one wave going.
		const uint64_t front = waves & 3;
		const uint64_t unrecognised_front = (front >> 1) & front & 1;
		const uint64_t run = waves >> (2 * (front & 1));
		const uint64_t ends = (run | (run >> 1)) & LowBits;
		const uint64_t has_end = (0 - ends) >> 63, four = ((uint64_t(count) - 4) >> 63) ^ 1;
		const uint64_t pulse_count = uint64_t(__builtin_ctzll(ends | (uint64_t(1) << 63))) / 2;
		const uint64_t is_bit = (0x108 >> pulse_count) & 1 & (unrecognised_front ^ 1);
		const uint64_t end = (front & 1) + pulse_count, after_run = (waves >> ((2 * end) & 63)) & 3;
		const uint64_t closing_gap = after_run & ~(after_run >> 1) & 1;
		const uint64_t decides = (unrecognised_front | (four & has_end)) & pushes;
		// Halved, with its low bit kept, a difference from four Gaps is nonzero exactly when it was, and
		// short of the top bit that tells whether it is.
		const uint64_t from_four_gaps = (waves ^ FourGaps) | (count ^ 4);
		const uint64_t four_gaps = ((0 - ((from_four_gaps >> 1) | (from_four_gaps & 1))) >> 63) ^ 1;
		const uint64_t begins_gap_run = four_gaps & decides & (is_bit ^ 1);

		const uint64_t made_now = decides | along_gap_run, keeps_last = made_now - 1;
		const uint64_t removes = decides * (is_bit * (end + closing_gap) + (is_bit ^ 1));
		// One is 0 and Zero 1: an 8-Pulse run is the One.
		const uint64_t symbol_made =
		    is_bit * (1 - (pulse_count >> 3)) + (is_bit ^ 1) * uint64_t(SymbolType::Unrecognised);
		last = (last & keeps_last) | (symbol_made & ~keeps_last);
		made |= made_now;
		gap_run = (gap_run & along_gap_run) | begins_gap_run;
		waves >>= (2 * removes) & 63;
		count -= uint32_t(removes);
		removed += removes;
		return true;
	};
	used = pass_waves(pulses, used, take_wave);

	queue_.replace(count, removed, [&](size_t wave) { return WaveType((waves >> (2 * wave)) & 3); });
	// The newest waves that are Unrecognised ones, the only lone ones here.
	const uint64_t unrecognised = waves & (waves >> 1) & LowBits;
	lone_tail_ = 0;
	while(lone_tail_ < count && (unrecognised >> (2 * (count - 1 - lone_tail_))) & 1)
		++lone_tail_;
	// The run of Pulses is looked at afresh by the next inspection.
	pulses_seen_to_ = queue_.removed();
	holds_gap_run = gap_run != 0;
	if(made) symbol = SymbolType(last);
	return {used, made != 0};
}

std::pair<size_t, bool> Parser::Recogniser::pass_gap_run(std::span<const Tape::Pulse> pulses, size_t used) {
	// A Spectrum's recording, pilot and bits alike, is all Gap waves to these thresholds: its whole
	// length passes through here. Taken a few pulses at a time where that is simple, and a wave at a
	// time from where it isn't until it is again.
	bool made = false;
	while(true) {
		Arrivals gaps;
		gaps.room = ~size_t(0);
		used = pass_steps<true>(pulses, used, false, gaps);
		made |= gaps.count != 0;
		if(used == pulses.size()) break;

		bool passed = false;
		used = pass_waves(pulses, used, [&](WaveType wave) {
			if(passed || wave != WaveType::Gap) return false;
			passed = true;
			return true;
		});
		if(!passed) break;
		made = true;
	}
	return {used, made};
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
		const bool read_any = read_held_symbols(serialiser, true, false, [&](SymbolType next) {
			symbol = next;
			return passed_over(next);
		});
		if(!read_any) symbol = get_next_symbol(serialiser);
	}
	if(is_at_end(serialiser)) return std::nullopt;
	push_symbol(symbol);

	// Unlike a loader asking for its next byte, a file ends at a gap even on a byte boundary;
	// otherwise the files of a tape would run together into one. A partial byte at the end is dropped.
	ByteAssembly file;
	bool ended = false;
	const auto take = [&](SymbolType next) {
		if(next != SymbolType::One && next != SymbolType::Zero) {
			push_symbol(next);
			ended = true;
			return;
		}
		file.push_bit(next == SymbolType::One);
	};
	take(get_next_symbol(serialiser));

	// Symbols are read from held pulses in place. Whether the tape has ended is asked before each
	// symbol is begun, as a loop of get_next_symbol calls would; when the held pulses run out in the
	// middle of a symbol, the read goes on without asking again.
	bool mid_symbol = false;
	while(!ended) {
		if(!mid_symbol && is_at_end(serialiser)) break;
		if(mid_symbol && pass_recorded_bytes(serialiser, file)) continue;

		const auto held = serialiser.held_pulses();
		if(held.empty()) {
			take(get_next_symbol(serialiser));
			mid_symbol = false;
			continue;
		}
		// The tape can't end within the pulses held, so bit follows bit here until the held pulses run
		// out, the last of them ends a symbol, or a symbol that is no bit ends the file. Each bit is
		// handed over as `get_next_symbol` would, which leaves the last as the symbol most recently read.
		size_t used = 0;
		bool made = false, read_bit = false;
		SymbolType last = SymbolType::Unrecognised;
		while(true) {
			used += recogniser_.take_pulses_to_symbol(held.subspan(used), made);
			if(!made) break;
			last = recogniser_.symbol;
			if(last != SymbolType::One && last != SymbolType::Zero) break;
			file.push_bit(last == SymbolType::One);
			read_bit = true;
			if(used == held.size()) break;
		}
		serialiser.take_held_pulses(used);
		mid_symbol = !made;
		if(made && last != SymbolType::One && last != SymbolType::Zero) {
			push_symbol(last);
			ended = true;
		} else if(read_bit) {
			push_symbol(last);
			get_next_symbol(serialiser);
		}
	}
	return std::move(file.bytes);
}

void Parser::ByteAssembly::push_bit(bool bit) {
	value = (value << 1) | (bit ? 1 : 0);
	if(++bits == 8) {
		bytes.push_back(uint8_t(value));
		bits = value = 0;
	}
}

void Parser::ByteAssembly::push_bits(uint8_t byte, int count) {
	if(!bits && count == 8) {
		bytes.push_back(byte);
		return;
	}
	value = (value << count) | (byte >> (8 - count));
	bits += count;
	if(bits >= 8) {
		bits -= 8;
		bytes.push_back(uint8_t(value >> bits));
		value &= (1 << bits) - 1;
	}
}

bool Parser::pass_recorded_bytes(TapeSerialiser &serialiser, ByteAssembly &file) {
	using Recording = Storage::Tape::ZX8081ByteProducer;

	// The parser must stand where the last pulse of a byte leaves it: the low after a bit's 150us highs,
	// with that bit's Pulse waves queued, 3 for a 0 or 8 for a 1.
	const auto waves = recogniser_.queued_waves();
	if(recogniser_.previous_level_is_high || recogniser_.holds_gap_run || (waves.size() != 3 && waves.size() != 8))
		return false;
	if(!std::all_of(waves.begin(), waves.end(), [](WaveType wave) { return wave == WaveType::Pulse; })) return false;

	auto *const producer = dynamic_cast<Recording *>(serialiser.unheld_producer());
	if(!producer) return false;
	const auto bytes = producer->bytes_ahead();
	if(bytes.empty()) return false;

	// Then each bit's gap closes the bit before as a Gap wave, and each 150us high and low after it
	// is a Pulse wave.
	Time pulse_period = Recording::PulseHigh.length;
	pulse_period += Recording::PulseLow.length;
	Time first_gap = recogniser_.time_since_rising_edge, gap = pulse_period;
	first_gap += Recording::BitGap.length;
	gap += Recording::BitGap.length;
	if(recogniser_.wave_for(first_gap) != WaveType::Gap || recogniser_.wave_for(gap) != WaveType::Gap ||
	   recogniser_.wave_for(pulse_period) != WaveType::Pulse) {
		return false;
	}

	// No pulse is passed over beyond the limit. Reaching it is no different: the parser stands in the
	// middle of reading a symbol either way, and closes the bit left queued when it finds the end.
	const uint64_t allowed = serialiser.pulses_before_limit();
	uint64_t pulses = 0;
	size_t count = 0;
	while(count < bytes.size() && pulses + Recording::pulses_of(bytes[count]) <= allowed)
		pulses += Recording::pulses_of(bytes[count++]);
	if(!count) return false;

	file.push_bit(waves.size() == 8);
	for(size_t c = 0; c + 1 < count; c++)
		file.push_bits(bytes[c], 8);
	const uint8_t last = bytes[count - 1];
	file.push_bits(last, 7);

	producer->skip_bytes(count);
	serialiser.count_passed_pulses(pulses, Recording::PulseLow);
	recogniser_.remove_waves(waves.size());
	for(int wave = (last & 1) ? 8 : 3; wave; wave--)
		recogniser_.push_wave(WaveType::Pulse);
	recogniser_.time_since_rising_edge = pulse_period;
	return true;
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
			read_held_symbols(serialiser, false, true, [&](SymbolType symbol) {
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

} // namespace Storage::Tape::ZX8081
