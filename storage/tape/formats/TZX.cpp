#include "storage/tape/formats/TZX.hpp"

#include "storage/tape/formats/CSW.hpp"
#include "storage/tape/formats/ZXSpectrumClock.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

using namespace Storage::Tape;

namespace {

// Pulses queued per slice of a long block: enough to keep the queue's overhead small, few enough that
// a block claiming billions of pulses never holds more than this in memory.
constexpr size_t BlockSliceSize = 4096;

uint32_t get24(Storage::FileHolder &file) {
	const uint32_t low = file.get_le<uint16_t>();
	return low | (uint32_t(file.get8()) << 16);
}

} // namespace

// Each long block keeps where it is within itself and adds one slice of pulses per call.
struct TZX::PendingBlock {
	virtual ~PendingBlock() = default;
	// Queues some pulses; true once the block is done (its pause included).
	virtual bool push(Serialiser &serialiser) = 0;
};

namespace {

using Serialiser = TZX::Serialiser;

// The pulses of a data block's bits: each bit two pulses of its length, a 1's or a 0's, the first at the
// level the bit starts on. Two pulses return the level to where it was, so every bit starts on the
// same level and a byte's pulses depend on nothing but its value. A bit of no length adds no pulses.
//
// A plain class, so that a byte costs no checks of the block's dynamic type per pulse.
class BitPulses {
public:
	BitPulses(uint32_t zero, uint32_t one, bool level)
	    : zero_(zero), one_(one), first_(level ? Tape::Pulse::High : Tape::Pulse::Low),
	      second_(level ? Tape::Pulse::Low : Tape::Pulse::High) {
		for(uint8_t nibble = 0; nibble < 16; nibble++) {
			uint8_t count = 0;
			for(int bit = 3; bit >= 0; bit--) {
				const uint32_t length = (nibble >> bit) & 1 ? one : zero;
				if(!length) continue;
				pulses_[nibble][count++] = Tape::Pulse(first_, Storage::Time(length, ZXSpectrumClockRate));
				pulses_[nibble][count++] = Tape::Pulse(second_, Storage::Time(length, ZXSpectrumClockRate));
			}
			counts_[nibble] = count;
		}
	}

	// Writes the pulses of each of `count` bytes, most significant bit first, to `out`; answers how many.
	// `out` has room for 16 pulses a byte, whatever the bytes.
	size_t write(const uint8_t *bytes, size_t count, Tape::Pulse *out) const {
		if(!zero_ || !one_) return write_rows(bytes, count, out);

		// Every bit is two pulses, so each byte's sixteen are written straight into place, each bit's
		// length picked from the two by arithmetic rather than a test. Each byte's place is found from
		// a reference, which can't be null, so that its sixteen stores need no test of their own.
		const uint32_t difference = zero_ ^ one_;
		Tape::Pulse &first = *out;
		for(size_t c = 0; c < count; c++) {
			Tape::Pulse *const pulses = &first + 16 * c;
			const uint32_t byte = bytes[c];
			const auto bit = [&](int index) __attribute__((always_inline)) {
				const uint32_t length = zero_ ^ (difference & (0u - ((byte >> (7 - index)) & 1)));
				pulses[2 * index] = Tape::Pulse(first_, Storage::Time(length, ZXSpectrumClockRate));
				pulses[2 * index + 1] = Tape::Pulse(second_, Storage::Time(length, ZXSpectrumClockRate));
			};
			bit(0);
			bit(1);
			bit(2);
			bit(3);
			bit(4);
			bit(5);
			bit(6);
			bit(7);
		}
		return count * 16;
	}

private:
	// With a bit of no length, a byte's pulses vary in number: they are built once per block for each
	// half-byte and a byte is two copies. Each half-byte's whole row is copied, a copy of fixed length,
	// and what follows its pulses is then written over or left unused.
	size_t write_rows(const uint8_t *bytes, size_t count, Tape::Pulse *out) const {
		Tape::Pulse *const start = out;
		for(size_t c = 0; c < count; c++) {
			const uint8_t high = bytes[c] >> 4, low = bytes[c] & 0xf;
			out = std::copy_n(pulses_[high].data(), 8, out) - (8 - counts_[high]);
			out = std::copy_n(pulses_[low].data(), 8, out) - (8 - counts_[low]);
		}
		return size_t(out - start);
	}

