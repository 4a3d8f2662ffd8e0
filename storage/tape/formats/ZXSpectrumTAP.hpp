#pragma once

#include "storage/FileHolder.hpp"
#include "storage/tape/Tape.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace Storage::Tape {

// A ZX Spectrum TAP file: nothing but a chain of blocks, each a 16-bit length and that many bytes,
// the first of them the ROM's flag byte (0 for a header). It is played as the ROM's own recording.
class ZXSpectrumTAP final : public Tape {
public:
	enum Error : int32_t { NotZXSpectrumTAP = 0 };

	// Throws Error when the blocks don't end exactly at the end of the file; FileHolder::Error when
	// the file can't be opened.
	explicit ZXSpectrumTAP(const std::string &file_name);

	std::unique_ptr<FormatSerialiser> format_serialiser() override;

private:
	std::string file_name_;

	class Serialiser final : public FormatSerialiser {
	public:
		explicit Serialiser(const std::string &file_name);

		Tape::Pulse get_next_pulse() override;
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override;
		void reset() override;
		bool is_at_end() const override;

	private:
		void start_block();
		bool file_is_exhausted() const;

		mutable FileHolder file_;
		long file_size_ = 0;

		uint16_t block_length_ = 0;
		uint16_t bytes_sent_ = 0;
		uint8_t block_type_ = 0;
		uint8_t data_byte_ = 0;
		enum class Phase { Pilot, Data, Gap } phase_ = Phase::Gap;
		int32_t distance_into_phase_ = 0;
		bool trailing_gap_fetched_ = false;
	};
};

} // namespace Storage::Tape
