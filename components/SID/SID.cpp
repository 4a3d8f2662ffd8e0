#include "components/SID/SID.hpp"

#include <algorithm>

using namespace MOS::SID;

namespace {

// Float to 16 bits as the chip's mixer takes it: truncated toward zero, then the low sixteen bits.
int16_t wrapped_int16(float value) { return int16_t(int32_t(std::clamp(value, -2147483648.0f, 2147483520.0f))); }

// Moves an oscillator on by `samples` steps at once, exactly as that many single steps would without hard
// sync: each step adds the pitch, and the noise register steps whenever bit 27 rises. A step adds less than
// 2^24, so bit 27 rises once for every multiple of 2^28 plus 2^27 that the unwrapped phase passes.
void advance_oscillator(Voice &voice, uint64_t samples) {
	if(voice.control & Voice::Test) {
		voice.previous_phase = samples == 1 ? voice.phase : 0;
		voice.phase = 0;
		return;
	}
	const uint64_t start = voice.phase;
	const uint64_t end = start + samples * voice.pitch;
	const uint64_t rises = ((end + (1 << 27)) >> 28) - ((start + (1 << 27)) >> 28);
	for(uint64_t c = 0; c < rises; c++)
		voice.step_noise();
	voice.previous_phase = uint32_t(end - voice.pitch);
	voice.phase = uint32_t(end);
}

// Moves an envelope on by `samples` steps at once, a prescaler period at a time.
void advance_envelope(Voice &voice, uint64_t samples) {
	while(samples) {
		uint64_t distance = uint64_t((voice.rate_counter_target - voice.rate_counter) & 0x7fff);
		if(!distance) distance = 0x8000;
		if(distance > samples) {
			voice.rate_counter = uint16_t((voice.rate_counter + samples) & 0x7fff);
			return;
		}
		samples -= distance;
		voice.rate_counter = 0;
		voice.envelope_step();
	}
}

// Bus-side voices are brought up to date at least this often, so that no catch-up is ever long.
constexpr uint64_t MaximumLag = 65536;

} // namespace

// MARK: - Emulation thread.

void SID::write(int address, uint8_t value) {
	const int reg = address & 0x1f;
	last_write_ = value;
	if(reg < 21) {
		catch_up();
		bus_voices_[size_t(reg / 7)].write(reg % 7, value);
	}
	audio_queue_.enqueue([this, reg, value] { apply_write(reg, value); });
}

uint8_t SID::read(int address) {
	switch(address & 0x1f) {
	case 25:
		return potentiometers_[0];
	case 26:
		return potentiometers_[1];
	case 27: {
		catch_up();
		const Voice &voice = bus_voices_[2];
		return uint8_t(voice.waveform() * voice.envelope / 4080);
	}
	case 28:
		catch_up();
		return bus_voices_[2].envelope;
	default:
		return last_write_;
	}
}

void SID::run_for(Cycles samples) {
	if(samples.as_integral() <= 0) return;
	bus_time_ += uint64_t(samples.as_integral());
	if(bus_time_ - voices_time_ >= MaximumLag) catch_up();
}

void SID::catch_up() {
	while(voices_time_ != bus_time_) {
		// In pieces short enough that a closed-form phase never overflows 64 bits.
		const uint64_t samples = std::min<uint64_t>(bus_time_ - voices_time_, 1 << 24);
		voices_time_ += samples;

		// Only voice 2 is ever read back, but hard sync can tie its oscillator to the other two.
		advance_envelope(bus_voices_[2], samples);
		const bool synced = std::any_of(bus_voices_.begin(), bus_voices_.end(),
		                                [](const Voice &voice) { return voice.control & Voice::Sync; });
		if(synced) {
			for(uint64_t c = 0; c < samples; c++)
				Voice::step_oscillators(bus_voices_);
		} else {
			for(auto &voice : bus_voices_)
				advance_oscillator(voice, samples);
		}
	}
}

// MARK: - Audio worker.

void SID::apply_write(int reg, uint8_t value) {
	if(reg < 21) {
		voices_[size_t(reg / 7)].write(reg % 7, value);
		return;
	}
	switch(reg) {
	case 21:
		filter_cutoff_ = uint16_t((filter_cutoff_ & 0x7f8) | (value & 0x07));
		break;
	case 22:
		filter_cutoff_ = uint16_t((filter_cutoff_ & 0x007) | (value << 3));
		break;
	case 23:
		filter_channels_ = value & 0x0f;
		filter_resonance_ = value >> 4;
		break;
	case 24:
		volume_ = value & 0x0f;
		filter_mode_ = (value >> 4) & 0x07;
		voice3_off_ = value & 0x80;
		break;
	default:
		return; // 25 to 31 are read-only
	}
	update_filter();
}

void SID::update_filter() {
	using Type = DSP::BiquadFilter::Type;
	Type type;
	switch(filter_mode_) {
	case 0:
		filter_.clear();
		return;
	case 1:
	case 3:
		type = Type::LowPass;
		break;
	case 2:
		type = Type::BandPass;
		break;
	case 4:
	case 6:
		type = Type::HighPass;
		break;
	case 5:
		type = Type::Notch;
		break;
	default:
		type = Type::AllPass;
		break;
	}
	const float cutoff = float(filter_cutoff_) * 5.8f + 30.0f;
	const float q = float(filter_resonance_) * 0.2862f + 0.707f;
	filter_.configure(type, 1'000'000.0f, cutoff, q);
}

template <SID::Mode mode> void SID::run(size_t count, int16_t *target) {
	for(size_t c = 0; c < count; c++) {
		Voice::step_oscillators(voices_);
		for(auto &voice : voices_)
			voice.step_envelope();

		int filtered = 0, direct = 0;
		for(size_t v = 0; v < 3; v++) {
			const int output = voices_[v].output();
			if(filter_channels_ & (1 << v)) {
				filtered += output;
			} else if(v != 2 || !voice3_off_) {
				direct += output;
			}
		}
		const float y = filter_.apply(float(int16_t(filtered)));

		const float z = output_filter_.apply(float(mix(wrapped_int16(y) + direct, volume_)));
		const auto sample = int16_t((int32_t(wrapped_int16(z)) * volume_range_) >> 16);

		if constexpr(mode == Mode::Store) {
			target[c] = sample;
		} else if constexpr(mode == Mode::Mix) {
			target[c] = int16_t(target[c] + sample);
		}
	}
}

template void SID::run<SID::Mode::Store>(size_t, int16_t *);
template void SID::run<SID::Mode::Mix>(size_t, int16_t *);
template void SID::run<SID::Mode::Skip>(size_t, int16_t *);
