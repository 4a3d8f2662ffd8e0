// One update of the YM2413: the chip's work for 72 cycles of its clock, done at once.
//
// Everything is integer arithmetic on attenuations, in a logarithmic unit of 256 per halving of
// amplitude (about 6.02 dB), as the chip itself works: a waveform is read from a quarter-sine table
// that already holds -log2(sin) in that unit, the envelope (8 units a step), total level, key-scale
// level, volume and tremolo are simply added to it, and one lookup in an exponential table turns the
// sum back into a linear amplitude. A modulator's output, scaled up by 2^9, is added to its carrier's
// phase before the carrier's table lookup; a modulator with feedback adds a fraction of its last two
// outputs to its own phase.
//
// An update runs, in order: the two low-frequency oscillators (tremolo, a triangle of 13440 updates;
// vibrato, eight positions of 1024 updates), all eighteen phase accumulators, the envelope generators
// that are live in the current mode, then the outputs. Melodic channels fill one slot each. In rhythm
// mode channels 6 to 8 give their operators' phases to five rhythm voices: the bass drum is a plain
// two-operator voice; the tom-tom and hi-hat read single operators; the snare drum and top cymbal are
// built from phase bits and a 23-bit noise register that steps six times an update. Each rhythm voice
// fills two slots.
//
// The envelope generators step on a schedule set by their rate: a rate r (the 4-bit rate × 4, plus
// key scaling) steps every 2^(13 - r / 4) updates, by an amount taken from a table row (r mod 4) that
// spreads the fractional rates over eight steps. Attack shrinks the attenuation by a fraction of
// itself, giving the chip's exponential rise; decay and release grow it linearly.

#include "components/OPLL/OPLL.hpp"

#include <cmath>
#include <numbers>

namespace Yamaha::OPL {

namespace {

struct Tables {
	// A quarter sine as an attenuation: entry i is -log2(sin((i + 0.5) × pi / 512)) × 256, 2137 down to 0.
	std::array<int, 256> log_sin{};
	// Entry i is 2 × round(2^((255 - i) / 256) × 1024), 4084 down to 2048.
	std::array<int, 256> exponential{};

