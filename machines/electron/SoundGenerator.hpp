#pragma once

// The gate array's one sound channel: a square wave whose period comes from an 8-bit divider (register
// 6) and which sounds in communications mode 1 (register 7). It is sampled at 250 kHz, one sample for
// every 8 cycles of the 2 MHz clock; a period is (divider x 4 + 1) samples low, then as many high, so a
// register value S gives 250000 / (8S + 2) Hz.
//
// The speaker pulls samples on the machine's audio queue; register changes travel through the same
// queue, so each lands at the sample that matches the processor cycle of its write. Only the audio
// worker touches counter, divider and enabled after construction.

#include "concurrency/AsyncTaskQueue.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Electron {

class SoundGenerator {
public:
	static constexpr bool is_stereo = false;
	static constexpr int SampleRate = 250'000;
	static constexpr int CyclesPerSample = 8;

	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;
	explicit SoundGenerator(Queue &queue) : queue_(queue) {}

	// MARK: - Register writes, from the emulation thread.

	void set_divider(uint8_t value) {
		queue_.enqueue([this, value] { divider_ = uint32_t(value) * 4; });
	}

	// Enabling restarts the wave at the start of its low half.
	void set_is_enabled(bool enabled) {
		queue_.enqueue([this, enabled] {
			enabled_ = enabled;
			counter_ = 0;
		});
	}

	// MARK: - The sample source, on the audio worker.

	void get_samples(size_t count, int16_t *target) {
		if(!enabled_) {
			std::fill(target, target + count, int16_t(0));
			return;
		}
		const uint32_t half = divider_ + 1;
		const uint32_t period = half * 2;
		for(size_t c = 0; c < count; ++c) {
			// A divider written while the counter lay beyond the new period gives one sample from the old
			// count; the modulo then brings it back.
			target[c] = int16_t(volume_ * int32_t(counter_ / half));
			counter_ = (counter_ + 1) % period;
		}
	}

	void skip_samples(size_t count) {
		const uint32_t period = (divider_ + 1) * 2;
		counter_ = uint32_t((uint64_t(counter_) + count) % period);
	}

	void set_sample_volume_range(int16_t range) { volume_ = range / 2; }

private:
	Queue &queue_;
	uint32_t counter_ = 0;
	uint32_t divider_ = 0;
	bool enabled_ = false;
	int32_t volume_ = 0;
};

} // namespace Electron
