#include "storage/tape/parsers/Commodore.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

namespace Storage::Tape::Commodore {

namespace {

constexpr size_t StatisticsSamples = 10;

constexpr Header::Type type_for_tape_byte(uint8_t byte) {
	switch(byte) {
	case 1:
		return Header::RelocatableProgram;
	case 2:
		return Header::DataBlock;
	case 3:
		return Header::NonRelocatableProgram;
	case 4:
		return Header::DataSequenceHeader;
	case 5:
		return Header::EndOfTape;
	default:
		return Header::Unknown;
	}
}

constexpr uint8_t tape_byte_for_type(Header::Type type) {
	switch(type) {
	case Header::RelocatableProgram:
		return 1;
	case Header::NonRelocatableProgram:
		return 3;
	case Header::DataSequenceHeader:
		return 4;
	case Header::DataBlock:
		return 2;
	case Header::EndOfTape:
		return 5;
	default:
		return 255;
	}
}

// Of two copies of a block, the first unless only the repeat passed its check; duplicate_matched
// records whether the two agreed byte for byte.
template <typename Block>
std::unique_ptr<Block> better_copy(std::unique_ptr<Block> first, std::unique_ptr<Block> repeat) {
	if(!first) return repeat;
	if(!repeat) return first;

	const bool matched = first->data == repeat->data;
	auto chosen = (first->parity_was_valid || !repeat->parity_was_valid) ? std::move(first) : std::move(repeat);
	chosen->duplicate_matched = matched;
	return chosen;
}

// MARK: - PETSCII.

using CharacterTable = std::array<char16_t, 256>;

constexpr CharacterTable unshifted_table() {
	CharacterTable table{};
	table[0x0d] = table[0x8d] = 0x000d;
	table[0x14] = table[0x94] = 0x0008;
	for(int c = 0x20; c <= 0x5d; c++)
		table[size_t(c)] = char16_t(c);
	table[0x5c] = 0x00a3;
	table[0x5e] = 0x2191;
	table[0x5f] = 0x2190;

	// clang-format off
	constexpr char16_t graphics_60[32] = {
		0x2500, 0x2660, 0x2502, 0x2500, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd, 0x256e, 0x2570, 0x256f, 0xfffd, 0x2572, 0x2571, 0xfffd,
		0xfffd, 0x25cf, 0xfffd, 0x2665, 0xfffd, 0x256d, 0x2573, 0x25cb, 0x2663, 0xfffd, 0x2666, 0x253c, 0xfffd, 0x2502, 0x03c0, 0x25e5,
	};
	constexpr char16_t graphics_a0[32] = {
		0x0020, 0x258c, 0x2584, 0x2594, 0x2581, 0x258f, 0x2592, 0x2595, 0xfffd, 0x25e4, 0xfffd, 0x251c, 0x2597, 0x2514, 0x2510, 0x2582,
		0x250c, 0x2534, 0x252c, 0x2524, 0x258e, 0x258d, 0xfffd, 0xfffd, 0xfffd, 0x2583, 0xfffd, 0x2596, 0x259d, 0x2518, 0x2598, 0x259a,
	};
	// clang-format on
	for(size_t c = 0; c < 32; c++) {
		table[0x60 + c] = table[0xc0 + c] = graphics_60[c];
		table[0xa0 + c] = table[0xe0 + c] = graphics_a0[c];
	}
	table[0xff] = 0x03c0;
	return table;
}

constexpr CharacterTable shifted_table() {
	CharacterTable table = unshifted_table();
	for(int c = 0; c < 26; c++) {
		table[size_t(0x41 + c)] = char16_t(0x61 + c);
		table[size_t(0x61 + c)] = table[size_t(0xc1 + c)] = char16_t(0x41 + c);
	}
	table[0x7e] = table[0xde] = table[0xff] = 0x2592;
	table[0xa9] = table[0xe9] = table[0xdf] = 0xfffd;
	table[0xba] = table[0xfa] = 0x2713;
	return table;
}

constexpr CharacterTable unshifted = unshifted_table();
constexpr CharacterTable shifted = shifted_table();

// MARK: - Pairs of waves.

// What a wave makes with the one waiting before it: a symbol or none, and whether the two are used up.
// A symbol is a pair of waves; a wave that makes none with the one before it waits to start one.
struct Pairing {
	bool makes_symbol = false;
	SymbolType symbol = SymbolType::Unrecognised;
	bool used_up = false;
};
constexpr Pairing pair_waves(WaveType waiting, WaveType wave) {
	switch(waiting) {
	case WaveType::Short:
		if(wave == WaveType::Medium) return {true, SymbolType::Zero, true};
		// The leader tone is a run of these.
		return {true, SymbolType::Unrecognised, false};

	case WaveType::Medium:
		if(wave == WaveType::Short) return {true, SymbolType::One, true};
		break;

	case WaveType::Long:
		if(wave == WaveType::Medium) return {true, SymbolType::Word, true};
		if(wave == WaveType::Short) return {true, SymbolType::EndOfBlock, true};
		break;

	case WaveType::Unrecognised:
		break;
	}
	return {};
}

// The same as a table: the symbol made by each pair of a waiting wave (or none: NoWave) and the wave after
// it, in three bits at 3 * (4 * waiting + wave), NoSymbol for none; and a bit for each pair that is used up.
constexpr uint32_t NoWave = 4, NoSymbol = 7;
static_assert(int(SymbolType::One) == 0 && int(SymbolType::Zero) == 1 && int(SymbolType::Word) == 2 &&
                  int(SymbolType::EndOfBlock) == 3 && int(SymbolType::Unrecognised) == 4,
              "the pairing table holds symbols by number, in three bits");
constexpr auto pairing_table = [] {
	uint64_t symbols = 0;
	uint32_t used_up = 0;
	for(uint32_t waiting = 0; waiting <= NoWave; waiting++) {
		for(uint32_t wave = 0; wave < 4; wave++) {
			const Pairing pair = waiting == NoWave ? Pairing{} : pair_waves(WaveType(waiting), WaveType(wave));
			const uint32_t index = 4 * waiting + wave;
			symbols |= uint64_t(pair.makes_symbol ? uint32_t(pair.symbol) : NoSymbol) << (3 * index);
			used_up |= uint32_t(pair.used_up) << index;
		}
	}
	return std::pair{symbols, used_up};
}();
constexpr uint64_t PairedSymbols = pairing_table.first;
constexpr uint32_t PairsUsedUp = pairing_table.second;

} // namespace

std::wstring petscii_to_wstring(const uint8_t *bytes, int count, bool is_shifted) {
	const CharacterTable &table = is_shifted ? shifted : unshifted;
	std::wstring result;
	for(int c = 0; c < count; c++) {
		const char16_t character = table[bytes[c]];
		if(character) result.push_back(wchar_t(character));
	}
	return result;
}

void Header::serialise(uint8_t *target, size_t length) const {
	if(!length) return;
	target[0] = tape_byte_for_type(type);
	std::copy_n(data.begin(), std::min(data.size(), length - 1), target + 1);
}

// MARK: - Waves and symbols.

Parser::Parser(TargetPlatform::IntType target_platform)
    : thresholds_(target_platform == TargetPlatform::Plus4 ? Plus4Thresholds : Vic20Thresholds) {}

WaveType Parser::classify(float length) const {
	if(length >= thresholds_.maximum_long) return WaveType::Unrecognised;
	if(length >= thresholds_.minimum_long) return WaveType::Long;
	if(length >= thresholds_.minimum_medium) return WaveType::Medium;
	if(length >= thresholds_.minimum_short) return WaveType::Short;
	return WaveType::Unrecognised;
}

void Parser::end_wave() {
	const WaveType type = classify(wave_length_);
	auto &statistics = wave_statistics_[size_t(type)];
	if(statistics.count < int32_t(StatisticsSamples)) {
		statistics.total += wave_length_;
		++statistics.count;
	}

	wave_length_ = 0.0f;
	take_wave(type);
}

void Parser::take_wave(WaveType wave) {
	if(!wave_is_waiting_) {
		waiting_wave_ = wave;
		wave_is_waiting_ = true;
		return;
	}

	const uint32_t index = 4 * uint32_t(waiting_wave_) + uint32_t(wave);
	const auto symbol = uint32_t(PairedSymbols >> ((3 * index) & 63)) & 7;
	if(symbol != NoSymbol) push_symbol(SymbolType(symbol));
	if((PairsUsedUp >> (index & 31)) & 1) {
		wave_is_waiting_ = false;
	} else {
		waiting_wave_ = wave;
	}
}

float Parser::get_average_wave_length(int type) const {
	if(type < 0 || type > 3) return 0.0f;
	const auto &statistics = wave_statistics_[size_t(type)];
	return statistics.count ? statistics.total / float(statistics.count) : 0.0f;
}

// A wave just like the one waiting, following it, changes nothing: two short waves make an unrecognised
// symbol (the leader tone is a run of them) and leave a short wave waiting; any other two alike make no
// symbol and leave the second waiting. So once the wave under way repeats the waiting one, and its type
// has given all the statistics it will, every further wave of the same two pulses leaves the parser as
// it was, but for the unrecognised symbols a run of short waves makes, which a reader looking for a
// byte's marker drops. Such a run, most of a recording, is passed over a pair of pulses at a time.
void Parser::skip_repeated_waves(TapeSerialiser &serialiser) {
	if(has_symbol_ || !wave_is_waiting_) return;
	const auto held = serialiser.held_pulses();
	if(held.empty()) return;

	// Each wave of the run is a low and a high pulse of one length, summed as process_pulse sums them.
	// The wave under way is either whole, ending at the next low pulse, or has had its low half, and
	// the next pulse is its high half.
	size_t taken = 0;
	const Time length = held[0].length;
	const float half = length.as_float();
	const float wave = half + half;
	if(previous_was_high_) {
		if(wave_length_ != wave) return;
	} else {
		if(held[0].type != Tape::Pulse::High || wave_length_ != half) return;
		taken = 1;
	}
	const WaveType type = classify(wave);
	if(type != waiting_wave_ || wave_statistics_[size_t(type)].count < int32_t(StatisticsSamples)) return;

	// Any difference from the expected pulse, in one word: a pair is tested at once.
	const auto difference = [&](const Tape::Pulse &pulse, Tape::Pulse::Type pulse_type) {
		return uint32_t(pulse.type ^ pulse_type) | (pulse.length.length ^ length.length) |
		       (pulse.length.clock_rate ^ length.clock_rate);
	};
	const size_t first_pair = taken;
	const size_t end = taken + ((held.size() - taken) & ~size_t(1));
	const auto pair_difference = [&](size_t index) {
		return difference(held[index], Tape::Pulse::Low) | difference(held[index + 1], Tape::Pulse::High);
	};
	// Most calls hold nothing but the run, so that is tried first, in one comparison of the held pulses
	// with themselves a pair further on: if the first pair is as expected and each pulse equals the
	// one two before it, every pair is. Otherwise the run is measured pair by pair.
	static_assert(std::has_unique_object_representations_v<Tape::Pulse>,
	              "pulses of equal value must compare equal byte for byte");
	if(end - taken >= 2 && !pair_difference(taken) &&
	   !std::memcmp(held.data() + taken + 2, held.data() + taken, (end - taken - 2) * sizeof(Tape::Pulse))) {
		taken = end;
	}
	while(taken != end && !pair_difference(taken)) {
		taken += 2;
	}
	if(!taken) return;
	serialiser.take_held_pulses(taken);
	wave_length_ = wave;
	previous_was_high_ = true;
	if(type == WaveType::Short && taken > first_pair) symbol_ = SymbolType::Unrecognised;
}

// MARK: - Bytes.

uint8_t Parser::get_next_byte(TapeSerialiser &serialiser) { return get_next_byte(serialiser, ByteReading{}); }

uint8_t Parser::get_next_byte(TapeSerialiser &serialiser, ByteReading reading) {
	if(reading.bits < 0) {
		while(!is_at_end(serialiser)) {
			skip_repeated_waves(serialiser);
			if(get_next_symbol(serialiser) == SymbolType::Word) break;
		}
		reading.bits = 0;
	}
	return get_next_byte_contents(serialiser, reading);
}

uint8_t Parser::get_next_byte_contents(TapeSerialiser &serialiser) {
	return get_next_byte_contents(serialiser, ByteReading{0, 0});
}

uint8_t Parser::get_next_byte_contents(TapeSerialiser &serialiser, ByteReading reading) {
	for(; reading.bits < 9; reading.bits++) {
		// At the end of the tape the base answers its last symbol again; no bit was read.
		if(is_at_end(serialiser)) error_flag_ = true;
		const SymbolType symbol = get_next_symbol(serialiser);
		if(symbol != SymbolType::One && symbol != SymbolType::Zero) error_flag_ = true;
		reading.value |= uint32_t(symbol == SymbolType::One) << reading.bits;
	}
	return finish_byte(reading.value);
}

uint8_t Parser::finish_byte(uint32_t value) {
	// The parity is odd: the nine bits hold an odd number of ones.
	if(!(std::popcount(value) & 1)) error_flag_ = true;

	const auto byte = uint8_t(value);
	checksum_ ^= byte;
	return byte;
}

void Parser::proceed_to_leader(TapeSerialiser &serialiser) {
	while(!is_at_end(serialiser)) {
		if(passes_searches_ && pass_search<false>(serialiser)) return;
		if(is_at_end(serialiser)) return;
		if(get_next_symbol(serialiser) == SymbolType::Unrecognised) break;
	}
}

bool Parser::proceed_to_landing_zone(TapeSerialiser &serialiser, bool is_original) {
	Countdown countdown{uint8_t(is_original ? 0x89 : 0x09)};
	while(!is_at_end(serialiser)) {
		ByteReading reading;
		// The pass stops only at the tape's end, or where the serialiser holds nothing for some other
		// reason; the byte it was reading is then read as ever.
		if(passes_searches_ && pass_search<true>(serialiser, &countdown, &reading)) return true;
		if(countdown.take(get_next_byte(serialiser, reading))) return true;
	}
	return false;
}

// Until a leader or a countdown is found, the symbols a search takes come from whatever the tape holds,
// most of it leader, noise or other machines' recordings, and each symbol would make a round trip from
// the pulses to the search. So the search goes through the held pulses itself, in one loop with the
// parser's state in locals: each pulse is tested once for the end of a wave, and each wave once for
// anything rarer than a wave (statistics still being gathered, a completed byte); the rest, classifying
// the wave, pairing it into a symbol and taking the symbol into a byte, is done by arithmetic and table
// look-ups, which an instrumented build doesn't trace. It stops on the pulse that completes the search,
// exactly where the symbol-by-symbol search would stop, or when the tape ends (or the serialiser holds no
// pulses for some other reason), with what it has read of a byte in `reading`, for that search to finish.
template <bool IsCountdown>
bool Parser::pass_search(TapeSerialiser &serialiser, Countdown *countdown, ByteReading *reading) {
	if(has_symbol_) return false;

	static_assert(int(WaveType::Short) == 0 && int(WaveType::Medium) == 1 && int(WaveType::Long) == 2 &&
	                  int(WaveType::Unrecognised) == 3,
	              "waves are classified by counting the thresholds they reach");

	const Thresholds thresholds = thresholds_;
	float wave_length = wave_length_;
	uint32_t previous_was_high = previous_was_high_;
	uint32_t waiting = wave_is_waiting_ ? uint32_t(waiting_wave_) : NoWave;
	uint32_t symbol = uint32_t(symbol_);
	// The types whose statistics are still being gathered.
	uint32_t gathering = 0;
	for(uint32_t type = 0; type < 4; type++)
		gathering |= uint32_t(wave_statistics_[type].count < int32_t(StatisticsSamples)) << type;
	// The byte being read: 0 while its marker is looked for, then 1 + the bits read.
	uint32_t position = 0, value = 0, error = 0;
	if constexpr(IsCountdown) {
		position = uint32_t(reading->bits + 1);
		value = reading->value;
	}

	// Inlined, so that the state stays in registers along the loop.
	const auto write_back = [&]() __attribute__((always_inline)) {
		wave_length_ = wave_length;
		previous_was_high_ = previous_was_high;
		wave_is_waiting_ = waiting != NoWave;
		if(wave_is_waiting_) waiting_wave_ = WaveType(waiting);
		symbol_ = SymbolType(symbol);
		if constexpr(IsCountdown) {
			error_flag_ |= error != 0;
			error = 0;
			reading->bits = int(position) - 1;
			reading->value = value;
		}
	};

	while(serialiser.hold_next_batch()) {
		if constexpr(IsCountdown) {
			// While a byte's marker is looked for, a leader passes over what is held at once, as it does
			// for the byte reader.
			if(!position && waiting != NoWave) {
				write_back();
				const uint64_t offset = serialiser.get_offset();
				skip_repeated_waves(serialiser);
				if(serialiser.get_offset() != offset) {
					wave_length = wave_length_;
					previous_was_high = previous_was_high_;
					symbol = uint32_t(symbol_);
					continue;
				}
			}
		}
		const auto held = serialiser.held_pulses();
		const Tape::Pulse *const first = held.data(), *const end = first + held.size();
		const Tape::Pulse *next = first;
		bool found = false;
		while(next != end) {
			const Tape::Pulse pulse = *next++;
			// 1 for a high pulse, 0 for anything else.
			const uint32_t is_high = uint32_t((uint64_t(uint32_t(pulse.type)) - 1) >> 63);
			if(previous_was_high & ~is_high) {
				// A wave has ended; its type is the number of thresholds it reaches, less one, modulo four.
				const uint32_t reached = uint32_t(wave_length >= thresholds.minimum_short) +
				                         uint32_t(wave_length >= thresholds.minimum_medium) +
				                         uint32_t(wave_length >= thresholds.minimum_long) +
				                         uint32_t(wave_length >= thresholds.maximum_long);
				const uint32_t type = (reached + 3) & 3;
				// Shifts are masked to the width of their word, where they always are, for a checking build
				// that would otherwise test each of them.
				const uint32_t index = 4 * waiting + type;
				const uint32_t made_symbol = uint32_t(PairedSymbols >> ((3 * index) & 63)) & 7;
				const uint32_t made = ((made_symbol + 1) >> 3) ^ 1;
				const uint32_t used_up = (PairsUsedUp >> (index & 31)) & 1;
				waiting = type ^ ((type ^ NoWave) & (0 - used_up));
				symbol ^= (symbol ^ made_symbol) & (0 - made);

				uint32_t rare = (gathering >> type) & 1;
				if constexpr(IsCountdown) {
					// Within a byte every symbol is a bit, One (0) the only one that sets it; a Word
					// begins the byte.
					const uint32_t seeking = ((position - 1) >> 31) & 1;
					const uint32_t is_word = (((made_symbol ^ 2) - 1) >> 31) & 1;
					const uint32_t is_bit = ((made_symbol - 2) >> 31) & 1;
					const uint32_t takes_bit = made & (seeking ^ 1);
					error |= takes_bit & (is_bit ^ 1);
					value |= (takes_bit & is_bit & ~made_symbol & 1) << ((position - 1) & 15);
					position += takes_bit + (made & seeking & is_word);
					// Ten once the ninth bit is in.
					rare |= (position + 6) >> 4;
				} else {
					// A leader begins with an Unrecognised symbol, the only one numbered 4.
					rare |= (made_symbol >> 2) & made;
				}
				if(rare) {
					auto &statistics = wave_statistics_[type];
					if(statistics.count < int32_t(StatisticsSamples)) {
						statistics.total += wave_length;
						if(++statistics.count == int32_t(StatisticsSamples)) gathering &= ~(1u << type);
					}
					if constexpr(IsCountdown) {
						if(position == 10) {
							error_flag_ |= error != 0;
							error = 0;
							const uint8_t byte = finish_byte(value);
							position = value = 0;
							found = countdown->take(byte);
						}
					} else {
						found = (made_symbol >> 2) & made;
					}
					if(found) {
						// The search ends with this pulse, which begins the next wave.
						wave_length = 0.0f;
						wave_length += pulse.length.as_float();
						previous_was_high = is_high;
						break;
					}
				}
				wave_length = 0.0f;
			}
			wave_length += pulse.length.as_float();
			previous_was_high = is_high;
		}
		serialiser.take_held_pulses(size_t(next - first));
		if(found) {
			write_back();
			return true;
		}
	}
	write_back();
	return false;
}

// MARK: - Blocks.

std::unique_ptr<Header> Parser::get_next_header(TapeSerialiser &serialiser) {
	auto first = get_next_header_body(serialiser, true);
	auto repeat = get_next_header_body(serialiser, false);
	return better_copy(std::move(first), std::move(repeat));
}

std::unique_ptr<Data> Parser::get_next_data(TapeSerialiser &serialiser) {
	auto first = get_next_data_body(serialiser, true);
	auto repeat = get_next_data_body(serialiser, false);
	return better_copy(std::move(first), std::move(repeat));
}

std::unique_ptr<Header> Parser::get_next_header_body(TapeSerialiser &serialiser, bool is_original) {
	auto header = std::make_unique<Header>();
	error_flag_ = false;

	proceed_to_leader(serialiser);
	// A tape that ends before the countdown holds no further block.
	if(!proceed_to_landing_zone(serialiser, is_original)) return nullptr;
	checksum_ = 0;

	header->type = type_for_tape_byte(get_next_byte(serialiser));
	header->data.reserve(191);
	for(int c = 0; c < 191; c++)
		header->data.push_back(get_next_byte(serialiser));
	const uint8_t expected = checksum_;
	header->parity_was_valid = get_next_byte(serialiser) == expected;

	if(header->type != Header::DataBlock) {
		const auto &data = header->data;
		header->starting_address = uint16_t(data[0] | (data[1] << 8));
		header->ending_address = uint16_t(data[2] | (data[3] << 8));
		header->raw_name.assign(data.begin() + 4, data.begin() + 20);
		header->name = petscii_to_wstring(header->raw_name.data(), 16, false);
	}

	if(error_flag_) return nullptr;
	return header;
}

std::unique_ptr<Data> Parser::get_next_data_body(TapeSerialiser &serialiser, bool is_original) {
	auto data = std::make_unique<Data>();
	error_flag_ = false;

	proceed_to_leader(serialiser);
	// A tape that ends before the countdown holds no further block.
	if(!proceed_to_landing_zone(serialiser, is_original)) return nullptr;
	checksum_ = 0;

	// Bytes follow one another directly; an end-of-block marker, or anything else where the next
	// byte's marker should be, ends the block.
	while(!is_at_end(serialiser)) {
		if(get_next_symbol(serialiser) != SymbolType::Word) break;
		data->data.push_back(get_next_byte_contents(serialiser));
	}

	if(!data->data.empty()) {
		// The last byte is the check byte: the XOR of every byte, it included, is then zero.
		data->parity_was_valid = !checksum_;
		data->data.pop_back();
	}

	if(error_flag_) return nullptr;
	return data;
}

} // namespace Storage::Tape::Commodore
