#include "components/SN76489/SN76489.hpp"

#include <algorithm>
#include <cmath>

namespace TI {

SN76489::SN76489(Personality personality, Queue &task_queue, int additional_divider) : task_queue_(task_queue) {
	switch(personality) {
	case Personality::SN76494:
		master_divider_ = 2;
		break;
	case Personality::SMS:
		sixteen_bit_noise_ = true;
		break;
	default:
		break;
	}
	if(additional_divider > 1) master_divider_ = std::max(master_divider_ / additional_divider, 1);
}

void SN76489::write(uint8_t value) {
	task_queue_.enqueue([this, value] { apply(value); });
}

void SN76489::apply(uint8_t value) {
	if(value & 0x80) latch_ = value;
	const int reg = latch_;
	auto &channel = channels_[size_t((reg >> 5) & 3)];

	// A data byte acts on whatever the last latch named, attenuation and noise control included.
	if(reg & 0x10) {
		channel.volume = value & 0x0f;
		evaluate_output();
		return;
	}

	if(&channel != &channels_[3]) {
		channel.divider = (value & 0x80) ? uint16_t((channel.divider & 0x3f0) | (value & 0x0f))
		                                 : uint16_t((channel.divider & 0x00f) | ((value & 0x3f) << 4));
		return;
	}

	// Noise control resets the shift register but not the counter.
	noise_shift_register_ = sixteen_bit_noise_ ? 0x8000 : 0x4000;
	noise_mode_ = (value & 4) ? (sixteen_bit_noise_ ? 3 : 2) : (sixteen_bit_noise_ ? 1 : 0);
	channel.divider = (value & 3) == 3 ? tone2_noise_divider : uint16_t(16 << (value & 3));
}

void SN76489::set_sample_volume_range(int16_t range) {
	// Each attenuation step is 2 dB; powers are reached by repeated multiplication.
	const double full = double(float(range) * 0.25f);
	double multiplier = 1.0;
	for(size_t c = 0; c < 15; c++) {
		volumes_[c] = int(std::round(full * multiplier));
		multiplier *= 0.7943282347242815;
	}
	volumes_[15] = 0;
	evaluate_output();
}

void SN76489::evaluate_output() {
	// Each channel peaks at a quarter of the range rounded to the nearest integer, so four together can
	// pass the top of a full range by one; they stop there rather than wrap round.
	int total = 0;
	for(const auto &channel : channels_)
		total += volumes_[channel.volume] * channel.level;
	output_volume_ = int16_t(std::clamp(total, -32768, 32767));
}

} // namespace TI
