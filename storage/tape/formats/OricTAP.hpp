#pragma once

#include "storage/FileHolder.hpp"
#include "storage/tape/PulseBuffer.hpp"
#include "storage/tape/Tape.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace Storage::Tape {

// An Oric ".tap" file: the bytes of one or more tape files as the ROM reads them. Each file is a run
// of 0x16 sync bytes and 0x24, a nine-byte header (type, auto-run flag, end and start addresses,
// big-endian), the name ended by 0x00, and the program bytes from the start address to the end
// address inclusive. The serialiser plays it as the ROM's fast recording: every byte a 13-bit word
// (start bit, data least significant bit first, odd parity, three stop bits), every bit one cycle of
// 1/4800 s low and then 1/4800 s (1) or 2/4800 s (0) high, each file preceded by 258 syncs and 0x24,
// and a short gap between header and data.
class OricTAP final : public Tape {
public:
	enum Error : int32_t { NotOricTAP = 0 };

	// Throws Error unless the file starts with at least three 0x16 bytes, then 0x24 and a whole header;
	// FileHolder::Error when it can't be opened.
	explicit OricTAP(const std::string &file_name);

	std::unique_ptr<FormatSerialiser> format_serialiser() override;

	class Serialiser final : public FormatSerialiser {
	public:
		explicit Serialiser(const std::string &file_name);

		Tape::Pulse get_next_pulse() override;
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override;
		void reset() override;
		bool is_at_end() const override { return phase_ == Phase::End; }

	private:
		// Moves on to the next word (or gap pulse) and queues its pulses; none once the tape has ended.
		void queue_word();

		FileHolder file_;

		// A word is played as a whole: its 26 pulses are worked out at once and handed out from here.
		static constexpr size_t WordPulses = 26;
		PulseBuffer<WordPulses> pulses_;

		enum class Phase : int32_t { LeadIn, Header, Data, Gap, End };
		Phase phase_ = Phase::LeadIn, next_phase_ = Phase::LeadIn;
		int32_t phase_counter_ = 0;
		uint16_t data_end_address_ = 0, data_start_address_ = 0;
	};

private:
	std::string file_name_;
};

} // namespace Storage::Tape
