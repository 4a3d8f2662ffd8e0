#pragma once

#include "outputs/speaker/FIRFilter.hpp"
#include "outputs/speaker/Speaker.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// How a speaker gets from a machine's rate to the host's.
//
// Input arrives at the machine's own rate, often a megahertz or more. The core keeps a window of the
// most recent input frames, as many as the low-pass filter has taps; each time the window is full it
// convolves the window with the filter to make one output frame, then drops the number of input frames
// that one output period covers (the step, a fractional count whose remainder carries from frame to
// frame) and waits for the window to fill again. Because the cut-off is at most half the output rate,
// the filter is always longer than four steps, so a step never drops more than the window holds.
//
// Rates, cut-off and buffer size are set from the host or emulation thread but only take effect on the
// processing thread: setters record them under a mutex and mark them dirty; each processing step copies
// them and, when dirty, rebuilds the filter and resizes the output buffer before it touches a sample.
// Nothing the worker reads while it runs is changed behind its back.
//
// `Concrete` is the front end: it supplies input with `get_input(frames, target)` and
// `skip_input(frames)` and calls `process(frames, scale)`. A mono front end may also offer
// `bool constant_input(int16_t &level)`: true, with the level, when every frame of the coming
// `process` call is that one level (a beeper between two changes). Once the window holds nothing but
// that level, each output frame is the level times the coefficients' sum, exactly what convolving
// gives, so the window is neither filled nor convolved until the level changes.

