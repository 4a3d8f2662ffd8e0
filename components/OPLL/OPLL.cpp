#include "components/OPLL/OPLL.hpp"

#include "storage/RandomSource.hpp"

#include <algorithm>

namespace Yamaha::OPL {

namespace {

// The built-in instruments 1 to 15, in the layout of registers 0x00–0x07: the standard set first,
// then the second set that some versions of the chip carry.
constexpr uint8_t patch_sets[2][15][8] = {
    {
        {0x71, 0x61, 0x1e, 0x17, 0xd0, 0x78, 0x00, 0x17},
        {0x13, 0x41, 0x1a, 0x0d, 0xd8, 0xf7, 0x23, 0x13},
        {0x13, 0x01, 0x99, 0x00, 0xf2, 0xc4, 0x11, 0x23},
        {0x31, 0x61, 0x0e, 0x07, 0xa8, 0x64, 0x70, 0x27},
        {0x32, 0x21, 0x1e, 0x06, 0xe0, 0x76, 0x00, 0x28},
        {0x31, 0x22, 0x16, 0x05, 0xe0, 0x71, 0x00, 0x18},
        {0x21, 0x61, 0x1d, 0x07, 0x82, 0x81, 0x10, 0x07},
        {0x23, 0x21, 0x2d, 0x14, 0xa2, 0x72, 0x00, 0x07},
        {0x61, 0x61, 0x1b, 0x06, 0x64, 0x65, 0x10, 0x17},
        {0x41, 0x61, 0x0b, 0x18, 0x85, 0xf7, 0x71, 0x07},
        {0x13, 0x01, 0x83, 0x11, 0xfa, 0xe4, 0x10, 0x04},
        {0x17, 0xc1, 0x24, 0x07, 0xf8, 0xf8, 0x22, 0x12},
        {0x61, 0x50, 0x0c, 0x05, 0xc2, 0xf5, 0x20, 0x42},
        {0x01, 0x01, 0x55, 0x03, 0xc9, 0x95, 0x03, 0x02},
        {0x61, 0x41, 0x89, 0x03, 0xf1, 0xe4, 0x40, 0x13},
    },
    {
        {0x03, 0x21, 0x05, 0x06, 0xe8, 0x81, 0x42, 0x27},
        {0x13, 0x41, 0x14, 0x0d, 0xd8, 0xf6, 0x23, 0x12},
        {0x11, 0x11, 0x08, 0x08, 0xfa, 0xb2, 0x20, 0x12},
        {0x31, 0x61, 0x0c, 0x07, 0xa8, 0x64, 0x61, 0x27},
        {0x32, 0x21, 0x1e, 0x06, 0xe1, 0x76, 0x01, 0x28},
        {0x02, 0x01, 0x06, 0x00, 0xa3, 0xe2, 0xf4, 0xf4},
        {0x21, 0x61, 0x1d, 0x07, 0x82, 0x81, 0x11, 0x07},
        {0x23, 0x21, 0x22, 0x17, 0xa2, 0x72, 0x01, 0x17},
        {0x35, 0x11, 0x25, 0x00, 0x40, 0x73, 0x72, 0x01},
        {0xb5, 0x01, 0x0f, 0x0f, 0xa8, 0xa5, 0x51, 0x02},
        {0x17, 0xc1, 0x24, 0x07, 0xf8, 0xf8, 0x22, 0x12},
        {0x71, 0x23, 0x11, 0x06, 0x65, 0x74, 0x18, 0x16},
        {0x01, 0x02, 0xd3, 0x05, 0xc9, 0x95, 0x03, 0x02},
        {0x61, 0x63, 0x0c, 0x00, 0x94, 0xc0, 0x33, 0xf6},
        {0x21, 0x72, 0x0d, 0x00, 0xc1, 0xd5, 0x56, 0x06},
    },
};

// What channels 6, 7 and 8 play in rhythm mode, whatever their instrument.
constexpr uint8_t rhythm_patches[3][8] = {
    {0x01, 0x01, 0x18, 0x0f, 0xdf, 0xf8, 0x6a, 0x6d},
    {0x01, 0x01, 0x00, 0x00, 0xc8, 0xd8, 0xa7, 0x48},
    {0x05, 0x01, 0x00, 0x00, 0xf8, 0xaa, 0x59, 0x55},
};

// Twice each frequency multiplier, by the patch's 4-bit field: ×0.5, ×1, ×2 … ×15.
constexpr int multiples[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key-scale level: a base by F-number bits 5–8, reduced by 16 per octave below the top and shifted
// right by the patch's 2-bit field through this table (0 leaves nothing).
constexpr int key_level_shifts[4] = {7, 1, 2, 0};
constexpr int key_level_bases[16] = {0, 48, 64, 74, 80, 86, 90, 94, 96, 100, 102, 104, 106, 108, 110, 112};

// Four random bytes of 0 to 127 each. The random source answers 0 to 2^31 - 1 whatever the platform's
// RAND_MAX; a register of zeros would never change, so the draw repeats, falling back to a fixed seed
// rather than looping for ever on a source that only gives zeros.
uint32_t noise_seed() {
	for(int attempt = 0; attempt < 16; attempt++) {
		uint32_t seed = 0;
		for(int byte = 0; byte < 4; byte++) {
			const uint32_t random = uint32_t(Storage::RandomSource::rand()) & 0x7fff'ffff;
			seed |= ((random * uint64_t(128)) >> 31) << (byte * 8);
		}
		if(seed) return seed;
	}
	return 1;
}

} // namespace

OPLL::OPLL(Queue &task_queue, int audio_divider, bool alternative_patch_set)
    : task_queue_(task_queue), alternative_patch_set_(alternative_patch_set) {
	if(audio_divider == 2 || audio_divider == 4) slot_length_ = 4 / audio_divider;
	update_length_ = slot_length_ * 18;
	noise_register_ = noise_seed();

	for(int channel = 0; channel < 9; channel++) {
		envelope_generators_[size_t(channel)].restart = EnvelopeGenerator::Restart::Channel;
		envelope_generators_[size_t(channel)].restart_channel = channel;
	}

	// The rhythm voices take their envelopes from the rhythm patches once, here, and never again.
	rhythm_mode_ = true;
	for(int channel = 6; channel < 9; channel++)
		update_channel(channel);
	auto &rhythm = rhythm_envelope_generators_;
	rhythm[HiHat] = envelope_generators_[16];
	rhythm[TopCymbal] = envelope_generators_[8];
	rhythm[TomTom] = envelope_generators_[17];
	rhythm[SnareDrum] = envelope_generators_[7];
	rhythm[BassDrumCarrier] = envelope_generators_[6];
	rhythm[BassDrumModulator] = envelope_generators_[15];
	for(auto &generator : rhythm)
		generator.restart = EnvelopeGenerator::Restart::None;
	rhythm[BassDrumCarrier].restart = EnvelopeGenerator::Restart::BassDrum;
	rhythm[TomTom].restart = EnvelopeGenerator::Restart::TomTom;

	rhythm_mode_ = false;
	for(int channel = 0; channel < 9; channel++)
		update_channel(channel);
}

void OPLL::write_register(uint8_t address, uint8_t value) {
	task_queue_.enqueue([this, address, value] { apply_register(address, value); });
}

void OPLL::apply_register(uint8_t address, uint8_t value) {
	// Modulator outputs left unmade are made first, from the state the last update left.
	settle_histories();
	envelope_wait_ = 1;
	if(address < 0x08) {
		// The user instrument: every channel playing it follows at once, sounding or not.
		custom_instrument_[address] = value;
		for(int channel = 0; channel < 9; channel++) {
			if(!channels_[size_t(channel)].instrument) update_channel(channel);
		}
		return;
	}
	if(address == 0x0e) {
		set_rhythm_control(value);
		return;
	}

	const int index = address & 0x0f;
	if(index > 8) return;
	auto &channel = channels_[size_t(index)];
	switch(address & 0xf0) {
	case 0x10:
		channel.period = (channel.period & 0x100) | value;
		update_frequency(index);
		break;

	case 0x20:
		channel.period = (channel.period & 0xff) | ((value & 1) << 8);
		channel.octave = (value >> 1) & 7;
		update_frequency(index);
		if(value & 0x10) {
			key_on(envelope_generators_[size_t(index)]);
		} else {
			key_off(envelope_generators_[size_t(index)]);
			key_off(envelope_generators_[size_t(index + 9)]);
		}
		channel.sustain_on = value & 0x20;
		update_sustain(index);
		break;

	case 0x30: {
		channel.volume = value & 0x0f;
		const int instrument = value >> 4;
		if(instrument != channel.instrument) {
			channel.instrument = instrument;
			if(!rhythm_mode_ || index < 6) update_channel(index);
		}
		update_levels(index);
	} break;

	default:
		break;
	}
}

void OPLL::set_rhythm_control(uint8_t value) {
	const bool rhythm_mode = value & 0x20;
	if(rhythm_mode != rhythm_mode_) {
		rhythm_mode_ = rhythm_mode;
		// Updates fill only the slots of their mode; the others are silent in it. The samples of the
		// update in progress are made already.
		output_levels_.fill(0);
		for(int channel = 6; channel < 9; channel++)
			update_channel(channel);
	}

	// The keys act whether or not rhythm mode is on.
	for(int voice = HiHat; voice <= SnareDrum; voice++) {
		auto &generator = rhythm_envelope_generators_[size_t(voice)];
		const bool key = (value >> voice) & 1;
		if(key == generator.key_on) continue;
		if(key) {
			key_on(generator);
		} else {
			key_off(generator);
		}
	}
	if(value & 0x10) {
		key_on(rhythm_envelope_generators_[BassDrumCarrier]);
	} else {
		key_off(rhythm_envelope_generators_[BassDrumCarrier]);
		key_off(rhythm_envelope_generators_[BassDrumModulator]);
	}
}

const uint8_t *OPLL::patch_for(int channel) const {
	if(rhythm_mode_ && channel >= 6) return rhythm_patches[channel - 6];
	const int instrument = channels_[size_t(channel)].instrument;
	if(!instrument) return custom_instrument_.data();
	return patch_sets[alternative_patch_set_][instrument - 1];
}

void OPLL::update_channel(int index) {
	const uint8_t *const patch = patch_for(index);
	auto &channel = channels_[size_t(index)];

	// Even bytes describe the modulator, odd bytes the carrier.
	for(const int side : {0, 1}) {
		const size_t op = size_t(side ? index : index + 9);
		const uint8_t flags = patch[side];
		auto &phase = phase_generators_[op];
		auto &envelope = envelope_generators_[op];

		phase.multiple = multiples[flags & 0x0f];
		phase.enable_vibrato = (flags >> 6) & 1;
		envelope.enable_am = flags >> 7;
		(side ? channel.carrier_key_rate_scaling : channel.modulator_key_rate_scaling) = (flags >> 4) & 1;
		// Without key rate scaling only the top two bits of the key code count, as on Yamaha's other
		// FM chips.
		envelope.key_scale_rate_shift = (flags & 0x10) ? 0 : 2;
		key_level_scaling_[op].shift = key_level_shifts[patch[2 + side] >> 6];

		envelope.attack_rate = (patch[4 + side] >> 4) * 4;
		envelope.decay_rate = (patch[4 + side] & 0x0f) * 4;
		envelope.sustain_level = (patch[6 + side] >> 4) * 16; // 3 dB a step, as the datasheet gives
		envelope.release_rate = (patch[6 + side] & 0x0f) * 4;
		envelope.refresh();
		update_increment(op);
	}
	update_sustain(index);

	channel.modulator_total_level = patch[2] & 0x3f;
	channel.feedback = patch[3] & 7;
	channel.modulator_waveform = (patch[3] >> 3) & 1;
	channel.carrier_waveform = (patch[3] >> 4) & 1;
	update_levels(index);
}

void OPLL::update_levels(int index) {
	auto &channel = channels_[size_t(index)];
	channel.carrier_level = key_level_scaling_[size_t(index)].level() + 128 * channel.volume;
	channel.modulator_level = key_level_scaling_[size_t(index + 9)].level() + 32 * channel.modulator_total_level;
	channel.silent_attenuation = silent_attenuation(channel.carrier_level);
}

void OPLL::update_sustain(int index) {
	const uint8_t *const patch = patch_for(index);
	const bool sustain_on = channels_[size_t(index)].sustain_on;
	envelope_generators_[size_t(index + 9)].sustain = (patch[0] & 0x20) || sustain_on;
	envelope_generators_[size_t(index)].sustain = (patch[1] & 0x20) || sustain_on;
}

void OPLL::update_frequency(int index) {
	const auto &channel = channels_[size_t(index)];
	const int key_level = std::max(0, key_level_bases[(channel.period >> 5) & 0x0f] - 16 * (7 - channel.octave));
	for(const size_t op : {size_t(index), size_t(index + 9)}) {
		phase_generators_[op].period = channel.period;
		phase_generators_[op].octave = channel.octave;
		update_increment(op);
		envelope_generators_[op].key_scale_rate = channel.octave * 2 + (channel.period >> 8);
		envelope_generators_[op].refresh();
		key_level_scaling_[op].base = key_level;
	}
	update_levels(index);
}

void OPLL::key_on(EnvelopeGenerator &generator) {
	if(generator.key_on) return;
	generator.key_on = true;
	if(generator.restart == EnvelopeGenerator::Restart::None) {
		generator.set_phase(EnvelopeGenerator::Phase::Attack);
		return;
	}

	// A voice that restarts its phases first damps whatever it is still playing to silence.
	generator.set_phase(EnvelopeGenerator::Phase::Damp);
	if(generator.attenuation >= 511) {
		restart(generator);
		generator.set_phase(EnvelopeGenerator::Phase::Attack);
	}
}

void OPLL::key_off(EnvelopeGenerator &generator) {
	if(!generator.key_on) return;
	generator.key_on = false;
	generator.set_phase(EnvelopeGenerator::Phase::Release);
}

void OPLL::restart(const EnvelopeGenerator &generator) {
	switch(generator.restart) {
	case EnvelopeGenerator::Restart::Channel: {
		const size_t channel = size_t(generator.restart_channel);
		key_on(envelope_generators_[channel + 9]);
		phases_[channel] = phases_[channel + 9] = 0;
	} break;
	case EnvelopeGenerator::Restart::BassDrum:
		key_on(rhythm_envelope_generators_[BassDrumModulator]);
		phases_[6] = phases_[15] = 0;
		break;
	case EnvelopeGenerator::Restart::TomTom:
		phases_[17] = 0;
		break;
	case EnvelopeGenerator::Restart::None:
		break;
	}
}

} // namespace Yamaha::OPL
