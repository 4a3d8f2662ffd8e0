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
	// Turns pulses into waves once the thresholds are set, and pairs waves into symbols as they come:
	// a symbol needs at most two waves, so the one wave that may wait for its partner is held here
	// rather than in a queue. A plain class, so that a loop through many pulses with a copy of it
	// pays nothing per pulse for the parser's dynamic type.
	class WaveReader {
	public:
		// No symbol yet, the answer of `pair` while a wave waits for its partner.
		static constexpr auto NoSymbol = SymbolType(-1);

		// In T-states of the Spectrum's 3.5 MHz clock.
		void set_thresholds(float too_long, float too_short, float pilot, float one);

		// The wave a pulse makes. A tape's pulses come in runs of equal lengths (tones, and the two
		// halves of every bit), so the last length measured and its wave are kept, and a pulse of that
		// length is classified without measuring it again.
		WaveType wave(const Tape::Pulse &pulse) {
			if(pulse.type == Tape::Pulse::Zero) return WaveType::Unrecognised;
			if(key(pulse.length) == measured_key_) return measured_wave_;
			return measure(pulse.length);
		}

		// Takes the next wave: with the one waiting, or alone, it makes at most one symbol; what is left
		// over waits for the next.
		SymbolType pair(WaveType wave) {
			if(waiting_ == NoWave) {
				// A bit's first wave waits for its second; a pilot wave or an unrecognised one is a
				// symbol alone.
				if(is_bit(wave)) {
					waiting_ = wave;
					return NoSymbol;
				}
				return alone(wave);
			}
			const WaveType first = waiting_;
			waiting_ = wave;
			if(!is_bit(first)) return alone(first);
			if(wave != first) {
				// A mismatched pair is a break in the signal, and the second wave may yet start a
				// proper pair.
				return SymbolType::Gap;
			}
			// A bit is two equal waves.
			waiting_ = NoWave;
			return first == WaveType::Zero ? SymbolType::Zero : SymbolType::One;
		}

		// Takes up to `count` more of `wave`, the wave just taken, stopping after the first symbol that
		// is `wanted`; answers how many it took and leaves the last symbol made, if any, in `last`.
		// A run of one wave makes one symbol over and over, so this is `pair` in closed form.
		size_t repeat(WaveType wave, size_t count, SymbolType wanted, SymbolType &last) {
			if(!is_bit(wave)) {
				// Each makes a symbol alone, and leaves what waits as it was: the wave itself, or nothing.
				last = alone(wave);
				return last == wanted ? 1 : count;
			}
			// Bits pair up, the first with this wave if it waits.
			const SymbolType bit = wave == WaveType::Zero ? SymbolType::Zero : SymbolType::One;
			const size_t waiting = waiting_ == wave ? 1 : 0;
			if(bit == wanted && count + waiting >= 2) {
				waiting_ = NoWave;
				last = bit;
				return 2 - waiting;
			}
			const size_t waves = waiting + count;
			if(waves >= 2) last = bit;
			waiting_ = waves & 1 ? wave : NoWave;
			return count;
		}

		// The end of the run from `from` of pulses that `wave` classifies as it did `first`, just
		// classified: those of the same length, and silent if and only if `first` was. Whether a pulse
		// differs is one word, the type's silence folded in, so four pulses cost one test.
		static const Tape::Pulse *end_of_run(const Tape::Pulse &first, const Tape::Pulse *from,
		                                     const Tape::Pulse *end) {
			static_assert(Tape::Pulse::Zero == 2 && Tape::Pulse::High < 2 && Tape::Pulse::Low < 2,
			              "of two types' exclusive or, the bit above the lowest says whether just one is silence");
			const uint64_t length = key(first.length);
			const auto differs = [&](const Tape::Pulse &pulse) {
				return (key(pulse.length) ^ length) | (uint64_t(pulse.type ^ first.type) >> 1);
			};
			// Most runs in a signal that isn't a tone or bits are of one pulse: the next is looked at
			// alone first. Then four at a time while all four match, then one at a time.
			if(from == end || differs(*from)) return from;
			++from;
			while(end - from >= 4 && !(differs(from[0]) | differs(from[1]) | differs(from[2]) | differs(from[3])))
				from += 4;
			while(from != end && !differs(*from))
				++from;
			return from;
		}

	private:
		static constexpr auto NoWave = WaveType(-1);
		static bool is_bit(WaveType wave) { return uint32_t(wave) - uint32_t(WaveType::Zero) < 2; }
		static SymbolType alone(WaveType wave) { return wave == WaveType::Pilot ? SymbolType::Pilot : SymbolType::Gap; }

		// A length and its clock as one word; no length measured is 0/0, which measures as a 0 wave
		// (its float is not a number, and so beyond no threshold), so the key needs no flag beside it.
		static uint64_t key(Storage::Time length) { return (uint64_t(length.length) << 32) | length.clock_rate; }
		WaveType measure(Storage::Time length);

		// The defaults sit between the ROM's own lengths: pilot 2168, sync 667 and 735, bits 855 and 1710.
		float too_long_threshold_ = 2600.0f;
		float too_short_threshold_ = 600.0f;
		float pilot_threshold_ = 1939.0f;
		float one_threshold_ = 1282.0f;

		uint64_t measured_key_ = 0;
		WaveType measured_wave_ = WaveType::Zero;

		WaveType waiting_ = NoWave;
	};

	void push_wave(WaveType wave) {
		if(const SymbolType symbol = reader_.pair(wave); symbol != WaveReader::NoSymbol) push_symbol(symbol);
	}

	// Reads symbols from the pulses the serialiser holds, in place, while the parser is calibrated and
	// no symbol waits: each symbol goes to `take`, which answers whether to read on; no pulse is taken
	// past the symbol that stops it. Afterwards the parser is as if each symbol had come from
	// `get_next_symbol`. Answers whether pulses were taken after the last symbol, making none yet.
	template <typename TakeT> bool read_held_symbols(TapeSerialiser &serialiser, TakeT &&take);
	// `read_held_symbols` until a symbol is `wanted`, passing over each run of one wave at once;
	// answers whether one was found.
	bool skip_held_symbols(TapeSerialiser &serialiser, SymbolType wanted);
	// A read of the held pulses in place: where it has reached, with a copy of the wave reader, and the
	// last symbol it made.
	struct HeldRead {
		const Tape::Pulse *begin, *pulse, *end;
		WaveReader reader;
		SymbolType last = WaveReader::NoSymbol;
	};
	HeldRead start_held_read(const TapeSerialiser &serialiser) const;
	// Keeps the reader's state, takes the pulses read, and hands over the last symbol read as
	// `get_next_symbol` would have.
	void finish_held_read(TapeSerialiser &serialiser, const HeldRead &read);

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

	WaveReader reader_;

	float samples_[8]{};
	size_t sample_count_ = 0;
};

} // namespace Storage::Tape::ZXSpectrum
