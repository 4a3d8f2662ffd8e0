#pragma once

#include "storage/tape/parsers/TapeParser.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

// The ZX Spectrum ROM's recording and the Amstrad CPC firmware's, which share a shape: a pilot tone,
// a short sync, then bits of two equal pulses each, most significant bit first, a 1 twice as long as
// a 0. The Spectrum always records at one speed; the CPC's speed varies by file, so for it the
// parser measures each block's pilot before reading it.
namespace Storage::Tape::ZXSpectrum {

enum class MachineType : int32_t {
	ZXSpectrum = 0,
	AmstradCPC = 3,
};

enum class WaveType : int32_t {
	Pilot = 0,
	Zero = 1,
	One = 2,
	Unrecognised = 3,
};

enum class SymbolType : int32_t {
	Zero = 0,
	One = 1,
	Pilot = 2,
	Gap = 3,
};

// Waves are paired into bits as they come: a symbol needs at most two waves, so the one wave that may
// wait for its partner is held here rather than in a queue.
class Parser final : public Storage::Tape::Parser<SymbolType> {
public:
	explicit Parser(MachineType machine_type) : machine_type_(machine_type) {}

	// Sets the thresholds from the CPC firmware's own measure of the read speed (as kept in its tape
	// workspace); calibration state is left alone.
	void set_cpc_read_speed(int speed);

	// Skips to the next pilot and its sync, and returns the block's first byte (the Spectrum's flag
	// byte, the CPC's sync byte); nothing if the tape ends first.
	std::optional<uint8_t> find_block(TapeSerialiser &serialiser);

	// Eight bits, or nothing when the tape has ended or a non-bit symbol comes first.
	std::optional<uint8_t> get_next_byte(TapeSerialiser &serialiser);

	// Bytes until the first that can't be read; the symbol that ends the block is consumed.
	std::vector<uint8_t> get_block_body(TapeSerialiser &serialiser);

	void process_pulse(const Tape::Pulse &pulse) override;

private:
	// Takes the next wave: with the one waiting, or alone, it makes at most one symbol; what is left
	// over waits for the next.
	void push_wave(WaveType wave);
	// The same pairing, answering the symbol made rather than pushing it.
	std::optional<SymbolType> pair_wave(WaveType wave);

	// The wave a pulse makes once the thresholds are set. A tape's pulses come in runs of equal
	// lengths (tones, and the two halves of every bit), so the last length measured and its wave are
	// kept, and a pulse of that length is classified without measuring it again.
	WaveType calibrated_wave(const Tape::Pulse &pulse);

	// Reads symbols from the pulses the serialiser holds, in place, while the parser is calibrated and
	// no symbol waits: each symbol goes to `take`, which answers whether to read on; no pulse is taken
	// past the symbol that stops it. Afterwards the parser is as if each symbol had come from
	// `get_next_symbol`.
	template <typename TakeT> void read_held_symbols(TapeSerialiser &serialiser, TakeT &&take);

	// Reads symbols until one is `wanted` or the tape ends.
	void skip_to(TapeSerialiser &serialiser, SymbolType wanted);

	void set_cpc_thresholds(float bit_length);
	void check_samples();

	MachineType machine_type_;

	enum class CalibrationState {
		WaitingForGap = 0,
		WaitingForEndOfGap = 1,
		Sampling = 2,
		Calibrated = 3,
	} calibration_state_ = CalibrationState::Calibrated;

	// In T-states of the Spectrum's 3.5 MHz clock. The defaults sit between the ROM's own lengths:
	// pilot 2168, sync 667 and 735, bits 855 and 1710.
	float too_long_threshold_ = 2600.0f;
	float too_short_threshold_ = 600.0f;
	float pilot_threshold_ = 1939.0f;
	float one_threshold_ = 1282.0f;

	Time measured_length_;
	WaveType measured_wave_ = WaveType::Unrecognised;
	bool has_measured_ = false;

	float samples_[8]{};
	size_t sample_count_ = 0;

	std::optional<WaveType> waiting_wave_;
};

} // namespace Storage::Tape::ZXSpectrum
