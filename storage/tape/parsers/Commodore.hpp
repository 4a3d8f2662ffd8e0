#pragma once

#include "storage/TargetPlatforms.hpp"
#include "storage/tape/Tape.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The tape recording of the Vic-20 and the C16/Plus/4 ROMs. Each wave is short, medium or long
// (the thresholds differ between the two machines' ROMs); pairs of waves make symbols: a long and a
// medium wave mark the start of a byte, then each bit is short-medium (0) or medium-short (1), eight
// data bits least significant first and an odd-parity bit. Every block is recorded twice, each copy
// after a leader of short waves and a countdown of nine bytes (0x89 ... 0x81 before the first copy,
// 0x09 ... 0x01 before the repeat), and ends with a check byte, the XOR of everything before it.
namespace Storage::Tape::Commodore {

enum class WaveType : int32_t { Short, Medium, Long, Unrecognised };
enum class SymbolType : int32_t { One, Zero, Word, EndOfBlock, Unrecognised };

// A header block as read.
struct Header {
	enum Type : int32_t {
		RelocatableProgram = 0,    // Tape byte 1.
		NonRelocatableProgram = 1, // 3.
		DataSequenceHeader = 2,    // 4.
		DataBlock = 3,             // 2.
		EndOfTape = 4,             // 5.
		Unknown = 5,               // Anything else.
	};
	Type type = Unknown;

	// The 191 bytes after the type byte.
	std::vector<uint8_t> data;

	// Set from the data unless the type is DataBlock.
	std::wstring name;
	std::vector<uint8_t> raw_name;
	uint16_t starting_address = 0;
	uint16_t ending_address = 0;

	bool parity_was_valid = false;
	bool duplicate_matched = false;

	// Writes the header as the ROM keeps it in its tape buffer: the tape byte of the type (255 for
	// Unknown), then the data, no more than `length` bytes in all.
	void serialise(uint8_t *target, size_t length) const;
};

// A data block as read, without its check byte.
struct Data {
	std::vector<uint8_t> data;
	bool parity_was_valid = false;
	bool duplicate_matched = false;
};

// Reads blocks from a tape. Like every tape decoder it takes pulses from the serialiser it is given and
// no more than it needs, so a fast loader leaves the tape where the block ended.
//
// Every pulse of a recording passes through here one at a time, most of them leader, so the decoder keeps
// its state itself, in a class with no virtual calls: waves pair up into symbols as they end, so no more
// than one wave ever waits for its partner, and no more than one symbol ever waits to be read.
class Parser final {
public:
	// Plus4 selects the Plus/4 ROM's wave thresholds, any other value the Vic-20's.
	explicit Parser(TargetPlatform::IntType target_platform);

	// The next header or data block, each chosen from the better of its two copies; null when neither
	// copy could be read.
	std::unique_ptr<Header> get_next_header(TapeSerialiser &serialiser);
	std::unique_ptr<Data> get_next_data(TapeSerialiser &serialiser);

	// The mean length in seconds of the first (up to ten) waves of that type seen; 0 for a type of
	// which none has been seen, or for a value that names no type.
	float get_average_wave_length(int type) const;

	// Consumes one pulse, possibly making a symbol.
	void process_pulse(const Tape::Pulse &pulse) {
		// A wave is a low part followed by a high part: it ends where a high part gives way to anything else.
		const bool is_high = pulse.type == Tape::Pulse::High;
		if(!is_high && previous_was_high_) end_wave();
		wave_length_ += pulse.length.as_float();
		previous_was_high_ = is_high;
	}

	// True when the serialiser has run out and no symbol is waiting.
	bool is_at_end(const TapeSerialiser &serialiser) const { return serialiser.is_at_end() && !has_symbol_; }

	// With false, the searches for a leader and for a countdown take one symbol at a time, as the
	// recording is defined, rather than passing over held pulses at once: for checking one against the other.
	void set_passes_searches(bool passes) { passes_searches_ = passes; }

private:
	// The type of a wave of that length, in seconds.
	WaveType classify(float length) const;
	// The wave that has just ended: pairs it with the waiting one, or makes it the one that waits.
	void end_wave();
	// Passes over the held pulses that only repeat the waiting wave, for a reader that wants nothing
	// but a byte's marker: see the definition.
	void skip_repeated_waves(TapeSerialiser &serialiser);
	void take_wave(WaveType wave);
	void push_symbol(SymbolType symbol) {
		symbol_ = symbol;
		has_symbol_ = true;
	}