namespace Outputs::Speaker {

template <typename Concrete, bool stereo> class LowpassBase : public Speaker {
public:
	static constexpr size_t channels = stereo ? 2 : 1;

	enum class Conversion {
		Filter = 0,      // filter and decimate
		PassThrough = 1, // copy
		Upsample = 2,    // input slower than output: produces nothing
	};

	// The filter length for the given rates, before the design trims it.
	static size_t filter_taps(float input_rate, float output_rate, float cutoff) {
		const float used_cutoff = effective_cutoff(output_rate, cutoff);
		return size_t(std::ceil((input_rate + used_cutoff) / used_cutoff)) * 2 + 1;
	}

	float get_ideal_input_rate(float minimum, float maximum) override {
		std::lock_guard lock(parameters_mutex_);
		// A source whose cut-off is a third of its rate is best heard at its own rate.
		if(parameters_.cutoff > 0.0f && parameters_.input_rate == 3.0f * parameters_.cutoff) {
			return parameters_.input_rate;
		}
		return std::clamp(parameters_.input_rate, minimum, maximum);
	}

	bool is_stereo() override { return stereo; }

	void apply_output_rate(float cycles_per_second, int buffer_size, bool) override {
		const size_t frames = size_t(std::max(buffer_size, 0));
		std::lock_guard lock(parameters_mutex_);
		if(parameters_.output_rate == cycles_per_second && parameters_.buffer_frames == frames) return;
		parameters_.output_rate = cycles_per_second;
		parameters_.buffer_frames = frames;
		parameters_.dirty = true;
	}

	void set_input_rate(float cycles_per_second) {
		std::lock_guard lock(parameters_mutex_);
		if(parameters_.input_rate == cycles_per_second) return;
		parameters_.input_rate = cycles_per_second;
		parameters_.dirty = true;
		parameters_.input_rate_changed = true;
	}

	void set_high_frequency_cutoff(float cutoff) {
		std::lock_guard lock(parameters_mutex_);
		if(parameters_.cutoff == cutoff) return;
		parameters_.cutoff = cutoff;
		parameters_.dirty = true;
	}

	// The capacitor through which a machine's sound leaves it: a first-order high-pass with its corner at
	// `frequency` Hz on the delivered samples. Chips whose channels only ever pull their output one way
	// (they sink current, silent at zero) are then heard centred on zero, as on a real set, rather than
	// sitting at the mean of their levels, which a host hears as a click when it starts or stops playing.
	// 0, as built, delivers the samples as they are.
	void set_output_coupling(float frequency) {
		std::lock_guard lock(parameters_mutex_);
		if(parameters_.coupling == frequency) return;
		parameters_.coupling = frequency;
		parameters_.dirty = true;
	}

protected:
	// Runs `frames` input frames through the converter; on the processing thread only.
	// `scale` is a 16.16 factor applied to filtered output, 65536 being unity.
	void process(size_t frames, int scale) {
		Delegate *const delegate = delegate_.load(std::memory_order_acquire);
		if(!delegate) return;

		Parameters parameters;
		{
			std::lock_guard lock(parameters_mutex_);
			parameters = parameters_;
			parameters_.dirty = parameters_.input_rate_changed = false;
		}
		if(parameters.dirty) update(parameters, scale);
		if(parameters.input_rate_changed) delegate->speaker_input_rate_did_change(this);

		switch(conversion_) {
		case Conversion::PassThrough:
			while(frames) {
				if(output_buffer_.empty()) {
					concrete().skip_input(frames);
					break;
				}
				const size_t free = (output_buffer_.size() - output_buffer_pointer_) / channels;
				const size_t count = std::min(frames, free);
				concrete().get_input(count, &output_buffer_[output_buffer_pointer_]);
				output_buffer_pointer_ += count * channels;
				if(output_buffer_pointer_ == output_buffer_.size()) deliver();
				frames -= count;
			}
			break;

		case Conversion::Filter:
			if constexpr(!stereo && requires(int16_t & level) { concrete().constant_input(level); }) {
				int16_t level = 0;
				if(concrete().constant_input(level)) {
					filter_constant(frames, level, scale);
					break;
				}
			}
			while(frames) {
				const size_t free = (input_buffer_.size() - input_buffer_depth_) / channels;
				const size_t count = std::min(frames, free);
				concrete().get_input(count, &input_buffer_[input_buffer_depth_]);
				input_buffer_depth_ += count * channels;
				unsettled_ = input_buffer_depth_;
				if(input_buffer_depth_ == input_buffer_.size()) resample_window(scale);
				frames -= count;
			}
			break;

		case Conversion::Upsample:
			break;
		}
	}

private:
	struct Parameters {
		float input_rate = 1.0f;
		float output_rate = 1.0f;
		float cutoff = -1.0f;
		float coupling = 0.0f;
		size_t buffer_frames = 0;
		bool dirty = true;
		bool input_rate_changed = false;
	};

	static float effective_cutoff(float output_rate, float cutoff) {
		return (cutoff > 0.0f && cutoff <= output_rate / 2.0f) ? cutoff : output_rate / 2.0f;
	}

	Concrete &concrete() { return *static_cast<Concrete *>(this); }

	void update(const Parameters &parameters, int scale) {
		// A new buffer size takes effect here, on the processing thread, never while a frame is being
		// stored. A partly filled buffer keeps what it has; one left full by shrinking goes out now.
		const size_t buffer_length = parameters.buffer_frames * channels;
		if(output_buffer_.size() != buffer_length) {
			output_buffer_.resize(buffer_length);
			if(output_buffer_pointer_ >= buffer_length) {
				output_buffer_pointer_ = buffer_length;
				if(buffer_length) deliver();
				output_buffer_pointer_ = 0;
			}
		}

		const float input_rate = parameters.input_rate;
		const float output_rate = parameters.output_rate;
		const float cutoff = parameters.cutoff;
		// The high-pass's pole, e^(-2 pi f / output rate), in 16.16; 0 for none.
		coupling_pole_ = 0;
		if(parameters.coupling > 0.0f && output_rate > 0.0f && std::isfinite(output_rate)) {
			const double pole =
			    std::exp(-2.0 * 3.14159265358979323846 * double(parameters.coupling) / double(output_rate));
			coupling_pole_ = int64_t(std::lround(pole * 65536.0));
		}
		step_rate_ = input_rate / output_rate;
		position_error_ = 0.0f;

		if(input_rate == output_rate && cutoff < 0.0f) {
			conversion_ = Conversion::PassThrough;
		} else if(input_rate > output_rate || (input_rate == output_rate && cutoff >= 0.0f)) {
			conversion_ = Conversion::Filter;
		} else {
			conversion_ = Conversion::Upsample;
		}
		// Rates are the machine's and the host's to choose, but a zero, negative or non-finite one
		// would ask for an impossible filter; such a speaker stays silent instead.
		if(conversion_ == Conversion::Filter && !(std::isfinite(step_rate_) && output_rate > 0.0f)) {
			conversion_ = Conversion::Upsample;
		}
		if(conversion_ != Conversion::Filter) return;

		const size_t taps = filter_taps(input_rate, output_rate, cutoff);
		const DSP::FIRFilter filter(taps, input_rate, 0.0f, effective_cutoff(output_rate, cutoff), 60.0f);

		// Coefficients are stored once per channel, interleaved like the window, so the convolution
		// is one contiguous run of products whatever the channel count.
		const auto &coefficients = filter.coefficients();
		coefficient_sum_ = 0;
		for(const int16_t coefficient : coefficients)
			coefficient_sum_ += coefficient;
		coefficients_.resize(coefficients.size() * channels);
		for(size_t c = 0; c < coefficients.size(); c++) {
			for(size_t ch = 0; ch < channels; ch++)
				coefficients_[c * channels + ch] = coefficients[c];
		}

		const size_t window_length = taps * channels;
		if(input_buffer_.size() != window_length) {
			if(input_buffer_depth_ >= window_length) {
				resample_window(scale);
				input_buffer_depth_ %= window_length;
			}
			input_buffer_.resize(window_length);
			unsettled_ = input_buffer_depth_;
		}
	}

	// Filters `frames` frames all of `level`: as the loop above until the window holds only that level,
	// then without touching the window, which is filled with the level once so that it is so in fact.
	void filter_constant(size_t frames, int16_t level, int scale) {
		if(level != settled_level_) {
			settled_level_ = level;
			unsettled_ = input_buffer_depth_;
		}
		while(frames && unsettled_) {
			const size_t count = std::min(frames, input_buffer_.size() - input_buffer_depth_);
			concrete().get_input(count, &input_buffer_[input_buffer_depth_]);
			input_buffer_depth_ += count;
			if(input_buffer_depth_ == input_buffer_.size()) resample_window(scale);
			frames -= count;
		}
		if(!frames) return;

		std::fill(input_buffer_.begin(), input_buffer_.end(), level);
		const int16_t output = filtered(int32_t(int64_t(level) * coefficient_sum_), scale);
		size_t unread = 0;
		while(true) {
			const size_t free = input_buffer_.size() - input_buffer_depth_;
			if(frames < free) {
				input_buffer_depth_ += frames;
				unread += frames;
				break;
			}
			frames -= free;
			unread += free;
			input_buffer_depth_ = input_buffer_.size();
			store_output(&output);
			unread += step_window(false);
		}
		concrete().skip_input(unread);
	}

	static int16_t saturate(int32_t value) {
		return int16_t(
		    std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
	}

	// Convolves the oldest window values with the coefficients, one sum per channel.
	void convolve(int32_t (&sums)[channels]) const {
		const int16_t *const coefficients = coefficients_.data();
		const int16_t *const window = input_buffer_.data();
		const size_t length = coefficients_.size();

#if defined(__SSE2__)
		// A mono window is one run of products, which SSE2's multiply-add sums eight at a time, in pairs,
		// into four 32-bit lanes: the same sum of the same 32-bit products, in another order, as integer
		// addition does not care. (Stereo frames would pair a left product with a right one.)
		if constexpr(channels == 1) {
			const auto load = [](const int16_t *values) {
				return _mm_loadu_si128(reinterpret_cast<const __m128i *>(values));
			};
			__m128i lanes = _mm_setzero_si128(), more_lanes = _mm_setzero_si128();
			size_t i = 0;
			for(; i + 16 <= length; i += 16) {
				lanes = _mm_add_epi32(lanes, _mm_madd_epi16(load(coefficients + i), load(window + i)));
				more_lanes =
				    _mm_add_epi32(more_lanes, _mm_madd_epi16(load(coefficients + i + 8), load(window + i + 8)));
			}
			if(i + 8 <= length) {
				lanes = _mm_add_epi32(lanes, _mm_madd_epi16(load(coefficients + i), load(window + i)));
				i += 8;
			}
			lanes = _mm_add_epi32(lanes, more_lanes);
			lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
			lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
			int32_t sum = _mm_cvtsi128_si32(lanes);
			for(; i < length; i++)
				sum += int32_t(coefficients[i]) * int32_t(window[i]);
			sums[0] = sum;
			return;
		}
#endif

		// Eight independent lanes of 16-bit products summed in 32 bits. Eight is a multiple of the channel
		// count, so lane j carries channel j % channels throughout.
		constexpr size_t lanes = 8;
		int32_t lane_sums[lanes] = {};
		size_t i = 0;
		for(; i + lanes <= length; i += lanes) {
			for(size_t j = 0; j < lanes; j++) {
				lane_sums[j] += int32_t(coefficients[i + j]) * int32_t(window[i + j]);
			}
		}
		for(size_t ch = 0; ch < channels; ch++)
			sums[ch] = 0;
		for(size_t j = 0; j < lanes; j++)
			sums[j % channels] += lane_sums[j];
		for(; i < length; i++)
			sums[i % channels] += int32_t(coefficients[i]) * int32_t(window[i]);
	}

	// One channel's output from its sum of products.
	static int16_t filtered(int32_t sum, int scale) {
		int32_t sample = sum >> 15;
		if(scale != 65536) sample = int32_t((int64_t(sample) * scale) >> 16);
		return saturate(sample);
	}

	// Stores one output frame, if there is anywhere to put it.
	void store_output(const int16_t *frame) {
		if(output_buffer_.empty()) return;
		for(size_t ch = 0; ch < channels; ch++)
			output_buffer_[output_buffer_pointer_ + ch] = frame[ch];
		output_buffer_pointer_ += channels;
		if(output_buffer_pointer_ == output_buffer_.size()) deliver();
	}

	// Makes one output frame from a full window, then steps the window on.
	void resample_window(int scale) {
		if(!output_buffer_.empty()) {
			int32_t sums[channels];
			convolve(sums);
			int16_t frame[channels];
			for(size_t ch = 0; ch < channels; ch++)
				frame[ch] = filtered(sums[ch], scale);
			store_output(frame);
		}
		if(const size_t excess = step_window(true)) concrete().skip_input(excess);
	}

	// Drops the input frames one output period covers, moving what is left to the window's start if
	// `move`; answers how many frames beyond the window are to be skipped as well. The input still
	// advances when there is nowhere to put output, so that the window keeps moving and the source
	// keeps time.
	size_t step_window(bool move) {
		// The position is positive and far below 2^24, so taking its whole part away is exact: the
		// remainder fmod would give.
		const float position = step_rate_ + position_error_;
		const size_t whole = size_t(position);
		position_error_ = position - float(whole);
		const size_t dropped = whole * channels;
		if(dropped < input_buffer_depth_) {
			if(move) {
				std::memmove(input_buffer_.data(), input_buffer_.data() + dropped,
				             (input_buffer_depth_ - dropped) * sizeof(int16_t));
			}
			input_buffer_depth_ -= dropped;
			unsettled_ = unsettled_ > dropped ? unsettled_ - dropped : 0;
			return 0;
		}
		const size_t excess = dropped - input_buffer_depth_;
		input_buffer_depth_ = 0;
		unsettled_ = 0;
		return excess / channels;
	}

	// y[n] = x[n] - x[n-1] + pole y[n-1], kept with 16 fractional bits so that the output settles on zero
	// rather than on a rounding error.
	//
	// The capacitor is taken to be charged already to the level of the first sample delivered: a machine
	// whose output rests off zero when silent (a chip's DC bias) starts at zero, not with a thump that
	// decays away.
	void couple_output() {
		if(!coupling_charged_ && !output_buffer_.empty()) {
			coupling_charged_ = true;
			for(size_t ch = 0; ch < channels; ch++)
				coupling_input_[ch] = output_buffer_[ch];
		}
		for(size_t c = 0; c < output_buffer_.size(); c += channels) {
			for(size_t ch = 0; ch < channels; ch++) {
				const int32_t input = output_buffer_[c + ch];
				coupled_[ch] = (int64_t(input - coupling_input_[ch]) << 16) + ((coupled_[ch] * coupling_pole_) >> 16);
				coupling_input_[ch] = input;
				output_buffer_[c + ch] = int16_t(std::clamp<int64_t>((coupled_[ch] + 32768) >> 16, -32768, 32767));
			}
		}
	}

	void deliver() {
		output_buffer_pointer_ = 0;
		Delegate *const delegate = delegate_.load(std::memory_order_acquire);
		if(!delegate) return;
		if(coupling_pole_) couple_output();
		completed_buffers_.fetch_add(1, std::memory_order_relaxed);

		const bool stereo_output = stereo_output_.load(std::memory_order_relaxed);
		if(stereo_output == stereo) {
			delegate->speaker_did_complete_buffer(this, output_buffer_);
			return;
		}
		if constexpr(stereo) {
			mix_buffer_.resize(output_buffer_.size() / 2);
			for(size_t c = 0; c < mix_buffer_.size(); c++) {
				mix_buffer_[c] = int16_t((int32_t(output_buffer_[c * 2]) + int32_t(output_buffer_[c * 2 + 1])) >> 1);
			}
		} else {
			mix_buffer_.resize(output_buffer_.size() * 2);
			for(size_t c = 0; c < output_buffer_.size(); c++) {
				mix_buffer_[c * 2] = mix_buffer_[c * 2 + 1] = output_buffer_[c];
			}
		}
		delegate->speaker_did_complete_buffer(this, mix_buffer_);
	}

	// Processing-thread state.
	size_t output_buffer_pointer_ = 0;
	size_t input_buffer_depth_ = 0;
	std::vector<int16_t> input_buffer_;  // the filter window, interleaved when stereo
	std::vector<int16_t> output_buffer_; // one delivered buffer, interleaved when stereo
	float step_rate_ = 1.0f;             // input frames per output frame
	float position_error_ = 0.0f;        // fraction of an input frame carried between output frames
	std::vector<int16_t> coefficients_;  // the current filter, each coefficient repeated per channel
	int64_t coefficient_sum_ = 0;        // the sum of one channel's coefficients
	// How many frames at the window's start may differ from settled_level_, the level of the last
	// constant input; the rest are that level.
	size_t unsettled_ = 0;
	int16_t settled_level_ = 0;
	Conversion conversion_ = Conversion::PassThrough;
	int64_t coupling_pole_ = 0;             // 16.16; 0 when the output is not coupled
	int64_t coupled_[channels] = {};        // the high-pass's last output per channel, 16.16
	int32_t coupling_input_[channels] = {}; // and its last input
	bool coupling_charged_ = false;         // whether the first coupled sample has set coupling_input_

	// Shared with the setters.
	std::mutex parameters_mutex_;
	Parameters parameters_;
};

} // namespace Outputs::Speaker