	uint32_t zero_, one_;
	Tape::Pulse::Type first_, second_;
	std::array<std::array<Tape::Pulse, 8>, 16> pulses_;
	std::array<uint8_t, 16> counts_;
};

// A pilot tone, two sync pulses, data bits as pairs of pulses, and a pause: blocks 0x10, 0x11, 0x14.
struct DataBlock : public TZX::PendingBlock {
	uint32_t pilot_length = 0, pilot_remaining = 0;
	bool has_sync = true;
	uint32_t sync1 = 0, sync2 = 0;
	uint32_t zero = 0, one = 0;
	uint32_t bits_in_last_byte = 8;
	uint32_t bytes_remaining = 0;
	uint32_t pause = 0;

	// Bytes are read and turned into pulses this many at a time.
	static constexpr size_t BytesPerRun = 64;
	std::unique_ptr<BitPulses> bit_pulses;

	bool push(Serialiser &serialiser) override {
		if(pilot_remaining) {
			const uint32_t count = pilot_length ? std::min(pilot_remaining, uint32_t(BlockSliceSize)) : pilot_remaining;
			serialiser.post_pulses(pilot_length, count);
			pilot_remaining -= count;
			return false;
		}
		if(has_sync) {
			serialiser.post_pulse(sync1);
			serialiser.post_pulse(sync2);
			has_sync = false;
		}

		// All but the last byte, whose bits may be fewer than eight.
		if(bytes_remaining > 1 && !bit_pulses) {
			bit_pulses = std::make_unique<BitPulses>(zero, one, serialiser.level);
		}
		for(size_t c = 0; c < BlockSliceSize / 16 && bytes_remaining > 1;) {
			uint8_t bytes[BytesPerRun];
			const size_t count = std::min<size_t>({BytesPerRun, bytes_remaining - 1, BlockSliceSize / 16 - c});
			const size_t read = serialiser.file.read(bytes, count);
			// As single reads would: past the end of the file, bytes read as 0xff.
			std::fill(bytes + read, bytes + count, uint8_t(0xff));
			serialiser.extend(bit_pulses->write(bytes, count, serialiser.room_for(count * 16)));
			bytes_remaining -= uint32_t(count);
			c += count;
		}
		if(bytes_remaining > 1) return false;

		if(bytes_remaining) {
			const uint8_t byte = serialiser.file.get8();
			--bytes_remaining;
			for(uint32_t bit = 0; bit < bits_in_last_byte; bit++) {
				const uint32_t length = (byte << bit) & 0x80 ? one : zero;
				serialiser.post_pulse(length);
				serialiser.post_pulse(length);
			}
		}
		serialiser.post_gap(pause);
		return true;
	}
};

// Block 0x15: samples as bits, each run of equal samples one pulse.
//
// A recording is mostly runs, so they are measured a word of samples at a time rather than a sample
// at a time: each change of level in a word is a set bit in the word exclusive-ored with itself one
// sample later, and a run ends at each.
struct DirectRecording : public TZX::PendingBlock {
	uint32_t t_states_per_sample = 0;
	uint32_t bits_in_last_byte = 8;
	uint32_t bytes_remaining = 0;
	uint32_t pause = 0;

	bool has_run = false;
	bool run_level = false;
	uint64_t run_length = 0;

	// A run of `length` samples at `level`. Runs shorter than `ShortRun` can't make a length that needs
	// reducing to fit a word, so theirs is stored as it is.
	static constexpr uint64_t ShortRun = 65536;
	static_assert(ShortRun * 0xffff < (uint64_t(1) << 32));
	static Tape::Pulse run_pulse(bool level, uint64_t length, uint32_t t_states_per_sample) {
		static_assert(Tape::Pulse::High == 0 && Tape::Pulse::Low == 1);
		return Tape::Pulse(Tape::Pulse::Type(!level),
		                   length < ShortRun
		                       ? Storage::Time(uint32_t(length * t_states_per_sample), ZXSpectrumClockRate)
		                       : Storage::Time::reduced(length * t_states_per_sample, ZXSpectrumClockRate));
	}

