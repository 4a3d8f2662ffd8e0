#pragma once

#include "storage/tape/Tape.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The Thomson MO recording: each bit starts with a level change; a 0 is one long half-wave and a 1 two
// short ones, so a 1 ends at the level it started from. Bytes go most significant bit first. A block is
// a run of 0x01 bytes, the sync 0x3C 0x5A, a type, a length L counting itself and the type, L - 2 data
// bytes and a checksum that makes the data's sum 0 modulo 256. A file is a header block (type 0, 14
// bytes: name, extension, file type and a 16-bit value), data blocks (type 1) and an end block.
namespace Storage::Tape::Thomson {

struct Block {
	uint8_t type = 0;
	std::vector<uint8_t> data;
	// The data's sum plus the stored checksum, modulo 256: 0 for an intact block.
	uint8_t checksum = 0;
};

struct File {
	std::string name;      // Up to eight characters, trailing spaces removed.
	std::string extension; // Up to three.
	uint8_t type = 0;      // 0 for a BASIC program.
	uint16_t value = 0;
	std::vector<uint8_t> data;
};

class Parser {
public:
	// `level` is the level (a pulse type) the signal is taken to be at before the first bit.
	explicit Parser(int level) : level_(level) {}

	// The bit length, in microseconds, that separates one long half-wave from two short ones: two
	// thirds of the longest common half-wave among the next few hundred, or 555 (1200 baud) when the
	// tape ends before there are enough.
	int find_bit_length(TapeSerialiser &serialiser);

	// 0x100 | the next bit, or 0 if the tape ends first.
	uint16_t get_bit(TapeSerialiser &serialiser, int bit_length);

	// 0x100 | the next byte, or 0.
	uint16_t get_byte(TapeSerialiser &serialiser, int bit_length);

	// The next block, whatever its checksum; nothing when the tape ends before one is complete.
	std::optional<Block> get_block(TapeSerialiser &serialiser);

	// The next file, if the next block is a file header.
	std::optional<File> get_file(TapeSerialiser &serialiser);

	int level() const { return level_; }

private:
	int level_;

	// A tape is recorded at one speed, so the bit length is measured once, by the first block read,
	// and kept: measuring again for every block would step back over the measured stretch each time,
	// and stepping back means replaying the tape from its start.
	std::optional<int> bit_length_;
};

} // namespace Storage::Tape::Thomson
