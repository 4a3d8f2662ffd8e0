#pragma once

#include "storage/FileHolder.hpp"
#include "storage/tape/Tape.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Storage::Tape {

// A Thomson ".lep" recording: one signed byte per half-wave, its sign the level (positive high,
// negative low) and its magnitude the length in 50 microsecond units; a zero byte is a long stretch
// (127 units) that keeps the previous level.
class LEP final : public Tape {
public:
	enum Error : int32_t { NotLEP = 0 };

	// Every byte is a half-wave, so only a file with none, or that is no regular file, is refused
	// (Error); FileHolder::Error when it can't be opened.
	explicit LEP(const std::string &file_name);

	std::unique_ptr<FormatSerialiser> format_serialiser() override;

	class Serialiser final : public FormatSerialiser {
	public:
		explicit Serialiser(const std::string &file_name);

		Tape::Pulse get_next_pulse() override;
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override;
		void reset() override;
		bool is_at_end() const override { return at_end_; }

	private:
		// The pulse of a half-wave byte other than the one that keeps the level.
		Tape::Pulse pulse(uint8_t byte) {
			if(!byte) return Tape::Pulse(level_, Time(LevelHeldLength, ClockRate));
			const auto &result = pulses()[byte];
			level_ = result.type;
			return result;
		}
		static constexpr uint32_t ClockRate = 20000;
		static constexpr uint32_t LevelHeldLength = 127;
		static const std::array<Tape::Pulse, 256> &pulses();

		// Refills the buffer from the file; false at its end.
		bool refill();

		FileHolder file_;
		Tape::Pulse::Type level_ = Tape::Pulse::High;
		bool at_end_ = false;
		// The file is read a buffer at a time rather than a byte per half-wave.
		uint8_t buffer_[4096];
		size_t next_ = 0, held_ = 0;
	};

private:
	std::string file_name_;
};

} // namespace Storage::Tape
