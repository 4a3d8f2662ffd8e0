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
//
// The chip runs about 50,000 updates a second, most of them alike, so what does not change from one
// update to the next is worked out when it does change instead: each phase increment when the
// frequency, multiplier or vibrato position moves, each envelope's step schedule when its phase or
// rate does, each operator's fixed attenuation (key-scale level with total level or volume) on the
// register write. A voice released or decayed too far to be heard still runs on, as on the chip, but
// gives nothing, so its carrier's table lookups are skipped; its modulator's output is made only where
// feedback needs it every update, and otherwise once, when a register write is about to change what
// it depends on or to key the voice again. When no voice can be heard the chip says so to its mix, so
// that the speaker need not filter it, and while nothing but phases, noise and the low-frequency
// oscillators moves, it moves them on many updates at once.

#include "components/OPLL/OPLL.hpp"

#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Yamaha::OPL {

namespace {

struct Tables {
	// By waveform (0 full sine, 1 half sine) and 10-bit wave index: the attenuation of the quarter-sine
	// table's entry, -log2(sin((i + 0.5) × pi / 512)) × 256 for entry i (2137 down to 0), with the sign
	// in bit 15. The half sine reads index 0, its quietest positive entry, for the whole of its second
	// half.
	std::array<std::array<uint16_t, 1024>, 2> wave{};
	// Entry i is 2 × round(2^((255 - i) / 256) × 1024), 4084 down to 2048.
	std::array<int, 256> exponential{};