	// The 64 samples from `bytes`, the first in the top bit.
	static uint64_t samples_at(const uint8_t *bytes) {
		uint64_t word;
		std::memcpy(&word, bytes, sizeof(word));
		if constexpr(std::endian::native == std::endian::little) word = __builtin_bswap64(word);
		return word;
	}

	bool push(Serialiser &serialiser) override {
		// A slice's bytes, and room to make up the last word.
		uint8_t bytes[BlockSliceSize + sizeof(uint64_t)];
		const size_t count = std::min<size_t>(BlockSliceSize, bytes_remaining);
		const size_t read = serialiser.file.read(bytes, count);
		// As single reads would: past the end of the file, bytes read as 0xff.
		std::fill(bytes + read, bytes + count, uint8_t(0xff));
		std::fill_n(bytes + count, sizeof(uint64_t), uint8_t(0));
		bytes_remaining -= uint32_t(count);
		const uint64_t samples = count ? count * 8 - (bytes_remaining ? 0 : 8 - bits_in_last_byte) : 0;

		if(samples && !has_run) {
			has_run = true;
			run_level = bytes[0] & 0x80;
			run_length = 0;
		}
		if(!t_states_per_sample) {
			// Samples of no length make pulses of none, which are never queued: only the level counts.
			if(samples) run_level = (bytes[(samples - 1) / 8] << ((samples - 1) & 7)) & 0x80;
		} else {
			// A run ends at most at each sample. The loop keeps the run in locals, so that nothing it
			// writes can be taken to change them, and builds a short run's pulse in place, so that only
			// the rare long run costs a call.
			Tape::Pulse *const runs = serialiser.room_for(samples);
			const uint32_t t_states = t_states_per_sample;
			bool level = run_level;
			uint64_t length = run_length;
			size_t ended = 0;
			for(uint64_t first = 0; first < samples; first += 64) {
				const uint64_t word = samples_at(bytes + first / 8);
				const uint64_t in_word = std::min<uint64_t>(64, samples - first);
				// Changes of level, the first against the run before; none past the slice's samples.
				uint64_t changes = (word ^ ((word >> 1) | (uint64_t(level) << 63))) & (~uint64_t(0) << (64 - in_word));
				uint64_t position = 0;
				while(changes) {
					const uint64_t change = uint64_t(std::countl_zero(changes));
					length += change - position;
					if(length < ShortRun) {
						runs[ended++] = Tape::Pulse(Tape::Pulse::Type(!level),
						                            Storage::Time(uint32_t(length * t_states), ZXSpectrumClockRate));
					} else {
						runs[ended++] = run_pulse(level, length, t_states);
					}
					level = !level;
					length = 0;
					position = change;
					changes ^= uint64_t(1) << (63 - change);
				}
				length += in_word - position;
			}
			run_level = level;
			run_length = length;
			serialiser.extend(ended);
		}

		if(bytes_remaining) return false;
		if(has_run) {
			serialiser.push_back(run_pulse(run_level, run_length, t_states_per_sample));
			serialiser.level = run_level;
		}
		serialiser.post_gap(pause);
		return true;
	}
};

// Block 0x18: a CSW recording embedded in the file. Every pulse of a recording has a length.
struct CSWRecording : public TZX::PendingBlock {
	std::unique_ptr<CSW> tape;
	std::unique_ptr<Storage::Tape::FormatSerialiser> pulses;
	uint32_t pause = 0;

