#pragma once

#include <array>
#include <cstdint>

// One SID voice: a 24-bit oscillator (kept in the top of a 32-bit phase) with its waveform selectors and
// noise shift register, and an ADSR envelope generator. Both the chip's audio side and its bus-side copy
// of the voices (SID.hpp) are built from this.
namespace MOS::SID {

enum class ADSRPhase : uint8_t { Attack = 0, DecaySustain = 1, Release = 2 };

struct Voice {
	// MARK: - Registers.
	uint32_t pitch = 0;       // the 16-bit frequency register in bits 8..23
	uint32_t pulse_width = 0; // the 12-bit pulse width in bits 20..31
	uint8_t control = 0;      // gate, sync, ring (unused), test, triangle, sawtooth, pulse, noise
	uint8_t attack = 0, decay = 0, release = 0;
	uint16_t sustain = 0; // the 4-bit level times 17

	static constexpr uint8_t Gate = 0x01, Sync = 0x02, Test = 0x08;
	static constexpr uint8_t Triangle = 0x10, Sawtooth = 0x20, Pulse = 0x40, Noise = 0x80;

	// MARK: - Oscillator.
	uint32_t phase = 0x80000000;
	uint32_t previous_phase = 0x80000000;
	uint32_t noise_generator = 0x7ffff;

	// MARK: - Envelope.
	ADSRPhase adsr_phase = ADSRPhase::Release;
	uint16_t rate_counter = 0;        // 15 bits
	uint16_t rate_counter_target = 0; // the period of the current phase's rate
	uint8_t exponential_counter = 0;
	uint8_t envelope = 0;

	// Samples between envelope steps for each 4-bit rate: the datasheet's attack times of 2 ms to 8 s at
	// 1 MHz, over 256 steps.
	static constexpr uint16_t rate_periods[16] = {
	    9, 32, 63, 95, 149, 220, 267, 313, 392, 977, 1954, 3126, 3907, 11720, 19532, 31251,
	};

	// Register k (0..6) of the voice's seven.
	void write(int reg, uint8_t value) {
		switch(reg) {
		case 0:
			pitch = (pitch & 0xffff00ff) | uint32_t(value << 8);
			break;
		case 1:
			pitch = (pitch & 0xff00ffff) | uint32_t(value << 16);
			break;
		case 2:
			pulse_width = (pulse_width & 0xf00fffff) | (uint32_t(value) << 20);
			break;
		case 3:
			pulse_width = (pulse_width & 0x0fffffff) | (uint32_t(value & 0x0f) << 28);
			break;
		case 4: {
			const uint8_t old_control = control;
			control = value;
			// Gate edges move between phases; the counters run on.
			if((value & Gate) && !(old_control & Gate)) {
				adsr_phase = ADSRPhase::Attack;
				rate_counter_target = rate_periods[attack];
			} else if(!(value & Gate) && (old_control & Gate)) {
				adsr_phase = ADSRPhase::Release;
				rate_counter_target = rate_periods[release];
			}
		} break;
		case 5:
			attack = value >> 4;
			decay = value & 0x0f;
			update_rate_target();
			break;
		case 6:
			sustain = uint16_t((value >> 4) * 17);
			release = value & 0x0f;
			update_rate_target();
			break;
		default:
			break;
		}
	}

	void update_rate_target() {
		switch(adsr_phase) {
		case ADSRPhase::Attack:
			rate_counter_target = rate_periods[attack];
			break;
		case ADSRPhase::DecaySustain:
			rate_counter_target = rate_periods[decay];
			break;
		case ADSRPhase::Release:
			rate_counter_target = rate_periods[release];
			break;
		}
	}

	// MARK: - Per sample.

	void step_noise() {
		noise_generator = (noise_generator << 1) | (((noise_generator >> 22) ^ (noise_generator >> 17)) & 1);
	}

	void step_oscillator() {
		previous_phase = phase;
		if(control & Test) {
			phase = 0;
			return;
		}
		phase += pitch;
		if((phase & ~previous_phase) & 0x08000000) step_noise();
	}

	void step_envelope() {
		rate_counter = (rate_counter + 1) & 0x7fff;
		if(rate_counter != rate_counter_target) return;
		rate_counter = 0;
		envelope_step();
	}

	// Steps three voices' oscillators together, then applies hard sync: each voice with its sync bit set
	// restarts when its source (the voice before it, voice 0's being voice 2) has just wrapped.
	static void step_oscillators(std::array<Voice, 3> &voices) {
		for(auto &voice : voices)
			voice.step_oscillator();
		for(size_t v = 0; v < 3; v++) {
			const Voice &source = voices[(v + 2) % 3];
			if((voices[v].control & Sync) && source.previous_phase > source.phase) voices[v].phase = 0x80000000;
		}
	}

	// MARK: - Output.

	// The selected waveforms, ANDed together, as a 12-bit value; 0xfff with none selected.
	uint16_t waveform() const {
		uint32_t result = 0xfff;
		if(control & Pulse) result &= (phase - 0x80000000) < pulse_width ? 0 : 0xfff;
		if(control & Sawtooth) result &= (phase >> 20) ^ 0x800;
		if(control & Triangle) result &= ((phase >> 19) & 0xffe) ^ ((phase & 0x80000000) ? 0 : 0xfff);
		if(control & Noise) {
			const uint32_t n = noise_generator;
			result &= (((n >> 20) & 1) << 11) | (((n >> 18) & 1) << 10) | (((n >> 14) & 1) << 9) |
			          (((n >> 11) & 1) << 8) | (((n >> 9) & 1) << 7) | (((n >> 5) & 1) << 6) | (((n >> 2) & 1) << 5) |
			          ((n & 1) << 4);
		}
		return uint16_t(result);
	}

	// 0 to 4095.
	int output() const { return waveform() * envelope / 255; }

	// MARK: - The envelope's step, once the prescaler fires.

	// Decay and release slow down as the level falls, approximating an exponential curve.
	static constexpr uint8_t exponential_period(uint8_t level) {
		if(level == 0) return 1;
		if(level <= 6) return 30;
		if(level <= 14) return 16;
		if(level <= 26) return 8;
		if(level <= 54) return 4;
		if(level <= 94) return 2;
		return 1;
	}

	void envelope_step() {
		if(adsr_phase == ADSRPhase::Attack) {
			envelope = uint8_t(envelope + 1);
			exponential_counter = 0;
			if(envelope == 255) {
				adsr_phase = ADSRPhase::DecaySustain;
				rate_counter_target = rate_periods[decay];
			}
			return;
		}
		if(++exponential_counter != exponential_period(envelope)) return;
		exponential_counter = 0;
		if(!envelope || (adsr_phase == ADSRPhase::DecaySustain && envelope == sustain)) return;
		--envelope;
	}
};

} // namespace MOS::SID