	Tables() {
		for(size_t i = 0; i < 256; i++) {
			const double angle = (double(i) + 0.5) * std::numbers::pi / 512.0;
			log_sin[i] = int(std::lround(-std::log2(std::sin(angle)) * 256.0));
			exponential[i] = 2 * int(std::lround(std::exp2(double(255 - i) / 256.0) * 1024.0));
		}
	}
};
const Tables tables;

// Row (rate mod 4), column (a counter's position): increments that spread a fractional rate over steps.
constexpr int envelope_increments[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};

// Per waveform, by bits 8–9 of the wave index: the half sine reads index 0, its quietest positive
// entry, for the whole of its second half.
constexpr int waveform_masks[2][4] = {{1023, 1023, 1023, 1023}, {511, 511, 0, 0}};

constexpr int vibrato_shifts[4] = {3, 1, 0, 1};

// The wave indices the hi-hat plays, by cymbal bit + 2 × noise bit.
constexpr int hi_hat_indices[4] = {564, 208, 720, 52};

constexpr uint32_t noise_feedback = 0x800302;

// A wave index read through the quarter-sine table: its attenuation and sign.
struct Wave {
	int attenuation;
	int sign;
};
Wave read_wave(int index, int waveform) {
	index &= waveform_masks[waveform][(index >> 8) & 3];
	const int quarter = index & 255;
	return {tables.log_sin[size_t((index & 0x100) ? 255 - quarter : quarter)], (index & 0x200) ? -1 : 1};
}

// The linear amplitude of an attenuation.
int amplitude(int attenuation) {
	const int shift = attenuation >> 8;
	return shift < 32 ? tables.exponential[size_t(attenuation & 255)] >> shift : 0;
}

// A modulator's output keeps nine more bits, as it is added to a phase.
int modulation(int attenuation) {
	const int shift = attenuation >> 8;
	return shift < 32 ? (tables.exponential[size_t(attenuation & 255)] << 9) >> shift : 0;
}

// A voice's share of the range.
int16_t slot_level(int output, int total_volume) { return int16_t((total_volume * output) >> 12); }

// A rate's step is due at counts that are multiples of 2^shift.
int rate_shift(int rate) { return 13 - std::min(rate, 52) / 4; }
bool is_due(uint32_t counter, int rate) { return !(counter & ((1u << rate_shift(rate)) - 1)); }
int increment(uint32_t counter, int rate) { return envelope_increments[rate & 3][(counter >> rate_shift(rate)) & 7]; }

} // namespace

void OPLL::PhaseGenerator::update(int vibrato_position) {
	const int vibrato =
	    enable_vibrato ? ((period / 64) >> vibrato_shifts[vibrato_position & 3]) * (vibrato_position < 4 ? 1 : -1) : 0;
	phase += uint32_t((((2 * period + vibrato) * multiple) << octave) >> 1);
}

bool OPLL::EnvelopeGenerator::update(uint32_t counter, int lfo_am) {
	// The tremolo position counts envelope units (32 a halving, 0.1875 dB), eight output units each: at
	// its deepest, 26, that is the datasheet's 4.8 dB.
	am_attenuation = enable_am * lfo_am * 8;
	const int key_scaling = key_scale_rate >> key_scale_rate_shift;

	const auto grow = [&](int rate) {
		if(rate < 4 || !is_due(counter, rate)) return;
		const int shift = rate >= 60 ? 5 : (rate >= 56 ? 4 : 3);
		attenuation = std::min(attenuation + (increment(counter, rate) << shift), 511);
	};

	switch(phase) {
	case Phase::Attack: {
		const int rate = attack_rate + key_scaling;
		if(rate >= 60) {
			attenuation = 0;
		} else if(rate >= 4 && is_due(counter, rate)) {
			attenuation -= ((attenuation >> (rate >= 56 ? 2 : 3)) + 1) * increment(counter, rate);
		}
		if(attenuation <= 0) {
			attenuation = 0;
			phase = Phase::Decay;
		}
	} break;

	case Phase::Decay:
		grow(decay_rate + key_scaling);
		if(attenuation >= sustain_level) {
			attenuation = sustain_level;
			phase = sustain ? Phase::Sustain : Phase::Release;
		}
		break;

	case Phase::Sustain:
		break;

	case Phase::Release:
		grow(release_rate + key_scaling);
		break;

	case Phase::Damp:
		if(!(counter & 1)) {
			attenuation = std::min(attenuation + 8 * envelope_increments[0][(counter >> 1) & 7], 511);
		}
		return attenuation == 511;
	}
	return false;
}

void OPLL::update_envelope(EnvelopeGenerator &generator) {
	if(generator.update(lfo_counter_, lfo_am_)) {
		restart(generator);
		generator.phase = EnvelopeGenerator::Phase::Attack;
	}
}

void OPLL::update() {
	// Low-frequency oscillators.
	++lfo_counter_;
	const int tremolo_position = int((lfo_counter_ / 64) % 210);
	lfo_am_ = tremolo_position < 107 ? tremolo_position / 4 : 52 - (tremolo_position + 1) / 4;
	lfo_vibrato_position_ = int((lfo_counter_ / 1024) & 7);

	for(auto &generator : phase_generators_)
		generator.update(lfo_vibrato_position_);

	// Envelopes: the operators of channels 0–5, then either the rhythm voices or channels 6–8.
	const size_t melodic_channels = rhythm_mode_ ? 6 : 9;
	for(size_t channel = 0; channel < melodic_channels; channel++) {
		update_envelope(envelope_generators_[channel]);
		update_envelope(envelope_generators_[channel + 9]);
	}
	if(rhythm_mode_) {
		for(auto &generator : rhythm_envelope_generators_)
			update_envelope(generator);
	}

	// Outputs.
	const int total_volume = total_volume_.load(std::memory_order_relaxed);
	const auto level = [total_volume](int output) { return slot_level(output, total_volume); };
	output_levels_.fill(0);
	for(int channel = 0; channel < 6; channel++) {
		output_levels_[size_t(3 + channel + (channel / 3) * 3)] = level(channel_output(channel));
	}
	if(!rhythm_mode_) {
		for(int channel = 6; channel < 9; channel++)
			output_levels_[size_t(channel + 9)] = level(channel_output(channel));
		return;
	}
	update_rhythm(total_volume);
}

int OPLL::channel_output(int index) {
	auto &channel = channels_[size_t(index)];
	auto &carrier = phase_generators_[size_t(index)];
	auto &modulator = phase_generators_[size_t(index + 9)];
	const auto &carrier_envelope = envelope_generators_[size_t(index)];
	const auto &modulator_envelope = envelope_generators_[size_t(index + 9)];

	const int previous = modulation(channel.modulator_history_attenuation) * channel.modulator_history_sign;
	const Wave carrier_wave =
	    read_wave(int(((carrier.phase >> 1) + uint32_t(previous)) >> 9), channel.carrier_waveform);

	const Wave modulator_wave = read_wave(int(modulator.phase >> 10), channel.modulator_waveform);
	const int modulator_attenuation =
	    modulator_wave.attenuation + modulator_envelope.am_attenuation + 8 * modulator_envelope.attenuation +
	    key_level_scaling_[size_t(index + 9)].level() + 32 * channel.modulator_total_level;
	const int current = modulation(modulator_attenuation) * modulator_wave.sign;

	// Feedback is added to the modulator's accumulator itself, so it carries into later updates.
	if(channel.feedback) modulator.phase += uint32_t((current + previous) >> (8 - channel.feedback));
	channel.modulator_history_attenuation = modulator_attenuation;
	channel.modulator_history_sign = modulator_wave.sign;

	const int carrier_attenuation = carrier_wave.attenuation + carrier_envelope.am_attenuation +
	                                8 * carrier_envelope.attenuation + key_level_scaling_[size_t(index)].level() +
	                                128 * channel.volume;
	return amplitude(carrier_attenuation) * carrier_wave.sign;
}

void OPLL::step_noise() {
	noise_bit_ = int(noise_register_ & 1);
	noise_register_ = (noise_register_ >> 1) ^ (noise_bit_ ? noise_feedback : 0);
}

void OPLL::update_rhythm(int total_volume) {
	const auto &rhythm = rhythm_envelope_generators_;
	const auto envelope = [](const EnvelopeGenerator &generator) {
		return generator.am_attenuation + 8 * generator.attenuation;
	};
	const uint32_t p6 = phase_generators_[6].phase, p8 = phase_generators_[8].phase, p15 = phase_generators_[15].phase,
	               p16 = phase_generators_[16].phase, p17 = phase_generators_[17].phase;
	const uint32_t i16 = p16 >> 10;

	// Bass drum: an ordinary two-operator voice, without feedback, total level or key scaling.
	const Wave bass_modulator_wave = read_wave(int(p15 >> 10), 0);
	const int bass_modulation =
	    modulation(bass_modulator_wave.attenuation + envelope(rhythm[BassDrumModulator])) * bass_modulator_wave.sign;
	const Wave bass_wave = read_wave(int(((p6 >> 1) + uint32_t(bass_modulation)) >> 9), 0);
	const int bass_drum =
	    amplitude(bass_wave.attenuation + envelope(rhythm[BassDrumCarrier]) + 128 * channels_[6].volume) *
	    bass_wave.sign;
	step_noise();

	// Tom-tom: operator 17 alone.
	const Wave tom_wave = read_wave(int(p17 >> 10), 0);
	const int tom_tom =
	    amplitude(tom_wave.attenuation + envelope(rhythm[TomTom]) + 128 * channels_[8].instrument) * tom_wave.sign;
	step_noise();

	// Snare drum: loudest where operator 16's phase bit 9 and the noise disagree.
	const int snare_bit = int((i16 >> 9) & 1);
	const int snare_attenuation = tables.log_sin[snare_bit != noise_bit_ ? 255 : 0];
	const int snare_drum =
	    amplitude(snare_attenuation + envelope(rhythm[SnareDrum]) + 128 * channels_[7].volume) * (snare_bit ? -1 : 1);
	step_noise();

	// Top cymbal: a square wave of phase bits from operators 8 and 16.
	const int cymbal_bit = int((((i16 >> 2) ^ (i16 >> 7)) & ((p8 >> 13) ^ (p8 >> 15)) & ((i16 >> 3) ^ (p8 >> 15))) & 1);
	const int top_cymbal = amplitude(envelope(rhythm[TopCymbal]) + 128 * channels_[8].volume) * (cymbal_bit ? -1 : 1);
	step_noise();

	// Hi-hat: one of four wave positions chosen by the cymbal bit and the noise.
	const Wave hi_hat_wave = read_wave(hi_hat_indices[cymbal_bit + 2 * noise_bit_], 0);
	const int hi_hat =
	    amplitude(hi_hat_wave.attenuation + envelope(rhythm[HiHat]) + 128 * channels_[7].instrument) * hi_hat_wave.sign;
	step_noise();
	step_noise();

	const auto level = [total_volume](int output) { return slot_level(output, total_volume); };
	output_levels_[0] = output_levels_[13] = level(hi_hat);
	output_levels_[1] = output_levels_[14] = level(tom_tom);
	output_levels_[2] = output_levels_[15] = level(bass_drum);
	output_levels_[6] = output_levels_[16] = level(snare_drum);
	output_levels_[7] = output_levels_[17] = level(top_cymbal);
}

} // namespace Yamaha::OPL
