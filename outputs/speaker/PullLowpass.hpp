#pragma once

#include "concurrency/AsyncTaskQueue.hpp"
#include "outputs/speaker/LowpassBase.hpp"
#include "utility/ClockReceiver.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace Outputs::Speaker {

// The sample-source protocol that a pull speaker drives, on the machine's audio queue:
//
//	static constexpr bool is_stereo;                      frames are one value or a left/right pair
//	void get_samples(size_t count, int16_t *target);      stores `count` frames
//	void skip_samples(size_t count);                      advances `count` frames without output
//	void set_sample_volume_range(int16_t range);          the largest amplitude the source may produce
//
// and, optionally, for use inside a compound source:
//
//	void mix_samples(size_t count, int16_t *target);      adds `count` frames
//	bool is_zero_level();                                 true when certainly silent
//	static constexpr double volume_weight;                relative loudness in a mix (1 if absent)
//	bool constant_level(int16_t &level);                  true, giving the level, when every frame
//	                                                      until the next change on the queue is that one
//
// A source whose volume is split among parts (a compound) may also offer `apply_volume_changes()`,
// called before each processing step, and `output_peak()`, the gain its mix needs.
//
// Every call but construction reaches the source on the audio worker, volume changes included: the
// speaker records a new range atomically and hands it to the source at its next processing step, so
// a chip's volume table is only ever rebuilt by the thread that reads it.
template <typename SampleSource>
class PullLowpass : public LowpassBase<PullLowpass<SampleSource>, SampleSource::is_stereo> {
	using Base = LowpassBase<PullLowpass<SampleSource>, SampleSource::is_stereo>;
	friend Base;

public:
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;

	// The source outlives the speaker. No processing runs yet, so its range is set directly.
	explicit PullLowpass(SampleSource &source) : source_(source) { source_.set_sample_volume_range(32767); }

	void set_output_volume(float volume) override {
		const float limited = volume > 0.0f ? std::min(volume, 1.0f) : 0.0f;
		pending_volume_range_.store(int(limited * 32767.0f), std::memory_order_release);
	}

	// Asks for `cycles` input samples to be made and filtered on the machine's audio queue. The machine
	// follows a batch of these with the queue's `perform`.
	void run_for(Queue &queue, Cycles cycles) {
		if(!cycles.as_integral()) return;
		this->set_delivery_queue(queue);
		const size_t frames = size_t(std::max<Cycles::IntType>(cycles.as_integral(), 0));
		queue.enqueue([this, frames] { process_input(frames); });
	}

private:
	void process_input(size_t frames) {
		const int range = pending_volume_range_.exchange(-1, std::memory_order_acq_rel);
		if(range >= 0) source_.set_sample_volume_range(int16_t(range));
		if constexpr(requires { source_.apply_volume_changes(); }) source_.apply_volume_changes();

		int scale = 65536;
		if constexpr(requires { source_.output_peak(); }) {
			const double peak = source_.output_peak();
			const double scaled = 65536.0 / peak;
			scale = scaled > 0.0 && scaled < double(std::numeric_limits<int>::max()) ? int(scaled) : 65536;
		}
		this->process(frames, scale);
	}

	bool constant_input(int16_t &level) requires(!SampleSource::is_stereo &&
	                                             requires(SampleSource & source) { source.constant_level(level); }) {
		return source_.constant_level(level);
	}
	void get_input(size_t frames, int16_t *target) { source_.get_samples(frames, target); }
	void skip_input(size_t frames) { source_.skip_samples(frames); }

	SampleSource &source_;
	// A volume range not yet handed to the source, or -1.
	std::atomic<int> pending_volume_range_ = -1;
};

} // namespace Outputs::Speaker
