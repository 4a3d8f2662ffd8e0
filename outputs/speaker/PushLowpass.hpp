#pragma once

#include "concurrency/AsyncTaskQueue.hpp"
#include "outputs/speaker/LowpassBase.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace Outputs::Speaker {

// A speaker fed with ready-made samples: for machines that compute their sound inside their own bus
// emulation (the Amiga, the Archimedes, the IIgs, the Macintosh).
template <bool stereo> class PushLowpass : public LowpassBase<PushLowpass<stereo>, stereo> {
	using Base = LowpassBase<PushLowpass<stereo>, stereo>;
	friend Base;

public:
	// Scales filtered output; 1.0 is full scale and louder is not offered.
	void set_output_volume(float volume) override {
		const float limited = volume > 0.0f ? std::min(volume, 1.0f) : 0.0f;
		scale_.store(int(limited * 65536.0f), std::memory_order_relaxed);
	}

	// Filters `frames` frames from `samples`, interleaved left/right when stereo.
	void push(const int16_t *samples, size_t frames) {
		const int scale = scale_.load(std::memory_order_relaxed);
		buffer_ = samples;
		buffer_end_ = samples + frames * Base::channels;
		this->process(frames, scale);
	}

private:
	// Reads and skips stay within the block whatever the step asks for.
	void get_input(size_t frames, int16_t *target) {
		const size_t wanted = frames * Base::channels;
		const size_t available = std::min(wanted, size_t(buffer_end_ - buffer_));
		std::memcpy(target, buffer_, available * sizeof(int16_t));
		std::fill(target + available, target + wanted, int16_t(0));
		buffer_ += available;
	}
	void skip_input(size_t frames) { buffer_ += std::min(frames * Base::channels, size_t(buffer_end_ - buffer_)); }

	std::atomic<int> scale_ = 65536;
	const int16_t *buffer_ = nullptr;
	const int16_t *buffer_end_ = nullptr;
};

// A push speaker that filters on a worker of its own. Samples are collected into blocks of about a
// millisecond of input; each full block is handed to the worker while the emulation thread fills the
// other, so the emulation thread never runs the filter and only waits if it gets a whole block ahead.
template <bool stereo> class AsyncPushLowpass {
public:
	explicit AsyncPushLowpass(float input_rate, std::optional<float> high_frequency_cutoff = std::nullopt)
	    : buffer_size_(block_size(input_rate)) {
		speaker_.set_input_rate(input_rate);
		if(high_frequency_cutoff) speaker_.set_high_frequency_cutoff(*high_frequency_cutoff);
		pending_buffer_.reserve(buffer_size_);
		fill_buffer_.reserve(buffer_size_);
		speaker_.set_delivery_queue(queue_);
	}

	// Values per block: a thousandth of the input rate, made even so that stereo pairs stay whole.
	static size_t block_size(float input_rate) {
		const size_t size = input_rate > 0.0f ? size_t(input_rate / 1000.0f) : 0;
		return size + (size & 1);
	}

	// One value; a stereo speaker takes left then right.
	void push(int16_t sample) {
		fill_buffer_.push_back(sample);
		if(fill_buffer_.size() >= buffer_size_) push_swap(fill_buffer_);
	}

	// Hands a whole block over and leaves `buffer` empty, with the capacity of the previous block.
	void push_swap(std::vector<int16_t> &buffer) {
		// Blocks are a millisecond apart, so a lagging worker is usually about to finish: spin briefly,
		// then yield, and only then sleep.
		for(int spins = 0; buffer_pending_.load(std::memory_order_acquire); ++spins) {
			if(spins < 64) continue;
			if(spins < 128) {
				std::this_thread::yield();
				continue;
			}
			buffer_pending_.wait(true, std::memory_order_acquire);
		}

		std::swap(buffer, pending_buffer_);
		buffer_pending_.store(true, std::memory_order_relaxed);
		queue_.enqueue([this] {
			speaker_.push(pending_buffer_.data(), pending_buffer_.size() / channels);
			// Cleared however the filtering ended, without a delegate included, or the next
			// hand-over would wait for ever.
			buffer_pending_.store(false, std::memory_order_release);
			buffer_pending_.notify_all();
		});
		buffer.clear();
	}

	PushLowpass<stereo> &speaker() { return speaker_; }
	size_t buffer_size() const { return buffer_size_; }
	std::vector<int16_t> &fill_buffer() { return fill_buffer_; }

private:
	static constexpr size_t channels = stereo ? 2 : 1;

	// Destroyed in reverse: the queue's stop runs a block still queued before the speaker goes.
	std::vector<int16_t> pending_buffer_;
	std::atomic<bool> buffer_pending_ = false;
	PushLowpass<stereo> speaker_;
	Concurrency::AsyncTaskQueue<true, true, void> queue_;
	const size_t buffer_size_;
	std::vector<int16_t> fill_buffer_;
};

} // namespace Outputs::Speaker