	// Reads pulses until a symbol is made or the tape ends; at the end, answers the previous symbol
	// again, so readers ask is_at_end first.
	// The pulses the serialiser holds are read where they lie, and taken together once used.
	SymbolType get_next_symbol(TapeSerialiser &serialiser) {
		while(!has_symbol_) {
			const auto held = serialiser.held_pulses();
			if(held.empty()) {
				if(serialiser.is_at_end()) break;
				process_pulse(serialiser.get_next_pulse());
				continue;
			}
			size_t used = 0;
			do {
				process_pulse(held[used++]);
			} while(!has_symbol_ && used < held.size());
			serialiser.take_held_pulses(used);
		}
		has_symbol_ = false;
		return symbol_;
	}

	// A byte partly read: `bits` is -1 while its marker is looked for, then the number of its nine bits
	// read, each in `value` at its place, least significant first.
	struct ByteReading {
		int bits = -1;
		uint32_t value = 0;
	};
	// The countdown before a copy of a block: nine bytes counting down from `top`; `matched` is how many
	// of them the bytes just read end with. Its bytes differ from one another, so a byte that doesn't
	// continue a partial match can only begin a new one.
	struct Countdown {
		uint8_t top;
		int matched = 0;
		// Takes the next byte; true once all nine have been read.
		bool take(uint8_t byte) {
			matched = byte == uint8_t(top - matched) ? matched + 1 : byte == top;
			return matched == 9;
		}
	};

	std::unique_ptr<Header> get_next_header_body(TapeSerialiser &serialiser, bool is_original);
	std::unique_ptr<Data> get_next_data_body(TapeSerialiser &serialiser, bool is_original);
	void proceed_to_leader(TapeSerialiser &serialiser);
	bool proceed_to_landing_zone(TapeSerialiser &serialiser, bool is_original);
	// The next byte, or the rest of the byte `reading` has begun.
	uint8_t get_next_byte(TapeSerialiser &serialiser);
	uint8_t get_next_byte(TapeSerialiser &serialiser, ByteReading reading);
	// A byte's bits, its marker read.
	uint8_t get_next_byte_contents(TapeSerialiser &serialiser);
	uint8_t get_next_byte_contents(TapeSerialiser &serialiser, ByteReading reading);
	uint8_t finish_byte(uint32_t value);

	// The searches, passing over held pulses: see the definition.
	template <bool IsCountdown>
	bool pass_search(TapeSerialiser &serialiser, Countdown *countdown = nullptr, ByteReading *reading = nullptr);

	// Wave-length thresholds, in seconds: the shortest Short, Medium and Long wave and the shortest that
	// is too long to be any of them. The Plus/4 ROM records at a slower rate than the Vic-20's.
	struct Thresholds {
		float minimum_short, minimum_medium, minimum_long, maximum_long;
	};
	// The Vic-20 ROM's waves last about 313, 449 and 593 microseconds. Each boundary between two kinds lies
	// halfway between them, so that a tape that plays a little fast or slow (a stretched tape, a recording
	// sampled at a low rate, the ROM's own waves played at another machine's clock) still reads.
	static constexpr float Vic20Short = 313e-6f, Vic20Medium = 449e-6f, Vic20Long = 593e-6f;
	static constexpr Thresholds Vic20Thresholds{0.000182f, (Vic20Short + Vic20Medium) / 2.0f,
	                                            (Vic20Medium + Vic20Long) / 2.0f, 0.001368f};
	static constexpr Thresholds Plus4Thresholds{0.00024f, 0.00072f, 0.00144f, 0.00384f};
	const Thresholds &thresholds_;
	uint8_t checksum_ = 0;
	bool error_flag_ = false;
	SymbolType symbol_{};
	bool has_symbol_ = false;
	bool previous_was_high_ = false;
	bool wave_is_waiting_ = false;
	WaveType waiting_wave_ = WaveType::Unrecognised;
	float wave_length_ = 0.0f;
	bool passes_searches_ = true;

	struct WaveStatistics {
		float total = 0.0f;
		int32_t count = 0;
	} wave_statistics_[4];
};

// PETSCII as text: the unshifted (upper case and graphics) or shifted (lower and upper case) set.
// Control codes other than return and delete are left out.
std::wstring petscii_to_wstring(const uint8_t *bytes, int count, bool shifted);

} // namespace Storage::Tape::Commodore
