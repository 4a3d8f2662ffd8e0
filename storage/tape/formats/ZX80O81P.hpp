#pragma once

#include "storage/TargetPlatforms.hpp"
#include "storage/tape/PulseBuffer.hpp"
#include "storage/tape/Tape.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Storage::Tape {

// A ZX80 program (".o", ".80") or ZX81 program (".p", ".81", ".p81") file, played as the ROMs record
// it. ".p" and ".81" files lack the program name that the ZX81 saves first, so an empty name (a lone
// terminator) is put in front of them.
class ZX80O81P final : public Tape, public TargetPlatform::Distinguisher {
public:
	enum Error : int32_t { NotZX80O81P = 0 };

	explicit ZX80O81P(const std::string &file_name);

	std::unique_ptr<FormatSerialiser> format_serialiser() override;

	// ZX80 or ZX81, from the extension; every platform when the extension doesn't say.
	TargetPlatform::IntType target_platforms() override { return target_platform_; }

private:
	std::vector<uint8_t> data_;
	TargetPlatform::IntType target_platform_ = ~TargetPlatform::IntType(0);

	// Reads the tape's data in place, so must not outlive it.
	class Serialiser final : public FormatSerialiser {
	public:
		explicit Serialiser(const std::vector<uint8_t> &data) : data_(data) {}

		Tape::Pulse get_next_pulse() override;
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override;
		void reset() override;
		bool is_at_end() const override;

	private:
		// Queues the pulses of the next byte.
		void queue_byte(uint8_t byte);

		const std::vector<uint8_t> &data_;
		size_t data_pointer_ = 0;
		bool has_beginning_ = false;
		bool is_past_end_ = false;

		// A byte is played as a whole: its pulses (at most eight bits of nineteen) are worked out at once
		// and handed out from here.
		static constexpr size_t MostBytePulses = 8 * 19;
		PulseBuffer<MostBytePulses> pulses_;
	};
};

} // namespace Storage::Tape
