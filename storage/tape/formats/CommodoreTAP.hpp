#pragma once

#include "storage/FileHolder.hpp"
#include "storage/TargetPlatforms.hpp"
#include "storage/tape/Tape.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Storage::Tape {

// A sampled Commodore tape ("C64-TAPE-RAW" or "C16-TAPE-RAW"): after a 20-byte header, each value is
// the length of one wave (or, in version 2, of one half wave) in the recording machine's cycles. A
// byte counts eight cycles; from version 1 on a zero byte introduces a 24-bit count of single cycles.
// The header names the machine that recorded it, which the tape reports as its platform.
class CommodoreTAP final : public Tape, public TargetPlatform::Distinguisher {
public:
	enum Error : int32_t { NotCommodoreTAP = 0 };

	// Throws Error for a file that isn't such a tape; FileHolder::Error when it can't be opened.
	explicit CommodoreTAP(const std::string &file_name);

	std::unique_ptr<FormatSerialiser> format_serialiser() override;
	TargetPlatform::IntType target_platforms() override;

private:
	std::string file_name_;
	uint32_t clock_rate_ = 1;
	bool half_waves_ = false;
	bool updated_layout_ = false;
	uint8_t platform_byte_ = 0;

	class Serialiser final : public FormatSerialiser {
	public:
		Serialiser(const std::string &file_name, uint32_t clock_rate, bool half_waves, bool updated_layout);

		Tape::Pulse get_next_pulse() override;
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override;
		void reset() override;
		// Once the last value has been played; the second half of a full wave is still to come after
		// its first.
		bool is_at_end() const override;

	private:
		// The next value's length in cycles, or nothing at the end of the file.
		bool read_value(uint32_t &cycles);
		void end();

		// The values, as the file held them when the tape was opened: every pulse reads one or four of
		// them, so they are read from memory rather than the file a byte at a time.
		std::vector<uint8_t> values_;
		size_t position_ = 0;
		Tape::Pulse current_pulse_;
		const uint32_t clock_rate_;
		const bool half_waves_;
		const bool updated_layout_;
		bool is_at_end_ = false;
	};
};

} // namespace Storage::Tape
