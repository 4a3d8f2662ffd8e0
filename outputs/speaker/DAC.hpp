#pragma once

#include "concurrency/AsyncTaskQueue.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Audio {

// A digital-to-analogue converter with `maximum` + 1 levels: the 6-bit sound DAC of the CoCo, Dragon
// and Thomson machines, and in its one-bit form (Toggle) the beeper of the Apple II, Spectrum, MSX
// and PC.
//
// The machine sets levels on the emulation thread; each change reaches the audio side as a closure on
// the machine's audio queue, so the level a sample is made from always matches the moment in the
// machine's time that the speaker has reached.
class DAC {
public:
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;
	static constexpr bool is_stereo = false;

	DAC(Queue &queue, int16_t maximum) : queue_(queue), maximum_(std::max<int16_t>(maximum, 1)) {}

	// Emulation thread. Setting the current level enqueues nothing, so machines may call this on
	// every bus access.
	void set_output(int16_t level) {
		if(level == value_) return;
		value_ = level;
		queue_.enqueue([this, level] {
			level_ = level;
			output_ = scaled_output();
		});
	}

	// Audio side: sample-source protocol.
	void set_sample_volume_range(int16_t range) {
		volume_range_ = range;
		output_ = scaled_output();
	}
	void get_samples(size_t count, int16_t *target) const { std::fill_n(target, count, output_); }
	void mix_samples(size_t count, int16_t *target) const {
		if(!output_) return;
		for(size_t c = 0; c < count; c++)
			target[c] = int16_t(target[c] + output_);
	}
	void skip_samples(size_t) const {}
	bool is_zero_level() const { return !output_; }
	// The level changes only between two runs of the speaker, each a closure on the queue.
	bool constant_level(int16_t &level) const {
		level = output_;
		return true;
	}

protected:
	int16_t value() const { return value_; }

private:
	int16_t scaled_output() const { return int16_t(int32_t(level_) * int32_t(volume_range_) / int32_t(maximum_)); }

	int16_t value_ = 0; // emulation side: the level last set
	Queue &queue_;
	int16_t output_ = 0; // audio side from here on
	int16_t volume_range_ = 0;
	int16_t level_ = 0;
	const int16_t maximum_;
};

// A one-bit DAC: on gives the whole volume range, off gives silence.
class Toggle : public DAC {
public:
	explicit Toggle(Queue &queue) : DAC(queue, 1) {}

	// The level last set; machines flip the toggle by setting the opposite.
	int16_t get_output() const { return value(); }
};

} // namespace Audio
