#pragma once

#include "storage/tape/Tape.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Storage::Tape {

// A producer of pulses that can say how many of those ahead of it are a steady tone — half cycles of one
// length, alternately High and Low — and pass over them without making each. A tone's thousands of
// identical cycles can then be listened to at once; so can the recorded bytes between tones be passed
// over by a listener waiting for the next tone.
class ToneProducer {
public:
	// The number of tone pulses from the next, which is stored to `next`; zero if the next is no tone's.
	virtual uint64_t tone_ahead(Tape::Pulse &next) const = 0;
	// Passes over `count` pulses, no more than tone_ahead gives.
	virtual void skip_tone(uint64_t count) = 0;

	// Recorded bytes ahead, which can hold no tone: `pulses` pulses from the next, whose first is of
	// `first_type`, alternately High and Low, each of one of the two `lengths`, in runs of one length of
	// two to `longest_run` pulses (the first run excepted, which may be cut short). The pulse after
	// them starts a run of the other length than their last, of two pulses or more. No pulses when the
	// next aren't such a stretch.
	struct Stretch {
		uint64_t pulses = 0;
		Tape::Pulse::Type first_type = Tape::Pulse::High;
		Storage::Time lengths[2];
		uint64_t longest_run = 0;
	};
	virtual Stretch stretch_ahead() const = 0;
	// Passes over all of the pulses stretch_ahead gives.
	virtual void skip_stretch() = 0;

protected:
	~ToneProducer() = default;
};

// An MSX CAS file: the data blocks of a cassette, each introduced by a fixed eight-byte block header,
// with no header of the file's own. It is split into blocks once, when opened, and played as the MSX
// BIOS records: a 4800 Hz tone before every block, long before a file's first block, a second of
// silence before every file but the first, then each byte at 2400 baud as a start bit, eight data bits
// least significant first and two stop bits.
class MSXCAS final : public Tape {
public:
	enum Error : int32_t { NotMSXCAS = 0 };

	// The largest file taken: well beyond the hour a cassette side holds at 2400 baud (about 780 KB).
	static constexpr int64_t MaximumSize = 4 * 1024 * 1024;

	// The recording is timed in units of 1/9600 s. It plays pulses of three lengths only: the one-unit
	// half cycles of the tone and of a 1 cell, the two-unit ones of a 0 cell, and the second of silence
	// before a file (and after the tape's end). A listener that can make nothing of any of these can
	// tell so without playing the tape.
	static constexpr uint32_t Rate = 9600;
	static constexpr std::array<Storage::Time, 3> PulseLengths = {Storage::Time(1, Rate), Storage::Time(2, Rate),
	                                                              Storage::Time(Rate, Rate)};

	// Throws NotMSXCAS when the file holds no block, is larger than MaximumSize or has a binary file whose
	// end address lies more than its header's length below its start; FileHolder::Error when the file
	// can't be opened.
	explicit MSXCAS(const std::string &file_name);

	struct Block {
		bool silence_before = false; // a second of silence precedes the tone
		bool long_header = false;    // the tone is the long one that introduces a file
		std::vector<uint8_t> data;   // the bytes played after the tone
	};
	const std::vector<Block> &blocks() const { return blocks_; }

	std::unique_ptr<FormatSerialiser> format_serialiser() override;

private:
	std::vector<Block> blocks_;

	// Reads the tape's blocks in place, so must not outlive it. Each pulse is computed from the
	// counters; nothing is queued.
	class Serialiser final : public FormatSerialiser, public ToneProducer {
	public:
		explicit Serialiser(const std::vector<Block> &blocks) : blocks_(blocks) {}

		Tape::Pulse get_next_pulse() override;
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override;
		void reset() override;
		bool is_at_end() const override { return phase_ == Phase::End; }

		uint64_t tone_ahead(Tape::Pulse &next) const override;
		void skip_tone(uint64_t count) override;
		Stretch stretch_ahead() const override;
		void skip_stretch() override;

	private:
		void next_block();
		// The pulses of the current block's tone, and moving on within it.
		uint64_t tone_pulses() const;
		void advance_tone(uint64_t count);
		// The bit of the current block at which its last run of 1 cells starts: its last 0 cell's successor.
		size_t final_run_bit() const;

		const std::vector<Block> &blocks_;
		size_t block_ = 0;
		enum class Phase : int32_t { Header = 0, Bytes = 1, Gap = 2, End = 3 } phase_ = Phase::Header;
		size_t bit_counter_ = 0;   // tone cycles played in Header; bits played of the block in Bytes
		size_t pulse_counter_ = 0; // pulses played of the current cycle or bit
	};
};

} // namespace Storage::Tape