	bool push(Serialiser &serialiser) override {
		Tape::Pulse *const slice = serialiser.room_for(BlockSliceSize);
		const size_t taken = pulses->get_next_pulses(slice, BlockSliceSize);
		serialiser.extend(taken);
		if(taken) serialiser.level = slice[taken - 1].type == Tape::Pulse::High;
		if(!pulses->is_at_end()) return false;
		serialiser.post_gap(pause);
		return true;
	}
};

// Block 0x19: a pilot stream of (symbol, repeat) pairs and a data stream of packed symbol numbers,
// each symbol a level action and a list of pulse lengths.
//
// A symbol's pulses depend on nothing but the level it starts on once its action is applied, so each
// symbol's row of pulses is built once per block for each starting level it is met at, and a symbol
// is a copy of its row. A pilot entry's repeats start on levels that repeat every two symbols at most,
// so two symbols are written and copied onwards, doubling.
struct GeneralisedData : public TZX::PendingBlock {
	struct Symbol {
		uint8_t flags = 0;
		// The lengths up to the first of none, which ends the symbol.
		std::vector<uint16_t> lengths;

		// The level the symbol's first pulse is at, from the level it meets.
		bool start_level(bool level) const {
			switch(flags & 3) {
			default:
				return level;
			case 1:
				return !level;
			case 2: // The format's "force low".
				return false;
			case 3: // And "force high".
				return true;
			}
		}
		// The level after the symbol, from the level its first pulse is at: each pulse inverts it.
		bool end_level(bool start) const { return start ^ bool(lengths.size() & 1); }

		// The pulses, alternating from a first at `start`.
		const Tape::Pulse *row(bool start) {
			auto &row = rows_[start];
			if(row.size() != lengths.size()) {
				row.resize(lengths.size());
				bool level = start;
				for(size_t c = 0; c < lengths.size(); c++) {
					row[c] = Tape::Pulse(level ? Tape::Pulse::High : Tape::Pulse::Low,
					                     Storage::Time(lengths[c], ZXSpectrumClockRate));
					level = !level;
				}
			}
			return row.data();
		}

	private:
		std::array<std::vector<Tape::Pulse>, 2> rows_;
	};
	struct Part {
		uint32_t total = 0;
		uint32_t alphabet_size = 0;
		std::vector<Symbol> symbols;
	};
	Part pilot, data;
	uint32_t pause = 0;
	long block_end = 0;
	long data_stream = 0;

	// Pilot stream position.
	uint32_t pilot_entries_read = 0;
	uint32_t repeats_remaining = 0;
	uint8_t repeat_symbol = 0;

	// Data stream position: bytes are read from the file a run at a time, and bits taken from the
	// top of `bit_buffer`.
	bool data_started = false;
	uint32_t data_symbols_read = 0;
	uint32_t bits_per_symbol = 1;
	uint32_t bit_buffer = 0;
	uint32_t bits_in_buffer = 0;
	std::array<uint8_t, 256> stream_bytes;
	size_t stream_size = 0, stream_next = 0;

	// Reads a table of `alphabet_size` symbols of `pulses_per_symbol` lengths in one go, holding no more
	// than the file has. Past the end of the file, as single reads would: a flags byte reads as 0xff, and
	// a length's missing bytes as 0, so a symbol there forces the level high and has no pulses.
	static void read_table(Serialiser &serialiser, Part &part, uint32_t pulses_per_symbol) {
		if(!part.total) return;
		const size_t symbol_size = 1 + 2 * size_t(pulses_per_symbol);
		std::vector<uint8_t> table(serialiser.bytes_available(uint32_t(part.alphabet_size * symbol_size)));
		table.resize(serialiser.file.read(table.data(), table.size()));
		const auto byte = [&](size_t index) -> uint8_t {
			return index < table.size() ? table[index] : (index % symbol_size ? 0 : 0xff);
		};

		part.symbols.resize(part.alphabet_size);
		size_t entry = 0;
		for(auto &symbol : part.symbols) {
			symbol.flags = byte(entry);
			for(uint32_t c = 0; c < pulses_per_symbol && entry + 1 + 2 * c < table.size(); c++) {
				const uint16_t length = uint16_t(byte(entry + 1 + 2 * c) | (byte(entry + 2 + 2 * c) << 8));
				if(!length) break;
				symbol.lengths.push_back(length);
			}
			entry += symbol_size;
		}
	}

