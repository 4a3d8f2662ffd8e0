#include "components/6560/AudioGenerator.hpp"

using namespace MOS::MOS6560;

namespace {

// The noise channel plays back a recorded waveform rather than a rule: a real chip's noise is a run of
// equal levels, mostly three to five steps long, with slightly fewer highs than lows. The first 128 steps
// are as recorded; the rest continues in the same character, from a fixed pseudo-random sequence of run
// lengths, so every build plays the same noise. Bit i is bit (i mod 8) of byte i / 8.
constexpr std::array<uint8_t, 1024> make_noise_pattern() {
	std::array<uint8_t, 1024> pattern{};
	constexpr uint8_t recorded[16] = {
	    0x07, 0x1e, 0x1e, 0x1c, 0x1c, 0x3e, 0x3c, 0x38, 0x78, 0xf8, 0x7c, 0x1e, 0x1f, 0x8f, 0x07, 0x07,
	};
	for(size_t c = 0; c < 16; c++)
		pattern[c] = recorded[c];

	// Run lengths in 64ths: 1 once, 2 three times, 3 seventeen, 4 twenty-two, 5 sixteen, 6 three,
	// 7 and 10 once each.
	constexpr int lengths[64] = {
	    1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
	    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 7, 10,
	};
	uint32_t seed = 0x6560;
	int level = 1; // the recording ends on a low run
	size_t bit = 128;
	while(bit < 8192) {
		seed ^= seed << 13;
		seed ^= seed >> 17;
		seed ^= seed << 5;
		int length = lengths[(seed >> 8) & 63];
		// Half the high runs of five are shortened, for the recording's bias towards lows.
		if(level && length == 5 && !(seed & 1)) length = 4;
		for(int c = 0; c < length && bit < 8192; c++, bit++) {
			if(level) pattern[bit >> 3] |= uint8_t(1 << (bit & 7));
		}
		level ^= 1;
	}
	return pattern;
}

constexpr std::array<uint8_t, 1024> noise_pattern = make_noise_pattern();

} // namespace

bool AudioGenerator::noise_bit(int position) { return (noise_pattern[size_t(position >> 3)] >> (position & 7)) & 1; }

void AudioGenerator::set_control(int channel, uint8_t value) {
	audio_queue_.enqueue([this, channel, value] { control_registers_[size_t(channel & 3)] = value; });
}

void AudioGenerator::set_volume(uint8_t level) {
	audio_queue_.enqueue([this, level] {
		volume_ = int16_t((level & 15) * range_multiplier_);
		dc_offset_ = int16_t(volume_ >> 4);
	});
}

template <bool output> void AudioGenerator::run(size_t count, int16_t *target) {
	int counter0 = counters_[0], counter1 = counters_[1], counter2 = counters_[2], counter3 = counters_[3];
	int shift0 = shift_registers_[0], shift1 = shift_registers_[1], shift2 = shift_registers_[2];
	int noise_position = shift_registers_[3];
	const int n0 = control_registers_[0] & 0x7f, n1 = control_registers_[1] & 0x7f;
	const int n2 = control_registers_[2] & 0x7f, n3 = control_registers_[3] & 0x7f;
	const bool enabled0 = control_registers_[0] & 0x80, enabled1 = control_registers_[1] & 0x80;
	const bool enabled2 = control_registers_[2] & 0x80, noise_enabled = control_registers_[3] & 0x80;

	// While enabled the register is an inverting eight-stage ring: eight shifts high, eight low. A disabled
	// channel shifts in zeros and falls silent at its next shift. Only bits 0 and 7 are ever looked at.
	const auto shift = [](int &reg, bool enabled) { reg = ((reg << 1) | (enabled && !(reg & 0x80))) & 0xff; };

	for(size_t c = 0; c < count; c++) {
		if(++counter0 == 512) {
			shift(shift0, enabled0);
			counter0 = n0 << 2;
		}
		if(++counter1 == 256) {
			shift(shift1, enabled1);
			counter1 = n1 << 1;
		}
		if(++counter2 == 128) {
			shift(shift2, enabled2);
			counter2 = n2;
		}
		if(++counter3 == 256) {
			noise_position = noise_position + 1 == NoiseLength ? 0 : noise_position + 1;
			counter3 = n3 << 1;
		}
		if constexpr(output) {
			const int highs = (shift0 & 1) + (shift1 & 1) + (shift2 & 1) + (noise_enabled && noise_bit(noise_position));
			target[c] = int16_t(highs * volume_ + dc_offset_);
		}
	}

	counters_ = {counter0, counter1, counter2, counter3};
	shift_registers_ = {shift0, shift1, shift2, noise_position};
}

template void AudioGenerator::run<true>(size_t, int16_t *);
template void AudioGenerator::run<false>(size_t, int16_t *);
