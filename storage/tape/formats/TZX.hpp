#pragma once

#include "storage/FileHolder.hpp"
#include "storage/tape/Tape.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace Storage::Tape {

// A TZX file (also CDT for the Amstrad CPC and TSX for the MSX): a header and then blocks, each
// describing part of a signal at the Spectrum's 3.5MHz clock: ROM-style data blocks, tones, pulse
// lists, sampled recordings and symbol-coded data. Blocks are turned into pulses as the tape plays.
class TZX final : public Tape {
public:
	enum Error : int32_t { NotTZX = 0 };

	// Throws Error when the header doesn't match, FileHolder::Error when the file can't be opened.
	explicit TZX(const std::string &file_name);

	std::unique_ptr<FormatSerialiser> format_serialiser() override;

	// A block that becomes more pulses than are worth holding at once; it is played a slice at a time.
	struct PendingBlock;

	class Serialiser final : public PulseQueuedSerialiser {
	public:
		explicit Serialiser(const std::string &file_name);
		~Serialiser() override;

		void reset() override;

		// For blocks: append a pulse at the current level, then invert the level. Pulses of no
		// length only invert the level, so a run of them costs one step however long it claims to be.
		void post_pulse(uint32_t t_states);
		void post_pulse(Time length);
		void post_pulses(uint32_t t_states, uint32_t count);
		// For blocks: the pause after a block, in milliseconds.
		void post_gap(uint32_t milliseconds);

		bool level = false;
		FileHolder file;
		long file_size = 0;

		// Bytes of the file from the current position on, at most `claimed`; a block's own length
		// fields never take a read past the end of the file.
		uint32_t bytes_available(uint32_t claimed);

	private:
		void push_next_pulses() override;
		void read_block(uint8_t id);

		std::unique_ptr<PendingBlock> pending_;
	};

private:
	std::string file_name_;
};

} // namespace Storage::Tape