	// The next data symbol's number, or nothing once the file has run out within it.
	std::optional<uint32_t> next_symbol(Serialiser &serialiser) {
		while(bits_in_buffer < bits_per_symbol) {
			if(stream_next == stream_size) {
				stream_size = serialiser.file.read(stream_bytes.data(), stream_bytes.size());
				stream_next = 0;
				if(!stream_size) return std::nullopt;
			}
			bit_buffer = (bit_buffer << 8) | stream_bytes[stream_next++];
			bits_in_buffer += 8;
		}
		bits_in_buffer -= bits_per_symbol;
		return (bit_buffer >> bits_in_buffer) & ((1u << bits_per_symbol) - 1);
	}

	// Queues `count` repeats of `symbol`, starting from the serialiser's level.
	static void repeat(Serialiser &serialiser, Symbol &symbol, uint32_t count) {
		const bool start0 = symbol.start_level(serialiser.level);
		const bool after1 = symbol.end_level(start0);
		const bool start1 = symbol.start_level(after1);
		const bool after2 = symbol.end_level(start1);
		serialiser.level = (count & 1) ? after1 : after2;

		const size_t length = symbol.lengths.size();
		if(!length) return;
		Tape::Pulse *const pulses = serialiser.room_for(length * count);
		std::copy_n(symbol.row(start0), length, pulses);
		if(count > 1) std::copy_n(symbol.row(start1), length, pulses + length);
		repeat_pulses(pulses, length * std::min<size_t>(count, 2), length * count);
		serialiser.extend(length * count);
	}

	bool push(Serialiser &serialiser) override {
		size_t produced = 0;
		while(produced < BlockSliceSize) {
			if(repeats_remaining) {
				Symbol &symbol = pilot.symbols[repeat_symbol];
				// A slice's worth at a time; a symbol without pulses any number of times at once.
				const size_t length = symbol.lengths.size();
				const uint32_t count =
				    length
				        ? std::min<uint32_t>(repeats_remaining, uint32_t(std::max<size_t>(1, BlockSliceSize / length)))
				        : repeats_remaining;
				repeat(serialiser, symbol, count);
				repeats_remaining -= count;
				produced += length * count;
				continue;
			}
			if(pilot_entries_read < pilot.total) {
				++pilot_entries_read;
				const uint8_t symbol = serialiser.file.get8();
				const uint16_t repeats = serialiser.file.get_le<uint16_t>();
				if(serialiser.file.eof()) {
					pilot_entries_read = pilot.total;
				} else if(symbol < pilot.alphabet_size) {
					repeat_symbol = symbol;
					repeats_remaining = repeats;
				}
				continue;
			}
			if(!data_started) {
				data_started = true;
				serialiser.file.seek(data_stream, SEEK_SET);
				while((1u << bits_per_symbol) < data.alphabet_size)
					++bits_per_symbol;
			}
			if(data_symbols_read < data.total) {
				// Symbols one after another until the slice is full, their level carried in a local.
				bool level = serialiser.level;
				while(data_symbols_read < data.total && produced < BlockSliceSize) {
					++data_symbols_read;
					const auto number = next_symbol(serialiser);
					if(!number) {
						data_symbols_read = data.total;
						break;
					}
					++produced;
					if(*number >= data.alphabet_size) continue;
					Symbol &symbol = data.symbols[*number];
					const bool start = symbol.start_level(level);
					level = symbol.end_level(start);
					if(!symbol.lengths.empty()) serialiser.append(symbol.row(start), symbol.lengths.size());
					produced += symbol.lengths.size();
				}
				serialiser.level = level;
				continue;
			}
			serialiser.post_gap(pause);
			serialiser.file.seek(block_end, SEEK_SET);
			return true;
		}
		return false;
	}
};

// Block 0x4B: bytes framed by start and stop bits, each bit a burst of equal pulses.
struct KansasCityStandard : public TZX::PendingBlock {
	uint32_t pilot_length = 0, pilot_remaining = 0;
	uint32_t zero = 0, one = 0;
	uint32_t zero_pulses = 16, one_pulses = 16;
	uint32_t leading_bits = 0, trailing_bits = 0;
	bool leading_value = false, trailing_value = false;
	bool msb_first = false;
	uint32_t bytes_remaining = 0;
	uint32_t pause = 0;

