#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace Outputs::Speaker {

// The abstract face of every speaker: the owner of the machine asks for an output rate and block
// size and attaches a delegate, which then receives full blocks of 16-bit samples on the speaker's
// worker thread. A speaker is owned by value by its machine and never deleted through this type.
class Speaker {
public:
	class Delegate {
	public:
		// Called on the speaker's worker with a full block; `buffer` is valid only during the call.
		virtual void speaker_did_complete_buffer(Speaker *speaker, const std::vector<int16_t> &buffer) = 0;
		// Called on the same thread, before further samples, when the input rate has changed.
		virtual void speaker_input_rate_did_change(Speaker *) {}

	protected:
		~Delegate() = default;
	};

	virtual ~Speaker() = default;

	// The input rate the source would prefer, clamped to [minimum, maximum] unless the source's
	// cut-off makes its native rate the natural one.
	virtual float get_ideal_input_rate(float minimum, float maximum) = 0;
	virtual bool is_stereo() = 0;
	virtual void set_output_volume(float volume) = 0;
	virtual void set_delegate(Delegate *delegate) { delegate_.store(delegate, std::memory_order_release); }

	// Applies an effective output rate: the requested rate divided by the speed multiplier.
	virtual void apply_output_rate(float cycles_per_second, int buffer_size, bool stereo) = 0;

	// Records what the owner asked for and applies it at the current speed multiplier.
	void set_output_rate(float cycles_per_second, int buffer_size, bool stereo) {
		output_rate_ = cycles_per_second;
		output_buffer_size_ = buffer_size;
		stereo_output_.store(stereo, std::memory_order_relaxed);
		apply_output_rate(output_rate_ / input_rate_multiplier_, output_buffer_size_, stereo);
	}

	// A machine running at `multiplier` times real speed produces that much more input per output
	// sample; the effective output rate is divided so that output keeps pace with wall-clock time.
	void set_input_rate_multiplier(float multiplier) {
		input_rate_multiplier_ = multiplier;
		apply_output_rate(output_rate_ / input_rate_multiplier_, output_buffer_size_,
		                  stereo_output_.load(std::memory_order_relaxed));
	}

	float get_input_rate_multiplier() const { return input_rate_multiplier_; }
	float get_output_rate() const { return output_rate_; }
	int get_output_buffer_size() const { return output_buffer_size_; }
	bool get_stereo_output() const { return stereo_output_.load(std::memory_order_relaxed); }
	int completed_buffers() const { return completed_buffers_.load(std::memory_order_relaxed); }

	// Returns once every sample handed to the speaker so far has been filtered and every full block of
	// output has reached the delegate; only the block still being filled stays behind. Filtering runs
	// on a worker, so without this a host that reads right after a frame finds that frame's samples
	// still on their way. Called on the emulation thread, between frames.
	void wait_until_delivered() {
		if(delivery_wait_) delivery_wait_(delivery_queue_);
	}

	// Names the queue on which this speaker's filtering runs, for `wait_until_delivered`. The queue
	// must outlive every later wait; it is named again whenever work goes to a different one.
	template <typename Queue> void set_delivery_queue(Queue &queue) {
		delivery_queue_ = &queue;
		delivery_wait_ = [](void *named) { static_cast<Queue *>(named)->lock_flush(); };
	}

protected:
	// The delegate is changed by the host while the worker reads it, hence atomic.
	std::atomic<Delegate *> delegate_ = nullptr;
	std::atomic<int> completed_buffers_ = 0;
	float input_rate_multiplier_ = 1.0f;
	float output_rate_ = 1.0f;
	int output_buffer_size_ = 1;
	std::atomic<bool> stereo_output_ = false;
	std::vector<int16_t> mix_buffer_;

private:
	// Touched by the emulation thread only.
	void *delivery_queue_ = nullptr;
	void (*delivery_wait_)(void *) = nullptr;
};

} // namespace Outputs::Speaker