	Tables() {
		std::array<int, 256> log_sin{};
		for(size_t i = 0; i < 256; i++) {
			const double angle = (double(i) + 0.5) * std::numbers::pi / 512.0;
			log_sin[i] = int(std::lround(-std::log2(std::sin(angle)) * 256.0));
			exponential[i] = 2 * int(std::lround(std::exp2(double(255 - i) / 256.0) * 1024.0));
		}
		for(size_t waveform = 0; waveform < 2; waveform++) {
			for(size_t index = 0; index < 1024; index++) {
				const size_t read = (waveform && (index & 0x200)) ? 0 : index;
				const size_t quarter = read & 255;
				wave[waveform][index] =
				    uint16_t(log_sin[(read & 0x100) ? 255 - quarter : quarter] | ((read & 0x200) ? 0x8000 : 0));
			}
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

constexpr int vibrato_shifts[4] = {3, 1, 0, 1};

// The wave indices the hi-hat plays, by cymbal bit + 2 × noise bit.
constexpr int hi_hat_indices[4] = {564, 208, 720, 52};

constexpr uint32_t noise_feedback = 0x800302;

// A wave table entry for a wave index (only its low ten bits count).
uint16_t wave(int waveform, uint32_t index) { return tables.wave[size_t(waveform)][index & 1023]; }
int wave_attenuation(uint16_t entry) { return entry & 0x7fff; }
// A magnitude given the sign of a wave table entry.
int with_sign(int magnitude, uint16_t entry) {
	const int negative = -int(entry >> 15);
	return (magnitude ^ negative) - negative;
}

// The linear amplitude of an attenuation: 32 halvings or more (far fewer, in fact) leave nothing.
int amplitude(int attenuation) {
	return tables.exponential[size_t(attenuation & 255)] >> std::min(attenuation >> 8, 31);
}

// A modulator's output keeps nine more bits, as it is added to a phase.
int modulation(int attenuation) {
	return (tables.exponential[size_t(attenuation & 255)] << 9) >> std::min(attenuation >> 8, 31);
}

// A voice's share of the range.
int16_t slot_level(int output, int total_volume) { return int16_t((total_volume * output) >> 12); }

// The slot of each melodic channel.
constexpr size_t channel_slots[9] = {3, 4, 5, 9, 10, 11, 15, 16, 17};

// A modulator's output: its wave through its envelope, the tremolo (when it takes it) and its channel's
// fixed level.
template <typename Channel, typename Envelope>
int modulator_output(const Channel &channel, uint32_t phase, const Envelope &envelope, int tremolo) {
	const uint16_t entry = wave(channel.modulator_waveform, phase >> 10);
	const int attenuation =
	    wave_attenuation(entry) + envelope.enable_am * tremolo + 8 * envelope.attenuation + channel.modulator_level;
	return with_sign(modulation(attenuation), entry);
}

} // namespace

uint32_t OPLL::PhaseGenerator::increment(int vibrato_position) const {
	const int vibrato =
	    enable_vibrato ? ((period / 64) >> vibrato_shifts[vibrato_position & 3]) * (vibrato_position < 4 ? 1 : -1) : 0;
	return uint32_t((((2 * period + vibrato) * multiple) << octave) >> 1);
}

void OPLL::EnvelopeGenerator::refresh() {
	const int key_scaling = key_scale_rate >> key_scale_rate_shift;
	switch(phase) {
	case Phase::Attack:
		rate = attack_rate + key_scaling;
		break;
	case Phase::Decay:
		rate = decay_rate + key_scaling;
		break;
	case Phase::Release:
		rate = release_rate + key_scaling;
		break;
	case Phase::Sustain:
	case Phase::Damp:
		rate = 0;
		break;
	}
	step_shift = 13 - std::min(rate, 52) / 4;
	step_mask = (1u << step_shift) - 1;

	constexpr uint32_t never = 0xffff'ffff;
	switch(phase) {
	case Phase::Attack:
		// An attack moves only on its steps, but for the fastest rates' leap to full level and the end of
		// one begun at full level; too slow a rate never moves it at all.
		wake_mask = (rate >= 60 || attenuation <= 0) ? 0 : (rate < 4 ? never : step_mask);
		break;
	case Phase::Damp:
		wake_mask = 0;
		break;
	case Phase::Decay:
		wake_mask = attenuation >= sustain_level ? 0 : (rate < 4 ? never : step_mask);
		break;
	case Phase::Sustain:
		wake_mask = never;
		break;
	case Phase::Release:
		wake_mask = (attenuation == 511 || rate < 4) ? never : step_mask;
		break;
	}
}

bool OPLL::EnvelopeGenerator::update(uint32_t counter) {
	const auto increment = [&] { return envelope_increments[rate & 3][(counter >> step_shift) & 7]; };
	const auto grow = [&] {
		if(rate < 4 || (counter & step_mask)) return;
		const int shift = rate >= 60 ? 5 : (rate >= 56 ? 4 : 3);
		attenuation = std::min(attenuation + (increment() << shift), 511);
	};

	switch(phase) {
	case Phase::Attack:
		if(rate >= 60) {
			attenuation = 0;
		} else if(rate >= 4 && !(counter & step_mask)) {
			attenuation -= ((attenuation >> (rate >= 56 ? 2 : 3)) + 1) * increment();
		}
		if(attenuation <= 0) {
			attenuation = 0;
			set_phase(Phase::Decay);
		}
		break;

	case Phase::Decay:
		grow();
		if(attenuation >= sustain_level) {
			attenuation = sustain_level;
			set_phase(sustain ? Phase::Sustain : Phase::Release);
		}
		break;

	case Phase::Sustain:
		break;

	case Phase::Release:
		if(attenuation < 511) {
			grow();
			if(attenuation == 511) refresh();
		}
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
	if(generator.update(lfo_counter_)) {
		restart(generator);
		generator.set_phase(EnvelopeGenerator::Phase::Attack);
	}
}

void OPLL::update_tremolo() {
	const int position = int((lfo_counter_ / 64) % 210);
	lfo_am_ = position < 107 ? position / 4 : 52 - (position + 1) / 4;
}

void OPLL::update_increments() {
	for(size_t op = 0; op < 18; op++)
		increments_[op] = phase_generators_[op].increment(lfo_vibrato_position_);
}

void OPLL::step_envelopes() {
	// The operators of channels 0–5, then either the rhythm voices or channels 6–8.
	const uint32_t counter = lfo_counter_;
	const size_t melodic_channels = rhythm_mode_ ? 6 : 9;
	const auto visit = [&](auto action) {
		for(size_t channel = 0; channel < melodic_channels; channel++) {
			action(envelope_generators_[channel]);
			action(envelope_generators_[channel + 9]);
		}
		if(rhythm_mode_) {
			for(auto &generator : rhythm_envelope_generators_)
				action(generator);
		}
	};
	visit([&](EnvelopeGenerator &generator) {
		if(!(counter & generator.wake_mask)) update_envelope(generator);
	});

	// The next count at which (count & wake_mask) is 0, in updates from this one: 2^32 for a generator
	// that waits for the count's wrap. A restart may have keyed another generator, so this follows the
	// steps.
	uint64_t wait = uint64_t(1) << 32;
	visit([&](const EnvelopeGenerator &generator) {
		wait = std::min(wait, uint64_t(counter | generator.wake_mask) - counter + 1);
	});
	envelope_wait_ = wait;
}

void OPLL::update() {
	// Low-frequency oscillators: the tremolo moves every 64 updates, the vibrato every 1024.
	++lfo_counter_;
	if(!(lfo_counter_ & 63)) {
		update_tremolo();
		if(!(lfo_counter_ & 1023)) {
			lfo_vibrato_position_ = int((lfo_counter_ / 1024) & 7);
			update_increments();
		}
	}

	for(size_t op = 0; op < phase_lanes; op++)
		phases_[op] += increments_[op];

	// Envelopes: most updates leave every one of them as it is, so they are visited only at the next count
	// at which one can move, worked out as each visit ends, or after a register write.
	if(!--envelope_wait_) step_envelopes();

	// Outputs. A channel whose carrier is inaudible gives nothing, whatever its modulator does; its
	// modulator still runs where it has feedback, which moves its phase.
	const int total_volume = total_volume_.load(std::memory_order_relaxed);
	const int tremolo = lfo_am_ * 8;
	int16_t heard = 0;
	const size_t melodic_channels = rhythm_mode_ ? 6 : 9;
	for(size_t index = 0; index < melodic_channels; index++) {
		auto &channel = channels_[index];
		const auto &carrier_envelope = envelope_generators_[index];
		const bool sounding = !carrier_envelope.is_inaudible(channel.silent_attenuation);
		int16_t level = 0;
		if(sounding || channel.feedback) {
			// The carrier's phase is offset by the modulator's output of the previous update.
			const int previous = channel.modulator_history;
			const uint16_t carrier_entry =
			    wave(channel.carrier_waveform, ((phases_[index] >> 1) + uint32_t(previous)) >> 9);

			uint32_t &modulator_phase = phases_[index + 9];
			const int current = modulator_output(channel, modulator_phase, envelope_generators_[index + 9], tremolo);
			// Feedback is added to the modulator's accumulator itself, so it carries into later updates.
			if(channel.feedback) modulator_phase += uint32_t((current + previous) >> (8 - channel.feedback));
			channel.modulator_history = current;

			if(sounding) {
				const int attenuation = wave_attenuation(carrier_entry) + carrier_envelope.enable_am * tremolo +
				                        8 * carrier_envelope.attenuation + channel.carrier_level;
				level = slot_level(with_sign(amplitude(attenuation), carrier_entry), total_volume);
				heard |= level;
			}
		} else {
			channel.history_pending = true;
		}
		output_levels_[channel_slots[index]] = level;
	}
	if(rhythm_mode_) heard |= update_rhythm(total_volume);
	output_silent_ = !heard;
}

void OPLL::settle_histories() {
	for(size_t index = 0; index < 9; index++) {
		auto &channel = channels_[index];
		if(!channel.history_pending) continue;
		channel.history_pending = false;
		channel.modulator_history =
		    modulator_output(channel, phases_[index + 9], envelope_generators_[index + 9], lfo_am_ * 8);
	}
}

void OPLL::step_noise() {
	noise_bit_ = int(noise_register_ & 1);
	noise_register_ = (noise_register_ >> 1) ^ (noise_bit_ ? noise_feedback : 0);
}

int OPLL::rhythm_volume(RhythmGenerator voice) const {
	switch(voice) {
	case HiHat:
		return 128 * channels_[7].instrument;
	case TopCymbal:
		return 128 * channels_[8].volume;
	case TomTom:
		return 128 * channels_[8].instrument;
	case SnareDrum:
		return 128 * channels_[7].volume;
	default:
		return 128 * channels_[6].volume;
	}
}

int16_t OPLL::update_rhythm(int total_volume) {
	const auto &rhythm = rhythm_envelope_generators_;
	const auto envelope = [this](const EnvelopeGenerator &generator) {
		return generator.enable_am * lfo_am_ * 8 + 8 * generator.attenuation;
	};
	const auto level = [total_volume](int output) { return slot_level(output, total_volume); };
	const uint32_t p6 = phases_[6], p8 = phases_[8], p15 = phases_[15], p16 = phases_[16], p17 = phases_[17];
	const uint32_t i16 = p16 >> 10;

	// The noise steps twice before the snare drum takes its bit, twice more before the hi-hat, and twice
	// after.
	step_noise();
	step_noise();
	const int snare_noise = noise_bit_;
	step_noise();
	step_noise();
	const int hi_hat_noise = noise_bit_;
	step_noise();
	step_noise();

	// An inaudible voice gives nothing.
	int16_t bass_drum = 0, tom_tom = 0, snare_drum = 0, top_cymbal = 0, hi_hat = 0;

	// Bass drum: an ordinary two-operator voice, without feedback, total level or key scaling.
	if(!rhythm[BassDrumCarrier].is_inaudible(silent_attenuation(rhythm_volume(BassDrumCarrier)))) {
		const uint16_t modulator_entry = wave(0, p15 >> 10);
		const int bass_modulation = with_sign(
		    modulation(wave_attenuation(modulator_entry) + envelope(rhythm[BassDrumModulator])), modulator_entry);
		const uint16_t entry = wave(0, ((p6 >> 1) + uint32_t(bass_modulation)) >> 9);
		bass_drum = level(with_sign(
		    amplitude(wave_attenuation(entry) + envelope(rhythm[BassDrumCarrier]) + rhythm_volume(BassDrumCarrier)),
		    entry));
	}

	// Tom-tom: operator 17 alone.
	if(!rhythm[TomTom].is_inaudible(silent_attenuation(rhythm_volume(TomTom)))) {
		const uint16_t entry = wave(0, p17 >> 10);
		tom_tom = level(
		    with_sign(amplitude(wave_attenuation(entry) + envelope(rhythm[TomTom]) + rhythm_volume(TomTom)), entry));
	}

	// Snare drum: loudest where operator 16's phase bit 9 and the noise disagree.
	if(!rhythm[SnareDrum].is_inaudible(silent_attenuation(rhythm_volume(SnareDrum)))) {
		const int snare_bit = int((i16 >> 9) & 1);
		const int snare_attenuation = wave_attenuation(wave(0, snare_bit != snare_noise ? 255 : 0));
		snare_drum = level(amplitude(snare_attenuation + envelope(rhythm[SnareDrum]) + rhythm_volume(SnareDrum)) *
		                   (snare_bit ? -1 : 1));
	}

	// Top cymbal: a square wave of phase bits from operators 8 and 16.
	const int cymbal_bit = int((((i16 >> 2) ^ (i16 >> 7)) & ((p8 >> 13) ^ (p8 >> 15)) & ((i16 >> 3) ^ (p8 >> 15))) & 1);
	if(!rhythm[TopCymbal].is_inaudible(silent_attenuation(rhythm_volume(TopCymbal)))) {
		top_cymbal = level(amplitude(envelope(rhythm[TopCymbal]) + rhythm_volume(TopCymbal)) * (cymbal_bit ? -1 : 1));
	}

	// Hi-hat: one of four wave positions chosen by the cymbal bit and the noise.
	if(!rhythm[HiHat].is_inaudible(silent_attenuation(rhythm_volume(HiHat)))) {
		const uint16_t entry = wave(0, uint32_t(hi_hat_indices[cymbal_bit + 2 * hi_hat_noise]));
		hi_hat = level(
		    with_sign(amplitude(wave_attenuation(entry) + envelope(rhythm[HiHat]) + rhythm_volume(HiHat)), entry));
	}

	output_levels_[0] = output_levels_[13] = hi_hat;
	output_levels_[1] = output_levels_[14] = tom_tom;
	output_levels_[2] = output_levels_[15] = bass_drum;
	output_levels_[6] = output_levels_[16] = snare_drum;
	output_levels_[7] = output_levels_[17] = top_cymbal;
	return int16_t(bass_drum | tom_tom | snare_drum | top_cymbal | hi_hat);
}

bool OPLL::is_silent() const {
	if(!output_silent_) return false;
	const size_t melodic_channels = rhythm_mode_ ? 6 : 9;
	for(size_t channel = 0; channel < melodic_channels; channel++) {
		if(!envelope_generators_[channel].is_inaudible(channels_[channel].silent_attenuation)) return false;
	}
	if(!rhythm_mode_) return true;
	const auto &rhythm = rhythm_envelope_generators_;
	return rhythm[HiHat].is_inaudible(silent_attenuation(rhythm_volume(HiHat))) &&
	       rhythm[TopCymbal].is_inaudible(silent_attenuation(rhythm_volume(TopCymbal))) &&
	       rhythm[TomTom].is_inaudible(silent_attenuation(rhythm_volume(TomTom))) &&
	       rhythm[SnareDrum].is_inaudible(silent_attenuation(rhythm_volume(SnareDrum))) &&
	       rhythm[BassDrumCarrier].is_inaudible(silent_attenuation(rhythm_volume(BassDrumCarrier)));
}

// MARK: - Silence.

bool OPLL::is_frozen() const {
	const size_t melodic_channels = rhythm_mode_ ? 6 : 9;
	for(size_t channel = 0; channel < melodic_channels; channel++) {
		if(channels_[channel].feedback || !envelope_generators_[channel].is_frozen() ||
		   !envelope_generators_[channel + 9].is_frozen()) {
			return false;
		}
	}
	if(rhythm_mode_) {
		for(const auto &generator : rhythm_envelope_generators_) {
			if(!generator.is_frozen()) return false;
		}
	}
	return true;
}

void OPLL::run_silent_updates(size_t count) {
	// A silent chip whose envelopes all stand still and whose channels have no feedback changes only in
	// its phases, its low-frequency oscillators and its noise, and those can be moved on by many updates
	// at once: as far as the next change of vibrato position each phase moves by the same increment every
	// update. The modulators' outputs are left to `settle_histories`.
	if(!is_frozen()) {
		while(count--)
			update();
		return;
	}
	const size_t melodic_channels = rhythm_mode_ ? 6 : 9;
	for(size_t channel = 0; channel < melodic_channels; channel++)
		channels_[channel].history_pending = true;

	while(count) {
		// Updates before the one that moves the vibrato on, which runs as any other.
		const uint32_t unchanged = 1023 - (lfo_counter_ & 1023);
		const size_t stretch = std::min(count, size_t(unchanged));
		if(!stretch) {
			update();
			--count;
			continue;
		}
		for(size_t op = 0; op < phase_lanes; op++)
			phases_[op] += increments_[op] * uint32_t(stretch);
		if(rhythm_mode_) {
			for(size_t step = 0; step < stretch * 6; step++)
				step_noise();
		}
		lfo_counter_ += uint32_t(stretch);
		update_tremolo();
		// The envelopes' schedule counted updates one by one; they are visited again at the next.
		envelope_wait_ = 1;
		count -= stretch;
	}
}

void OPLL::skip_silent(size_t count) {
	// Samples left of the update in progress need no update; a part of an update at the end needs one.
	const size_t update_length = size_t(update_length_);
	size_t position = size_t(audio_offset_);
	if(position) {
		const size_t left = update_length - position;
		if(count < left) {
			audio_offset_ = int(position + count);
			return;
		}
		count -= left;
	}
	if(count) run_silent_updates((count + update_length - 1) / update_length);
	audio_offset_ = int(count % update_length);
	// The rest of an update begun here is read from its expansion, should a register write end the silence.
	if(audio_offset_) expand(samples_.data());
}

// MARK: - Sample output.

void OPLL::expand(int16_t *target) const {
	const int16_t *const levels = output_levels_.data();
#if defined(__SSE2__)
	// Each level repeated by interleaving a vector of levels with itself: once for pairs, twice for
	// fours.
	const auto load = [levels](size_t slot) {
		return _mm_loadu_si128(reinterpret_cast<const __m128i *>(levels + slot));
	};
	const auto store = [target](size_t sample, __m128i values) {
		_mm_storeu_si128(reinterpret_cast<__m128i *>(target + sample), values);
	};
	const __m128i low = load(0), middle = load(8), high = load(16); // high holds slots 16 and 17, then zeros
	switch(slot_length_) {
	case 1:
		store(0, low);
		store(8, middle);
		std::copy_n(levels + 16, 2, target + 16);
		return;
	case 2:
		store(0, _mm_unpacklo_epi16(low, low));
		store(8, _mm_unpackhi_epi16(low, low));
		store(16, _mm_unpacklo_epi16(middle, middle));
		store(24, _mm_unpackhi_epi16(middle, middle));
		_mm_storel_epi64(reinterpret_cast<__m128i *>(target + 32), _mm_unpacklo_epi16(high, high));
		return;
	default: {
		size_t sample = 0;
		for(const __m128i vector : {low, middle}) {
			const __m128i pairs[2] = {_mm_unpacklo_epi16(vector, vector), _mm_unpackhi_epi16(vector, vector)};
			for(const __m128i pair : pairs) {
				store(sample, _mm_unpacklo_epi32(pair, pair));
				store(sample + 8, _mm_unpackhi_epi32(pair, pair));
				sample += 16;
			}
		}
		const __m128i pair = _mm_unpacklo_epi16(high, high);
		store(64, _mm_unpacklo_epi32(pair, pair));
		return;
	}
	}
#else
	const size_t slot_length = size_t(slot_length_);
	for(size_t slot = 0; slot < 18; slot++)
		std::fill_n(target + slot * slot_length, slot_length, levels[slot]);
#endif
}

template <OPLL::Delivery delivery> void OPLL::run(size_t count, int16_t *target) {
	const size_t update_length = size_t(update_length_);
	while(count) {
		const size_t offset = size_t(audio_offset_);
		if(!offset) {
			update();
			if(count >= update_length) {
				// A whole update: stored straight into the target, or not expanded at all when skipped.
				if constexpr(delivery == Delivery::Store) {
					expand(target);
				} else if constexpr(delivery == Delivery::Mix) {
					expand(samples_.data());
					for(size_t c = 0; c < update_length; c++)
						target[c] = int16_t(target[c] + samples_[c]);
				}
				if constexpr(delivery != Delivery::Skip) target += update_length;
				count -= update_length;
				continue;
			}
			// Part of one: kept expanded for the rest to be read from.
			expand(samples_.data());
		}
		const size_t length = std::min(update_length - offset, count);
		if constexpr(delivery == Delivery::Store) {
			// Short runs, most of them: copied in place rather than by a library call.
			size_t c = 0;
#if defined(__SSE2__)
			for(; c + 8 <= length; c += 8) {
				_mm_storeu_si128(reinterpret_cast<__m128i *>(target + c),
				                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(&samples_[offset + c])));
			}
#endif
			for(; c < length; c++)
				target[c] = samples_[offset + c];
		} else if constexpr(delivery == Delivery::Mix) {
			for(size_t c = 0; c < length; c++)
				target[c] = int16_t(target[c] + samples_[offset + c]);
		}
		if constexpr(delivery != Delivery::Skip) target += length;
		count -= length;
		audio_offset_ = offset + length == update_length ? 0 : int(offset + length);
	}
}

void OPLL::get_samples(size_t count, int16_t *target) {
	if(!target || is_silent()) {
		if(target) std::fill_n(target, count, int16_t(0));
		skip_samples(count);
		return;
	}
	run<Delivery::Store>(count, target);
}

void OPLL::mix_samples(size_t count, int16_t *target) {
	if(is_silent()) {
		skip_samples(count);
		return;
	}
	run<Delivery::Mix>(count, target);
}

void OPLL::skip_samples(size_t count) {
	if(is_silent()) {
		skip_silent(count);
		return;
	}
	run<Delivery::Skip>(count, nullptr);
}

} // namespace Yamaha::OPL
