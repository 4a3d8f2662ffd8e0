#pragma once

#include "storage/TargetPlatforms.hpp"
#include "storage/tape/PulseBuffer.hpp"
#include "storage/tape/Tape.hpp"

#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Storage::Tape {

// A producer of bytes recorded as the ZX80 and ZX81 ROMs save them, which can say which bytes it is
// about to play and pass over them without making their pulses. A reader that knows the recording
// can then take a long program's bytes together rather than listen to its hundred pulses a byte.
class ZX8081ByteProducer {
public:
	// Each bit is a gap and then 4 (for a 0) or 9 (for a 1) pulses of 150us high and 150us low, most
	// significant bit first.
	static constexpr Tape::Pulse BitGap{Tape::Pulse::Low, Storage::Time(13, 10'000)};
	static constexpr Tape::Pulse PulseHigh{Tape::Pulse::High, Storage::Time(3, 20'000)};
	static constexpr Tape::Pulse PulseLow{Tape::Pulse::Low, Storage::Time(3, 20'000)};

	// The pulses of `byte`: a gap and nine for each bit, and ten more for each 1.
	static constexpr uint64_t pulses_of(uint8_t byte) { return 8 * 9 + 10 * uint64_t(std::popcount(byte)); }

	// The bytes whose recordings the next pulses are, from the first pulse of the first; empty when the
	// next pulse doesn't start a byte.
	virtual std::span<const uint8_t> bytes_ahead() const = 0;
	// Passes over the first `count` bytes that bytes_ahead gives, as if all of their pulses were taken.
	virtual void skip_bytes(size_t count) = 0;

protected:
	~ZX8081ByteProducer() = default;
};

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
	class Serialiser final : public FormatSerialiser, public ZX8081ByteProducer {
	public:
		explicit Serialiser(const std::vector<uint8_t> &data) : data_(data) {}

		Tape::Pulse get_next_pulse() override;
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override;
		void reset() override;
		bool is_at_end() const override;

		std::span<const uint8_t> bytes_ahead() const override;
		void skip_bytes(size_t count) override;

	private:
		// Queues the pulses of the next byte.
		void queue_byte(uint8_t byte);

		const std::vector<uint8_t> &data_;
		size_t data_pointer_ = 0;
		bool has_beginning_ = false;
		bool is_past_end_ = false;

		// A byte is played as a whole: its pulses (at most eight bits of nineteen) are worked out at once
		// and handed out from here. A run handed out ends with its byte, so that a reader that has used
		// a run stands at the start of the next byte.
		static constexpr size_t MostBytePulses = 8 * 19;
		PulseBuffer<MostBytePulses> pulses_;
	};
};

} // namespace Storage::Tape
