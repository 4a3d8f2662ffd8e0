#pragma once

#include "storage/TargetPlatforms.hpp"
#include "storage/tape/parsers/TapeParser.hpp"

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

class Parser final : public PulseClassificationParser<WaveType, SymbolType> {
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

	void process_pulse(const Tape::Pulse &pulse) override;

private:
	void inspect_waves(std::span<const WaveType> waves) override;

	std::unique_ptr<Header> get_next_header_body(TapeSerialiser &serialiser, bool is_original);
	std::unique_ptr<Data> get_next_data_body(TapeSerialiser &serialiser, bool is_original);
	void proceed_to_leader(TapeSerialiser &serialiser);
	bool proceed_to_landing_zone(TapeSerialiser &serialiser, bool is_original);
	uint8_t get_next_byte(TapeSerialiser &serialiser);
	uint8_t get_next_byte_contents(TapeSerialiser &serialiser);

	const TargetPlatform::IntType target_platform_;
	uint8_t checksum_ = 0;
	bool previous_was_high_ = false;
	float wave_length_ = 0.0f;

	struct WaveStatistics {
		float total = 0.0f;
		int32_t count = 0;
	} wave_statistics_[4];
};

// PETSCII as text: the unshifted (upper case and graphics) or shifted (lower and upper case) set.
// Control codes other than return and delete are left out.
std::wstring petscii_to_wstring(const uint8_t *bytes, int count, bool shifted);

} // namespace Storage::Tape::Commodore