	void post_bit(Serialiser &serialiser, bool bit) const {
		serialiser.post_pulses(bit ? one : zero, bit ? one_pulses : zero_pulses);
	}

	bool push(Serialiser &serialiser) override {
		if(pilot_remaining) {
			const uint32_t count = pilot_length ? std::min(pilot_remaining, uint32_t(BlockSliceSize)) : pilot_remaining;
			serialiser.post_pulses(pilot_length, count);
			pilot_remaining -= count;
			return false;
		}
		for(size_t c = 0; c < BlockSliceSize / 128 && bytes_remaining; c++) {
			const uint8_t byte = serialiser.file.get8();
			--bytes_remaining;
			for(uint32_t b = 0; b < leading_bits; b++)
				post_bit(serialiser, leading_value);
			for(int b = 0; b < 8; b++) {
				post_bit(serialiser, msb_first ? (byte >> (7 - b)) & 1 : (byte >> b) & 1);
			}
			for(uint32_t b = 0; b < trailing_bits; b++)
				post_bit(serialiser, trailing_value);
		}
		if(bytes_remaining) return false;
		serialiser.post_gap(pause);
		return true;
	}
};

} // namespace

TZX::TZX(const std::string &file_name) : file_name_(file_name) {
	FileHolder file(file_name, FileHolder::FileMode::Read);
	if(!file.check_signature("ZXTape!")) throw NotTZX;
	if(file.get8() != 0x1a) throw NotTZX;
	const uint8_t major = file.get8();
	const uint8_t minor = file.get8();
	if(file.eof() || major != 1 || minor >= 22) throw NotTZX;
}

std::unique_ptr<FormatSerialiser> TZX::format_serialiser() { return std::make_unique<Serialiser>(file_name_); }

TZX::Serialiser::Serialiser(const std::string &file_name) : file(file_name, FileHolder::FileMode::Read) {
	file_size = long(file.stats().st_size);
	reset();
}

TZX::Serialiser::~Serialiser() = default;

void TZX::Serialiser::reset() {
	clear();
	set_is_at_end(false);
	pending_.reset();
	file.seek(10, SEEK_SET);
	level = false;
	// Half a second of quiet lead-in, as a low then a high pulse.
	post_gap(500);
}

void TZX::Serialiser::post_pulse(uint32_t t_states) { post_pulse(Time(t_states, ZXSpectrumClockRate)); }

void TZX::Serialiser::post_pulse(Time length) {
	push_back(Tape::Pulse(level ? Tape::Pulse::High : Tape::Pulse::Low, length));
	level = !level;
}

void TZX::Serialiser::post_pulses(uint32_t t_states, uint32_t count) {
	if(t_states) {
		// A tone: the same two pulses, one of each level, over and over.
		const Time length(t_states, ZXSpectrumClockRate);
		append_tone(Tape::Pulse(level ? Tape::Pulse::High : Tape::Pulse::Low, length),
		            Tape::Pulse(level ? Tape::Pulse::Low : Tape::Pulse::High, length), count);
	}
	level ^= bool(count & 1);
}

void TZX::Serialiser::post_gap(uint32_t milliseconds) {
	if(!milliseconds) return;
	if(milliseconds > 1 && !level) {
		// A low millisecond first, so that the last edge of the block before is completed.
		post_pulse(3500);
		post_pulse(Time::reduced(uint64_t(milliseconds - 1) * 3500, ZXSpectrumClockRate));
		return;
	}
	post_pulse(Time::reduced(uint64_t(milliseconds) * 3500, ZXSpectrumClockRate));
}

uint32_t TZX::Serialiser::bytes_available(uint32_t claimed) {
	const long position = file.tell();
	if(position < 0 || position >= file_size) return 0;
	return uint32_t(std::min<long>(claimed, file_size - position));
}

