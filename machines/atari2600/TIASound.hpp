#pragma once

#include "concurrency/AsyncTaskQueue.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Atari2600 {

// The sound half of the TIA: two identical channels, each a 5-bit frequency divider (AUDF) feeding a
// waveform chosen by a 4-bit control value (AUDC) from a square wave, a divide-by-30 pattern and 4-, 5- and
// 9-bit polynomial counters, scaled by a 4-bit volume (AUDV).
//
// One sample stands for 6 colour clocks, two processor cycles; the chip's audio clock, one per 114 colour
// clocks (twice a line), is therefore 19 samples. A channel counts samples since its divider last
// restarted and derives the audio clocks from that count.
//
// A sample source for Outputs::Speaker::PullLowpass: every call but construction and the register writes
// comes from the audio queue's worker, and the register writes only enqueue their change there, after the
// samples that precede them, so no channel state is ever shared between threads.
class TIASound {
public:
	static constexpr bool is_stereo = false;

	explicit TIASound(Concurrency::AsyncTaskQueue<false, true, void> &audio_queue);

	// MARK: - Registers, from the emulation thread.

	void set_control(int channel, uint8_t value); // AUDC0/1
	void set_divider(int channel, uint8_t value); // AUDF0/1; restarts the channel's divider
	void set_volume(int channel, uint8_t value);  // AUDV0/1

	// MARK: - The sample source, on the audio worker.

	void get_samples(size_t count, int16_t *target);
	void skip_samples(size_t count);
	void set_sample_volume_range(int16_t range);

private:
	// Advances a channel by one sample and answers its output bit from before the step.
	int step(int channel);

	Concurrency::AsyncTaskQueue<false, true, void> &audio_queue_;

	std::array<uint8_t, 2> volume_{};
	std::array<uint8_t, 2> divider_{};
	std::array<uint8_t, 2> control_{};

	std::array<int32_t, 2> poly4_state_{0xf, 0xf};
	std::array<int32_t, 2> poly5_state_{0x1f, 0x1f};
	std::array<int32_t, 2> poly9_state_{0x1ff, 0x1ff};
	std::array<int32_t, 2> output_state_{};

	// Samples since the divider last restarted. The waveforms that never restart it depend on it only
	// through periods that all divide 1710 × (AUDF + 1) samples, so it is wrapped there: the output is the
	// same as an unbounded count's, and the count never leaves its range however long a mode plays.
	std::array<int32_t, 2> divider_counter_{};

	int16_t per_channel_volume_ = 0;
};

} // namespace Atari2600
