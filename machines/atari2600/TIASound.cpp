#include "machines/atari2600/TIASound.hpp"

using namespace Atari2600;

namespace {

// Each polynomial counter shifts right, its new top bit the exclusive or of two taps; all three are
// maximal-length, so from all ones they never reach zero.
constexpr int32_t advance_poly4(int32_t state) { return (state >> 1) | (((state ^ (state >> 1)) & 1) << 3); }
constexpr int32_t advance_poly5(int32_t state) { return (state >> 1) | (((state ^ (state >> 2)) & 1) << 4); }
constexpr int32_t advance_poly9(int32_t state) { return (state >> 1) | (((state ^ (state >> 4)) & 1) << 8); }

static_assert(advance_poly4(0xf) == 0x7 && advance_poly4(0x1) == 0x8, "the 4-bit counter's taps are bits 0 and 1");

// Samples per audio clock.
constexpr int32_t SamplesPerClock = 19;

} // namespace

TIASound::TIASound(Concurrency::AsyncTaskQueue<false, true, void> &audio_queue) : audio_queue_(audio_queue) {}

void TIASound::set_control(int channel, uint8_t value) {
	audio_queue_.enqueue([this, channel, value] { control_[size_t(channel & 1)] = value & 0x0f; });
}

void TIASound::set_divider(int channel, uint8_t value) {
	audio_queue_.enqueue([this, channel, value] {
		divider_[size_t(channel & 1)] = value & 0x1f;
		divider_counter_[size_t(channel & 1)] = 0;
	});
}

void TIASound::set_volume(int channel, uint8_t value) {
	audio_queue_.enqueue([this, channel, value] { volume_[size_t(channel & 1)] = value & 0x0f; });
}

void TIASound::set_sample_volume_range(int16_t range) { per_channel_volume_ = int16_t(range / 2); }

int TIASound::step(int channel) {
	const auto c = size_t(channel);
	const int32_t period = int32_t(divider_[c]) + 1;
	int32_t counter = divider_counter_[c] + 1;
	if(counter == 1710 * period) counter = 0;
	divider_counter_[c] = counter;
	const int32_t clocks = counter / SamplesPerClock;

	// The stepping modes advance a counter each time the divider runs out, and restart it.
	const auto divider_ran_out = [&](int32_t length) {
		if(clocks != length) return false;
		divider_counter_[c] = 0;
		return true;
	};

	switch(control_[c]) {
	default: // 0 and 11: a constant level.
		return 1;

	case 1: {
		const int bit = poly4_state_[c] & 1;
		if(divider_ran_out(period)) poly4_state_[c] = advance_poly4(poly4_state_[c]);
		return bit;
	}

	case 2: {
		// The 4-bit counter is clocked on every sample of the one audio clock in 30 × (AUDF + 1) at which the
		// divide-by-30 stage passes its 18th state.
		const int bit = poly4_state_[c] & 1;
		if(clocks % (30 * period) == 18) poly4_state_[c] = advance_poly4(poly4_state_[c]);
		return bit;
	}

	case 3: {
		const int bit = output_state_[c];
		if(divider_ran_out(period)) {
			if(poly5_state_[c] & 1) {
				output_state_[c] = poly4_state_[c] & 1;
				poly4_state_[c] = advance_poly4(poly4_state_[c]);
			}
			poly5_state_[c] = advance_poly5(poly5_state_[c]);
		}
		return bit;
	}

	case 4:
	case 5:
		return (clocks / period) & 1;

	case 6:
	case 10:
		return (clocks / period) % 30 < 19;

	case 7:
	case 9: {
		const int bit = poly5_state_[c] & 1;
		if(divider_ran_out(period)) poly5_state_[c] = advance_poly5(poly5_state_[c]);
		return bit;
	}

	case 8: {
		const int bit = poly9_state_[c] & 1;
		if(divider_ran_out(period)) poly9_state_[c] = advance_poly9(poly9_state_[c]);
		return bit;
	}

	case 12:
	case 13:
		return (clocks / (3 * period)) & 1;

	case 14:
		return (clocks / (3 * period)) % 30 < 19;

	case 15: {
		const int bit = poly5_state_[c] & 1;
		if(divider_ran_out(3 * period)) poly5_state_[c] = advance_poly5(poly5_state_[c]);
		return bit;
	}
	}
}

void TIASound::get_samples(size_t count, int16_t *target) {
	const auto scale = uint32_t(uint16_t(per_channel_volume_));
	for(size_t sample = 0; sample < count; ++sample) {
		const uint32_t left = uint32_t(step(0)) * volume_[0] * scale / 16;
		const uint32_t right = uint32_t(step(1)) * volume_[1] * scale / 16;
		target[sample] = int16_t(left + right);
	}
}

void TIASound::skip_samples(size_t count) {
	for(size_t sample = 0; sample < count; ++sample) {
		step(0);
		step(1);
	}
}