void TZX::Serialiser::push_next_pulses() {
	while(empty()) {
		if(pending_) {
			if(pending_->push(*this)) pending_.reset();
			continue;
		}

		const uint8_t id = file.get8();
		if(file.eof()) {
			set_is_at_end(true);
			return;
		}
		read_block(id);
		if(is_at_end()) return;
	}
}

namespace {

// The fields that end a turbo or pure data block's header: bits in the last byte, pause and length.
void read_data_tail(TZX::Serialiser &serialiser, DataBlock &block) {
	block.bits_in_last_byte = std::min<uint32_t>(serialiser.file.get8(), 8);
	block.pause = serialiser.file.get_le<uint16_t>();
	block.bytes_remaining = serialiser.bytes_available(get24(serialiser.file));
}

} // namespace

void TZX::Serialiser::read_block(uint8_t id) {
	const auto skip = [this](long count) { file.seek(count, SEEK_CUR); };

	switch(id) {
	case 0x10: {
		auto block = std::make_unique<DataBlock>();
		block->pause = file.get_le<uint16_t>();
		block->bytes_remaining = bytes_available(file.get_le<uint16_t>());
		if(!block->bytes_remaining) break;
		// The first byte picks the ROM's pilot length: long for a header, short for data.
		const uint8_t first = file.get8();
		file.seek(-1, SEEK_CUR);
		block->pilot_length = 2168;
		block->pilot_remaining = first < 0x80 ? 8063 : 3223;
		block->sync1 = 667;
		block->sync2 = 735;
		block->zero = 855;
		block->one = 1710;
		pending_ = std::move(block);
	} break;

	case 0x11: {
		auto block = std::make_unique<DataBlock>();
		block->pilot_length = file.get_le<uint16_t>();
		block->sync1 = file.get_le<uint16_t>();
		block->sync2 = file.get_le<uint16_t>();
		block->zero = file.get_le<uint16_t>();
		block->one = file.get_le<uint16_t>();
		block->pilot_remaining = file.get_le<uint16_t>();
		read_data_tail(*this, *block);
		pending_ = std::move(block);
	} break;

	case 0x12: {
		const uint16_t length = file.get_le<uint16_t>();
		const uint16_t count = file.get_le<uint16_t>();
		post_pulses(length, count);
	} break;

	case 0x13: {
		const uint8_t count = file.get8();
		for(uint32_t c = 0; c < count; c++)
			post_pulse(file.get_le<uint16_t>());
	} break;

	case 0x14: {
		auto block = std::make_unique<DataBlock>();
		block->has_sync = false;
		block->zero = file.get_le<uint16_t>();
		block->one = file.get_le<uint16_t>();
		read_data_tail(*this, *block);
		pending_ = std::move(block);
	} break;

	case 0x15: {
		auto block = std::make_unique<DirectRecording>();
		block->t_states_per_sample = file.get_le<uint16_t>();
		block->pause = file.get_le<uint16_t>();
		block->bits_in_last_byte = std::clamp<uint32_t>(file.get8(), 1, 8);
		block->bytes_remaining = bytes_available(get24(file));
		pending_ = std::move(block);
	} break;

	case 0x18: {
		const uint32_t block_length = file.get_le<uint32_t>();
		const uint16_t pause = file.get_le<uint16_t>();
		const uint32_t sample_rate = get24(file);
		const uint8_t compression = file.get8();
		skip(4); // The pulse count, which the data implies anyway.
		const uint32_t data_length = bytes_available(block_length >= 10 ? block_length - 10 : 0);
		// No more is held than a recording may inflate to; the rest of an over-long block is skipped.
		const uint32_t kept = uint32_t(std::min<size_t>(data_length, CSW::MaximumInflatedSize));
		auto data = file.read(kept);
		skip(long(data_length - kept));
		auto block = std::make_unique<CSWRecording>();
		block->tape = std::make_unique<CSW>(std::move(data),
		                                    compression == 2 ? CSW::CompressionType::ZRLE : CSW::CompressionType::RLE,
		                                    level, sample_rate);
		block->pulses = block->tape->format_serialiser();
		block->pause = pause;
		pending_ = std::move(block);
	} break;

	case 0x19: {
		auto block = std::make_unique<GeneralisedData>();
		const uint32_t block_length = file.get_le<uint32_t>();
		block->block_end = file.tell() + long(block_length);
		block->pause = file.get_le<uint16_t>();

		block->pilot.total = file.get_le<uint32_t>();
		const uint32_t pilot_pulses = file.get8();
		block->pilot.alphabet_size = file.get8();
		if(!block->pilot.alphabet_size) block->pilot.alphabet_size = 256;

		block->data.total = file.get_le<uint32_t>();
		const uint32_t data_pulses = file.get8();
		block->data.alphabet_size = file.get8();
		if(!block->data.alphabet_size) block->data.alphabet_size = 256;

		// Each pilot entry is three bytes and each data symbol at least a bit, so no stream is taken
		// to be longer than the bytes left to hold it. The streams are read as the block plays;
		// the data table follows the pilot stream, and the data stream its table.
		GeneralisedData::read_table(*this, block->pilot, pilot_pulses);
		const long pilot_stream = file.tell();
		block->pilot.total = std::min(block->pilot.total, bytes_available(0xffff'ffff) / 3);
		file.seek(pilot_stream + long(block->pilot.total) * 3, SEEK_SET);
		GeneralisedData::read_table(*this, block->data, data_pulses);
		block->data_stream = file.tell();
		block->data.total = uint32_t(std::min<uint64_t>(block->data.total, uint64_t(bytes_available(0xffff'ffff)) * 8));
		file.seek(pilot_stream, SEEK_SET);
		pending_ = std::move(block);
	} break;

	case 0x20:
		post_gap(file.get_le<uint16_t>());
		break;

	case 0x2b:
		skip(4);
		level = file.get8() != 0;
		break;

	case 0x4b: {
		auto block = std::make_unique<KansasCityStandard>();
		const uint32_t block_length = file.get_le<uint32_t>();
		block->pause = file.get_le<uint16_t>();
		block->pilot_length = file.get_le<uint16_t>();
		block->pilot_remaining = file.get_le<uint16_t>();
		block->zero = file.get_le<uint16_t>();
		block->one = file.get_le<uint16_t>();
		const uint8_t pulses_per_bit = file.get8();
		block->zero_pulses = (pulses_per_bit >> 4) ? (pulses_per_bit >> 4) : 16;
		block->one_pulses = (pulses_per_bit & 0xf) ? (pulses_per_bit & 0xf) : 16;
		const uint8_t framing = file.get8();
		block->leading_bits = framing >> 6;
		block->leading_value = framing & 0x20;
		block->trailing_bits = (framing >> 3) & 3;
		block->trailing_value = framing & 0x04;
		block->msb_first = framing & 0x01;
		block->bytes_remaining = bytes_available(block_length >= 12 ? block_length - 12 : 0);
		pending_ = std::move(block);
	} break;

	// Blocks that describe the tape rather than its signal.
	case 0x21:
		skip(file.get8());
		break;
	case 0x22:
		break;
	case 0x23:
		skip(2);
		break;
	case 0x24:
		skip(2);
		break;
	case 0x25:
		break;
	case 0x26:
		skip(long(file.get_le<uint16_t>()) * 2);
		break;
	case 0x27:
		break;
	case 0x28:
		skip(file.get_le<uint16_t>());
		break;
	case 0x2a:
		skip(4);
		break;
	case 0x30:
		skip(file.get8());
		break;
	case 0x31:
		skip(1);
		skip(file.get8());
		break;
	case 0x32:
		skip(file.get_le<uint16_t>());
		break;
	case 0x33:
		skip(long(file.get8()) * 3);
		break;
	case 0x35:
		skip(16);
		skip(file.get_le<uint32_t>());
		break;
	case 0x5a:
		skip(9);
		break;

	default:
		// Not a block this reader knows: its length can't be known either, so the tape ends here.
		set_is_at_end(true);
		break;
	}
}
