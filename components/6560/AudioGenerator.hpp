#pragma once

#include "concurrency/AsyncTaskQueue.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

// The sound half of the MOS 6560/6561: three square-wave tone channels an octave apart and one noise
// channel, summed at one 4-bit volume. It is a mono sample source for a pull speaker; the chip hands the
// speaker one generator step for every four of its own cycles.
//
// Register changes arrive from the emulation thread as closures on the chip's audio queue, so they take
// effect on the queue's worker in order with sample production. Everything but construction, `set_control`
// and `set_volume` runs on that worker.
namespace MOS::MOS6560 {

class AudioGenerator {
public:
	static constexpr bool is_stereo = false;
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;

	explicit AudioGenerator(Queue &audio_queue) : audio_queue_(audio_queue) {}

	// MARK: - Emulation thread: queued register changes.

	// Channel 0 to 3 (registers 10 to 13): bit 7 enables, bits 0..6 set the pitch n.
	void set_control(int channel, uint8_t value);
	// The low four bits of register 14.
	void set_volume(uint8_t level);

	// MARK: - Sample source, on the audio worker.

	// The scale of one volume step is range / 64; it is heard from the next `set_volume` on.
	void set_sample_volume_range(int16_t range) { range_multiplier_ = int16_t(range / 64); }

	void get_samples(size_t count, int16_t *target) { run<true>(count, target); }
	void skip_samples(size_t count) { run<false>(count, nullptr); }

	// The recorded noise waveform: 8191 bits, one per noise step.
	static constexpr int NoiseLength = 8191;
	static bool noise_bit(int position);

private:
	template <bool output> void run(size_t count, int16_t *target);

	Queue &audio_queue_;

	// Step counters and shift registers, by channel; for channel 3 the shift register is the position
	// in the noise waveform.
	std::array<int, 4> counters_{2, 1, 0, 0};
	std::array<int, 4> shift_registers_{};
	std::array<uint8_t, 4> control_registers_{};

	int16_t volume_ = 0;           // the level of one high channel
	int16_t dc_offset_ = 0;        // volume / 16, added to every sample
	int16_t range_multiplier_ = 1; // volume per volume step
};

} // namespace MOS::MOS6560
