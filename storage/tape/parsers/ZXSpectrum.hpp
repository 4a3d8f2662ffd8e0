#pragma once

#include "storage/tape/parsers/TapeParser.hpp"
#include "utility/HotInline.hpp"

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
	// Lengths are measured in T-states of the Spectrum's clock.
	static constexpr float TStatesPerSecond = 3'500'000.0f;

	// Turns pulses into waves once the thresholds are set, and pairs waves into symbols as they come:
	// a symbol needs at most two waves, so the one wave that may wait for its partner is held here
	// rather than in a queue. A plain class, so that a loop through many pulses with a copy of it
	// pays nothing per pulse for the parser's dynamic type.
	//
	// A tape's worth of pulses passes through both steps, and a test per pulse is what costs most
	// there, so neither tests anything: a wave is picked by its thresholds' answers as bits, and the
	// pairing is a table of small codes packed into words.
	class WaveReader {
	public:
		// No symbol yet, the answer of `pair` while a wave waits for its partner.
		static constexpr auto NoSymbol = SymbolType(-1);

		// In T-states of the Spectrum's 3.5 MHz clock.
		void set_thresholds(float too_long, float too_short, float pilot, float one);

		// The wave a pulse makes: silence, or a length beyond either outer threshold, is unrecognised;
		// otherwise the pilot and 1 thresholds divide pilot waves, 1s and 0s. A length that is not a
		// number (no length at no rate) passes no threshold, and so is a 0.
		VYBRM_HOT_INLINE WaveType wave(const Tape::Pulse &pulse) const {
			static_assert(Tape::Pulse::Zero == 2 && Tape::Pulse::High < 2 && Tape::Pulse::Low < 2,
			              "a type's bit above the lowest says whether it is silence");
			const float t = pulse.length.as_float() * TStatesPerSecond;
			const uint32_t unrecognised =
			    uint32_t(t >= too_long_threshold_) | uint32_t(t <= too_short_threshold_) | (uint32_t(pulse.type) >> 1);
			const uint32_t answers =
			    ((unrecognised & 1) << 2) | (uint32_t(t >= pilot_threshold_) << 1) | uint32_t(t > one_threshold_);
			return WaveType((Waves >> (2 * answers)) & 3);
		}

		// Takes the next wave: with the one waiting, or alone, it makes at most one symbol; what is left
		// over waits for the next.
		VYBRM_HOT_INLINE SymbolType pair(WaveType wave) {
			const uint32_t place = step_place(waiting_, wave);
			waiting_ = waiting_after(place);
			return symbol(symbol_made(place));
		}

		// Pairs the waves of the pulses from `pulse` to `end`, stopping after the first that makes
		// `wanted`; `last` becomes the last symbol made, if any. Answers where it stopped.
		const Tape::Pulse *pair_until(const Tape::Pulse *pulse, const Tape::Pulse *end, SymbolType wanted,
		                              SymbolType &last);

	private:
		static constexpr auto NoWave = WaveType(-1);

		// The pairing as tests, from which the packed table is built. A step takes the wave waiting and
		// the wave taken, and gives the wave left waiting and the symbol made, if any.
		struct Step {
			WaveType waiting;
			SymbolType symbol;
		};
		static constexpr bool is_bit(WaveType wave) { return wave == WaveType::Zero || wave == WaveType::One; }
		static constexpr SymbolType alone(WaveType wave) {
			return wave == WaveType::Pilot ? SymbolType::Pilot : SymbolType::Gap;
		}
		static constexpr Step step(WaveType waiting, WaveType wave) {
			if(waiting == NoWave) {
				// A bit's first wave waits for its second; a pilot wave or an unrecognised one is a
				// symbol alone.
				if(is_bit(wave)) return Step{wave, NoSymbol};
				return Step{NoWave, alone(wave)};
			}
			if(!is_bit(waiting)) return Step{wave, alone(waiting)};
			// A mismatched pair is a break in the signal, and the second wave may yet start a proper pair.
			if(wave != waiting) return Step{wave, SymbolType::Gap};
			// A bit is two equal waves.
			return Step{NoWave, waiting == WaveType::Zero ? SymbolType::Zero : SymbolType::One};
		}

		// The packed table: three bits per step, at three times the step's place, which is the wave
		// waiting (none first) and the wave taken. The shift is masked, so that it stays within the
		// word whatever the values.
		static constexpr uint32_t step_place(WaveType waiting, WaveType wave) {
			return ((((uint32_t(waiting) + 1) << 2) | (uint32_t(wave) & 3)) * 3) & 63;
		}
		template <typename FieldT> static constexpr uint64_t packed(FieldT field) {
			uint64_t table = 0;
			for(int32_t waiting = -1; waiting < 4; waiting++) {
				for(int32_t wave = 0; wave < 4; wave++) {
					const uint32_t place = step_place(WaveType(waiting), WaveType(wave));
					table |= uint64_t(field(step(WaveType(waiting), WaveType(wave))) & 7) << place;
				}
			}
			return table;
		}
		// The wave left waiting, plus one so that none is 0; and the symbol made, as its number, or 7 if
		// none. Both are built from `step`, once the class is complete.
		static const uint64_t WaitingAfter, SymbolMade;
		static constexpr WaveType waiting_after(uint32_t place) {
			return WaveType(uint32_t((WaitingAfter >> place) & 7) - 1);
		}
		static constexpr uint32_t symbol_made(uint32_t place) { return uint32_t(SymbolMade >> place) & 7; }
		static constexpr SymbolType symbol(uint32_t made) { return SymbolType(made | (0u - (made >> 2))); }

		// The waves by the thresholds' answers as bits, two bits each: whether a pulse is unrecognised,
		// whether it reaches the pilot threshold, whether it passes the 1 threshold.
		static constexpr uint32_t Waves = [] {
			const WaveType waves[8] = {
			    WaveType::Zero,         WaveType::One,          WaveType::Pilot,        WaveType::Pilot,
			    WaveType::Unrecognised, WaveType::Unrecognised, WaveType::Unrecognised, WaveType::Unrecognised,
			};
			uint32_t packed = 0;
			for(uint32_t answers = 0; answers < 8; answers++)
				packed |= uint32_t(waves[answers]) << (2 * answers);
			return packed;
		}();

		// The defaults sit between the ROM's own lengths: pilot 2168, sync 667 and 735, bits 855 and 1710.
		float too_long_threshold_ = 2600.0f;
		float too_short_threshold_ = 600.0f;
		float pilot_threshold_ = 1939.0f;
		float one_threshold_ = 1282.0f;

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
	// Reads symbols as `read_held_symbols` does, from the pulses held and then from each batch taken
	// after them, until one is `wanted` or the tape ends; answers whether one was found.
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

inline constexpr uint64_t Parser::WaveReader::WaitingAfter =
    packed([](Step step) { return uint32_t(step.waiting) + 1; });
inline constexpr uint64_t Parser::WaveReader::SymbolMade = packed([](Step step) { return uint32_t(step.symbol); });

} // namespace Storage::Tape::ZXSpectrum
