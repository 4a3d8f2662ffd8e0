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

// A recording known by the bytes it plays rather than by its pulses: every bit one long half-wave (a 0)
// or two short ones (a 1), most significant first, each half-wave a change of level, as a ".k7" file
// plays for the MO machines. Its bits are read without making a pulse: at a bit length that
// Parser::reads_half_waves_as_bits accepts, they are exactly what get_bit makes of those half-waves,
// and the tape ends where the pulses' tape would. A parser meeting the recording at any level skips
// at most the first half-wave, a long one, which only puts one more 0 ahead of the first sync.
class RecordedBits {
public:
	// `bytes` as played, heard through a budget of `pulse_limit` pulses (BudgetedTape's): a bit whose
	// last half-wave is the limit's, or past it, is lost, the tape having ended as it completes.
	RecordedBits(std::vector<uint8_t> bytes, uint64_t pulse_limit);

	// 0x100 | the next bit, or 0 once the recording or the budget has ended.
	uint16_t get_bit() {
		if(next_ >= available_) {
			is_at_end_ = true;
			return 0;
		}
		const size_t bit = next_++;
		return uint16_t(0x100 | ((bytes_[bit >> 3] >> (~bit & 7)) & 1));
	}

	// Reads bits up to and including the next block sync, taking the bits before the first read as 0s;
	// false, at the end, if the bits end first. As reading bit by bit into a 32-bit shift register until
	// it holds the sync would, but byte by byte.
	bool skip_past_sync();

	// Whether a bit has failed since the last rewind: reading the pulses, the end of the tape is
	// reached only by a bit that fails, and every bit that fails reaches it.
	bool is_at_end() const { return is_at_end_; }
	void reset() {
		next_ = 0;
		is_at_end_ = false;
	}

private:
	std::vector<uint8_t> bytes_;
	// Bits that can be read: those that end before the budget does.
	size_t available_ = 0;
	size_t next_ = 0;
	bool is_at_end_ = false;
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

	// Whether, at `bit_length`, get_bit takes a `long_half_wave` for a bit on its own and two
	// `short_half_wave`s, but not one, for another: whether it reads a RecordedBits' half-waves as its bits.
	static bool reads_half_waves_as_bits(int bit_length, Time long_half_wave, Time short_half_wave);

	// As above, from bits already known.
	std::optional<Block> get_block(RecordedBits &bits);
	std::optional<File> get_file(RecordedBits &bits);

	int level() const { return level_; }

private:
	int level_;

	// A tape is recorded at one speed, so the bit length is measured once, by the first block read,
	// and kept: measuring again for every block would step back over the measured stretch each time,
	// and stepping back means replaying the tape from its start.
	std::optional<int> bit_length_;
};

} // namespace Storage::Tape::Thomson
