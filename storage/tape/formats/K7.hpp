#pragma once

#include "storage/FileHolder.hpp"
#include "storage/TargetPlatforms.hpp"
#include "storage/tape/Tape.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Storage::Tape {

namespace K7Detail {

// The bytes a ".k7" file plays, from the bytes of the file: a lead-in, then the file's bytes with a gap
// after each block. `read` gives the file's next byte.
class Framing {
public:
	template <typename ReadT> uint8_t next_byte(ReadT &&read);

private:
	// Where the byte source is: lead-in, copying, type and length, block body, gap.
	enum class State { LeadIn, Copying, TypeAndLength, Body, Gap } state_ = State::LeadIn;
	int counter_ = 0;
	uint16_t last_two_bytes_ = 0;
};

} // namespace K7Detail

// A Thomson ".k7" (or ".k5") file: the bytes the machine's cassette routines read, with neither the
// lead-in before each block nor the gap after it, and no timing. The serialiser puts them back: ten
// 0x01 bytes before the tape's first byte and fifty after each block, found by its 0x3C 0x5A sync.
//
// The MO machines record each bit as one long half-wave (0) or two short ones (1), every bit starting
// with a level change; the TO machines send each byte framed by a start bit and two stop bits, as
// bursts of 4.5 kHz (0) or 6.3 kHz (1). A serialiser told exactly the TO platform plays the second.
class K7 final : public Tape {
public:
	enum Error : int32_t { NotK7 = 0 };

	// Any recording is a run of bytes, so only a file with none, or that is no regular file, is refused
	// (Error); FileHolder::Error when it can't be opened.
	explicit K7(const std::string &file_name);

	std::unique_ptr<FormatSerialiser> format_serialiser() override;

	// The MO half-waves: a 0 is one long one, a 1 two short ones.
	static constexpr Storage::Time MOLongHalfWave{1, 1200};
	static constexpr Storage::Time MOShortHalfWave{1, 2400};

	// The first `limit` bytes the serialiser plays, lead-in and gaps included, up to and including the
	// 0xFF read at the end of the file; the MO machines hear each as one long half-wave for every 0 bit
	// and two short ones for every 1, most significant bit first.
	std::vector<uint8_t> played_bytes(size_t limit) const;

	class Serialiser final : public PulseQueuedSerialiser, public TargetPlatform::Recipient {
	public:
		explicit Serialiser(const std::string &file_name);

		void reset() override;
		void set_target_platforms(TargetPlatform::IntType platforms) override { platforms_ = platforms; }

	private:
		void push_next_pulses() override;
		void push_mo_byte(uint8_t byte);
		void push_to_byte(uint8_t byte);

		FileHolder file_;
		// The level of the last pulse, as a pulse type; MO bits start by inverting it.
		int output_level_ = Tape::Pulse::High;
		TargetPlatform::IntType platforms_ = ~TargetPlatform::IntType(0);
		K7Detail::Framing framing_;
	};

private:
	std::string file_name_;
};

} // namespace Storage::Tape
