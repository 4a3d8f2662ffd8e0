#pragma once

#include "storage/tape/Tape.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Storage::Tape {

// A Tandy Color Computer or Dragon ".cas" file: the bytes the machine's cassette routines read, least
// significant bit first, with no timing. Blocks are found in the bit stream at any alignment: the sync
// byte 0x3C, a type, a length n, n bytes of data and a checksum (the sum of type, length and data).
// Only blocks whose checksum holds are kept, and each is played after a leader of 0x55 bytes, every bit
// one cycle of 2400 Hz (1) or 1200 Hz (0).
class CoCoCAS final : public Tape {
public:
	enum Error : int32_t { NotCoCoCAS = 0 };

	// A cassette holds well under this: two hours at the machine's average rate is about 1.4 MB.
	static constexpr size_t MaximumFileSize = 2 * 1024 * 1024;

	// Throws Error when the file holds no intact block or is too long for a cassette;
	// FileHolder::Error when it can't be opened.
	explicit CoCoCAS(const std::string &file_name);

	std::unique_ptr<FormatSerialiser> format_serialiser() override;

	// Each block is played after a leader of this many 0x55 bytes.
	static constexpr size_t LeaderLength = 150;

	// The first `limit` bytes the tape plays, each block after its leader: every byte is sixteen pulses,
	// a Low then a High for each bit, least significant first.
	std::vector<uint8_t> played_bytes(size_t limit) const;

	// The blocks found, each as stored: sync, type, length, data and checksum.
	size_t block_count() const { return block_starts_.size() - 1; }
	std::vector<uint8_t> block(size_t index) const {
		return std::vector<uint8_t>(blocks_.begin() + std::ptrdiff_t(block_starts_[index]),
		                            blocks_.begin() + std::ptrdiff_t(block_starts_[index + 1]));
	}

	// Reads the tape's blocks in place, so must not outlive it. Each pulse is found from the byte it
	// belongs to; nothing is queued.
	class Serialiser final : public FormatSerialiser {
	public:
		explicit Serialiser(const CoCoCAS &tape) : tape_(tape) { reset(); }

		Tape::Pulse get_next_pulse() override;
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override;
		void reset() override;
		bool is_at_end() const override { return is_at_end_; }

	private:
		// The byte being played: one of the leader's, or of the block after it.
		uint8_t byte() const;
		// Moves on by `count` pulses, no more than remain of the byte.
		void advance(size_t count);

		const CoCoCAS &tape_;
		size_t block_ = 0; // the block whose leader or bytes are playing
		size_t byte_ = 0;  // bytes played of the block's leader and the block
		size_t pulse_ = 0; // pulses played of the byte
		bool is_at_end_ = false;
	};

private:
	// Every block's bytes end to end; block i is from block_starts_[i] up to block_starts_[i + 1].
	std::vector<uint8_t> blocks_;
	std::vector<size_t> block_starts_{0};
};

} // namespace Storage::Tape
