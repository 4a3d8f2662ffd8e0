#pragma once

#include "storage/tape/Tape.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Storage::Tape {

// A Compressed Square Wave recording: the run lengths, in samples, of a square wave's half cycles,
// stored plain or zlib-compressed.
//
// A compressed recording stays compressed: each serialiser inflates its run lengths a window at a time as
// it plays them, so that a reader that listens to the start of a recording, as media analysis does,
// costs no more than that start, however much the whole inflates to, and no reader holds the whole.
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
	// At most `inflation_limit` bytes of run lengths are played.
	CSW(std::vector<uint8_t> data, CompressionType compression, bool initial_level, uint32_t sampling_rate,
	    size_t inflation_limit = MaximumInflatedSize);

	std::unique_ptr<FormatSerialiser> format_serialiser() override;

private:
	void set_data(std::vector<uint8_t> data, CompressionType compression, size_t inflation_limit);

	std::vector<uint8_t> data_; // As stored: plain run lengths, or a zlib stream of them.
	CompressionType compression_ = CompressionType::RLE;
	size_t inflation_limit_ = MaximumInflatedSize;
	Tape::Pulse::Type initial_pulse_type_ = Tape::Pulse::Low;
	uint32_t sampling_rate_ = 1;

	// The run lengths a window at a time: a plain recording's are all one window; a compressed one's
	// are inflated into a window of their own, refilled as it empties. Reads the tape's data in place,
	// so must not outlive it.
	class RunLengths {
	public:
		RunLengths(const std::vector<uint8_t> &data, CompressionType compression, size_t limit);
		~RunLengths();
		RunLengths(const RunLengths &) = delete;
		RunLengths &operator=(const RunLengths &) = delete;

		// Back to the first run length.
		void rewind();
		// The bytes from the current one to the window's end; at least `wanted` of them if the recording
		// has that many more, refilling the window first if need be. They last until the next advance.
		std::span<const uint8_t> available(size_t wanted = 1);
		void advance(size_t count);
		// Whether every run length has been read.
		bool is_at_end() const { return position_ == size_ && exhausted_; }

	private:
		const std::vector<uint8_t> &data_;
		const bool compressed_;
		const size_t limit_;

		const uint8_t *bytes_ = nullptr; // The window: `size_` bytes, of which those from `position_` on are unread.
		size_t size_ = 0, position_ = 0;
		bool exhausted_ = true; // Nothing remains beyond the window.

		// Compressed recordings only.
		std::vector<uint8_t> window_;
		struct Inflater;
		std::unique_ptr<Inflater> inflater_;
		size_t inflated_ = 0;
	};

	class Serialiser final : public FormatSerialiser {
	public:
		Serialiser(const CSW &tape)
		    : initial_type_(tape.initial_pulse_type_), pulse_type_(initial_type_), sampling_rate_(tape.sampling_rate_),
		      runs_(tape.data_, tape.compression_, tape.inflation_limit_) {}

		Tape::Pulse get_next_pulse() override;
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override;
		void reset() override {
			runs_.rewind();
			pulse_type_ = initial_type_;
		}
		bool is_at_end() const override { return runs_.is_at_end(); }

	private:
		// The next run length in samples; 0 only for a long run that claims none.
		uint32_t next_run();

		Tape::Pulse::Type initial_type_, pulse_type_;
		uint32_t sampling_rate_;
		RunLengths runs_;
	};
};

} // namespace Storage::Tape
