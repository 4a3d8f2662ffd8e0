#pragma once

#include "storage/tape/Tape.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Storage::Tape {

// A Compressed Square Wave recording: the run lengths, in samples, of a square wave's half cycles,
// stored plain or zlib-compressed.
class CSW final : public Tape {
public:
	enum Error : int32_t { NotCSW = 0 };

	enum class CompressionType { RLE, ZRLE };

	// The most run-length bytes a recording may inflate to. Each byte is at least one sample, so this
	// is hours of signal at any real sampling rate; a small file claiming more is not a recording.
	// Plain recordings are held to the same limit, and no more of a compressed one is read either:
	// a stream can't inflate to less than it occupies.
	static constexpr size_t MaximumInflatedSize = 64 * 1024 * 1024;

	// Throws Error for a file that isn't a CSW recording, FileHolder::Error when it can't be opened.
	explicit CSW(const std::string &file_name);

	// A recording held in memory, as a TZX file embeds them; `initial_level` is the level before
	// the first pulse. Bad data never throws: it plays as far as it goes.
	// At most `inflation_limit` bytes of run lengths are kept.
	CSW(std::vector<uint8_t> data, CompressionType compression, bool initial_level, uint32_t sampling_rate,
	    size_t inflation_limit = MaximumInflatedSize);

	std::unique_ptr<FormatSerialiser> format_serialiser() override;

private:
	void set_data(std::vector<uint8_t> data, CompressionType compression, size_t inflation_limit);

	std::vector<uint8_t> data_;
	Tape::Pulse::Type initial_pulse_type_ = Tape::Pulse::Low;
	uint32_t sampling_rate_ = 1;

	// Reads the tape's data in place, so must not outlive it.
	class Serialiser final : public FormatSerialiser {
	public:
		Serialiser(const std::vector<uint8_t> &data, Tape::Pulse::Type initial_type, uint32_t sampling_rate)
		    : initial_type_(initial_type), pulse_type_(initial_type), sampling_rate_(sampling_rate), data_(data) {}

		Tape::Pulse get_next_pulse() override;
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override;
		void reset() override {
			position_ = 0;
			pulse_type_ = initial_type_;
		}
		bool is_at_end() const override { return position_ >= data_.size(); }

	private:
		// The next run length in samples; 0 only for a long run that claims none.
		uint32_t next_run();

		Tape::Pulse::Type initial_type_, pulse_type_;
		uint32_t sampling_rate_;
		const std::vector<uint8_t> &data_;
		size_t position_ = 0;
	};
};

} // namespace Storage::Tape
