#pragma once

#include "storage/TargetPlatforms.hpp"
#include "storage/tape/Tape.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Storage::Tape {

// A Commodore program file (a two-byte load address, then the program) played as the tape that the
// Vic-20's or the Plus/4's ROM would have recorded when saving it: a header block naming it "PRG"
// and a data block holding it, each recorded twice, at the recording rate of the machine it plays for.
class PRG final : public Tape {
public:
	enum Error : int32_t { NotPRG = 0 };

	// Throws Error for a file of fewer than three bytes or more than 65,537, or whose program would run
	// past the top of memory; FileHolder::Error when it can't be opened.
	explicit PRG(const std::string &file_name);

	std::unique_ptr<FormatSerialiser> format_serialiser() override;

private:
	std::string file_name_;
	uint16_t load_address_ = 0;
	uint16_t length_ = 0;

	// The recording as it plays, pulse by pulse. It has no virtual functions: its steps run once a pulse,
	// and the serialiser below reaches them once a batch.
	class Recording {
	public:
		Recording(const std::string &file_name, uint16_t load_address, uint16_t length);

		Tape::Pulse get_next_pulse();
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count);
		void reset();
		// Once the last block's end marker has been played in full.
		bool is_at_end() const {
			return file_phase_ == FilePhase::AtEnd && (output_token_ == Token::Silence || bit_phase_ == 3);
		}
		void set_target_platforms(TargetPlatform::IntType platforms);

	private:
		enum class FilePhase { HeaderLeader, Header, HeaderDataGap, Data, AtEnd };
		enum class Token { Leader, Zero, One, WordMarker, EndOfBlockMarker, Silence };

		void get_next_output_token();
		// How many leader tokens follow the current one before anything else.
		int leader_tokens_ahead() const;
		// The pulse at `bit_phase` (0-3) of the current token.
		Tape::Pulse pulse(int bit_phase) const;
		uint8_t header_byte(int index) const;

		std::vector<uint8_t> program_;
		const uint16_t load_address_;

		FilePhase file_phase_ = FilePhase::HeaderLeader;
		int phase_offset_ = 0;
		int bit_phase_ = 3;
		Token output_token_ = Token::Leader;
		uint8_t output_byte_ = 0;
		uint8_t check_digit_ = 0;
		uint8_t copy_mask_ = 0x80;

		// Half-wave lengths, in microseconds.
		uint32_t leader_length_ = 0, short_length_ = 0, medium_length_ = 0, long_length_ = 0;
	};

	class Serialiser final : public FormatSerialiser, public TargetPlatform::Recipient {
	public:
		Serialiser(const std::string &file_name, uint16_t load_address, uint16_t length)
		    : recording_(file_name, load_address, length) {}

		Tape::Pulse get_next_pulse() override { return recording_.get_next_pulse(); }
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override {
			return recording_.get_next_pulses(pulses, count);
		}
		void reset() override { recording_.reset(); }
		bool is_at_end() const override { return recording_.is_at_end(); }
		void set_target_platforms(TargetPlatform::IntType platforms) override {
			recording_.set_target_platforms(platforms);
		}

	private:
		Recording recording_;
	};
};

} // namespace Storage::Tape
