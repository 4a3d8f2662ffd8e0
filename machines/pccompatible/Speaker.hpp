#pragma once

#include "concurrency/AsyncTaskQueue.hpp"
#include "outputs/speaker/DAC.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "utility/ClockReceiver.hpp"

#include <cstdint>

namespace PCCompatible {

// The PC speaker: a one-bit level, `data` AND (NOT `gate` OR timer channel 2's output). With the gate
// bit clear the data bit drives the cone directly; with it set, the cone follows channel 2 while the
// data bit is set. Sampled at the timer's own 1,193,182 Hz and filtered down on the speaker's queue.
//
// The run loop counts clocks into `cycles_since_update`; they become audio work only when the level
// changes (so each edge lands on the clock it happened on) or when output is flushed.
class Speaker {
public:
	static constexpr float InputRate = 1193182.0f;

	Speaker() : toggle_(queue_), lowpass_(toggle_) { lowpass_.set_input_rate(InputRate); }
	~Speaker() { queue_.lock_flush(); }

	void set_timer_output(bool output) {
		timer_output_ = output;
		set_level();
	}
	void set_control(bool gate, bool data) {
		gate_ = gate;
		data_ = data;
		set_level();
	}

	void update() {
		if(!cycles_since_update) return;
		lowpass_.run_for(queue_, Cycles(Cycles::IntType(cycles_since_update)));
		cycles_since_update = 0;
	}
	void flush() {
		update();
		queue_.perform();
	}
	// As flush, and returns only once the audio side has made every sample: for tests and benchmarks.
	void drain() {
		update();
		queue_.lock_flush();
	}

	Outputs::Speaker::Speaker &speaker() { return lowpass_; }
	bool level() const { return level_; }

	uint64_t cycles_since_update = 0;

private:
	void set_level() {
		const bool level = data_ && (!gate_ || timer_output_);
		if(level == level_) return;
		update();
		toggle_.set_output(level);
		level_ = level;
	}

	Concurrency::AsyncTaskQueue<false, true, void> queue_;
	Audio::Toggle toggle_;
	Outputs::Speaker::PullLowpass<Audio::Toggle> lowpass_;

	bool timer_output_ = false;
	bool gate_ = false;
	bool data_ = false;
	bool level_ = false;
};

} // namespace PCCompatible
