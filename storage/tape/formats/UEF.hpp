#pragma once

#include "storage/TargetPlatforms.hpp"
#include "storage/tape/Tape.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Storage::Tape {

// A UEF tape, the chunked format of the Acorn 8-bit machines, stored plain or gzip-compressed: a
// signature and version, then chunks of a 16-bit id, a 32-bit length and a body. Chunks that describe
// signal (bytes framed as the MOS writes them, raw bits, carrier tone, gaps, the odd half-cycles of
// copy protection) become square waves whose lengths follow the tape's base frequency; a machine chunk
// says which Acorn machine the tape was made for.
//
// The file is read once, when the tape is opened, and inflated to at most `MaximumInflatedSize` bytes;
// every serialiser plays from that copy.
class UEF final : public Tape, public TargetPlatform::Distinguisher {
public:
	enum Error : int32_t { NotUEF = 0 };

	// A cassette side at 1200 baud holds a few hundred kilobytes of data; the most a UEF inflates to
	// here leaves room for inlay scans and saved states besides. A longer stream ends there.
	static constexpr size_t MaximumInflatedSize = 16 * 1024 * 1024;

	// Throws Error::NotUEF for a file that cannot be opened or whose header isn't a UEF's of a version
	// this reader knows (major 0, minor up to 10).
	explicit UEF(const std::string &file_name);

	std::unique_ptr<FormatSerialiser> format_serialiser() override;

	// The Acorn platforms, or the one machine the tape's last machine chunk names.
	TargetPlatform::IntType target_platforms() override;

	// The file's length once inflated: what the tape's chunks are read from.
	size_t inflated_size() const noexcept { return data_->size(); }

	class Serialiser;

private:
	std::shared_ptr<const std::vector<uint8_t>> data_;
	TargetPlatform::IntType platforms_ = TargetPlatform::Acorn;
};

// Plays a UEF's chunks a slice at a time, so that a chunk claiming a long tone or a long run of cycles
// never holds more than a slice of pulses in memory. Keeps its own share of the tape's bytes.
//
// Nearly every pulse of a tape is half a cycle of one of the two tones, so the cycles of a 0 and of a 1
// at the current base frequency and rate are worked out once, whenever either changes, and each bit is
// queued as a copy of its cycles into a queue sized once for the largest slice.
class UEF::Serialiser final : public FormatSerialiser {
public:
	// `data` starts with the 12-byte header.
	explicit Serialiser(std::shared_ptr<const std::vector<uint8_t>> data) : player_(std::move(data)) {}

	Tape::Pulse get_next_pulse() override { return player_.get_next_pulse(); }
	size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override {
		return player_.get_next_pulses(pulses, count);
	}
	bool is_at_end() const override { return player_.is_at_end(); }

	// Back to the first chunk. The base frequency and the 300-baud setting stay as the chunks read last
	// left them, until a chunk sets them again.
	void reset() override { player_.reset(); }

private:
	// The chunks' playback, kept apart from the interface: a class with no virtual functions, so that
	// checked builds, which confirm an object's dynamic type at each use of a polymorphic one, don't do
	// so for every pulse queued.
	class Player {
	public:
		explicit Player(std::shared_ptr<const std::vector<uint8_t>> data);

		Tape::Pulse get_next_pulse();
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count);
		bool is_at_end() const noexcept { return is_at_end_; }
		void reset();

	private:
		// Queues the next pulses of the tape, or sets the at-end flag.
		void push_next_pulses();

		// Reads the next chunk's header and sets up its playback; false when the header is cut short.
		bool begin_chunk();
		// Queues some of the current chunk's pulses; true when the chunk has no more.
		bool continue_chunk();

		// The byte at `offset`, or 0 past the end of the tape.
		uint8_t byte(uint64_t offset) const;
		uint32_t little_endian(uint64_t offset, int bytes) const;
		// How many bytes of the tape lie from `offset` on.
		uint64_t bytes_from(uint64_t offset) const;
		float float_at(uint64_t offset) const;

		// Works out the cycles of each bit from the base frequency and the rate.
		void shape_bits();

		void queue(Tape::Pulse::Type type, Time length);
		void queue_bit(int bit);
		void queue_bits(int bit, size_t count);
		void queue_implicit_byte(uint8_t value);
		void queue_defined_byte(uint8_t value);
		void queue_security_cycle(uint64_t index);
		void queue_gap(Time length);

		std::shared_ptr<const std::vector<uint8_t>> data_;
		uint64_t next_chunk_ = 12;
		uint32_t base_frequency_ = 1200;
		bool is_300_baud_ = false;
		bool is_at_end_ = false;

		// A 1 is two cycles, a 0 one, each four times over at 300 baud: at most sixteen halves a bit.
		Tape::Pulse bit_pulses_[2][16];
		size_t bit_pulse_count_[2]{};

		// The chunk being played: what it is, where in the tape its next input byte lies and how many units
		// (bytes, bits, carrier units or cycles) are still to come.
		enum class Playing {
			Nothing,
			ImplicitBytes,  // 0x0100
			ExplicitBits,   // 0x0102
			DefinedBytes,   // 0x0104
			Carrier,        // 0x0110, and both tones of 0x0111
			SecurityCycles, // 0x0114
		} playing_ = Playing::Nothing;
		uint64_t cursor_ = 0;
		uint64_t index_ = 0;
		uint64_t count_ = 0;

		// 0x0104's packet format.
		int bits_per_packet_ = 8;
		char parity_ = 'N';
		int stop_bits_ = 1;

		// 0x0111's dummy byte and the tone after it, still to come.
		bool dummy_byte_pending_ = false;
		uint32_t carrier_after_dummy_ = 0;

		// 0x0114's markers: the first cycle is a High half only, or the last a Low half only.
		bool first_cycle_is_half_ = false;
		bool last_cycle_is_half_ = false;

		// The pulses of the slice being played: `queued_` of them, handed out from `next_`.
		std::vector<Tape::Pulse> queue_;
		size_t queued_ = 0, next_ = 0;
	};
	Player player_;
};

} // namespace Storage::Tape
