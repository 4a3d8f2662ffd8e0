#pragma once

#include "outputs/speaker/Speaker.hpp"

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

// Receives a speaker's buffers and keeps every sample and every buffer's length.
class Collector : public Outputs::Speaker::Speaker::Delegate {
public:
	virtual ~Collector() = default;

	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &buffer) override {
		std::lock_guard lock(mutex_);
		samples_.insert(samples_.end(), buffer.begin(), buffer.end());
		lengths_.push_back(buffer.size());
	}
	void speaker_input_rate_did_change(Outputs::Speaker::Speaker *) override {
		std::lock_guard lock(mutex_);
		++rate_changes_;
	}

	std::vector<int16_t> samples() const {
		std::lock_guard lock(mutex_);
		return samples_;
	}
	std::vector<size_t> lengths() const {
		std::lock_guard lock(mutex_);
		return lengths_;
	}
	int rate_changes() const {
		std::lock_guard lock(mutex_);
		return rate_changes_;
	}

private:
	mutable std::mutex mutex_;
	std::vector<int16_t> samples_;
	std::vector<size_t> lengths_;
	int rate_changes_ = 0;
};

// A mono sine source for a pull speaker: `frequency` Hz at `rate` samples a second.
class SineSource {
public:
	static constexpr bool is_stereo = false;

	SineSource(double frequency, double rate, double amplitude)
	    : step_(2.0 * std::numbers::pi * frequency / rate), amplitude_(amplitude) {}

	void get_samples(size_t count, int16_t *target) {
		for(size_t c = 0; c < count; c++)
			target[c] = int16_t(std::lround(amplitude_ * std::sin(step_ * double(position_++))));
	}
	void skip_samples(size_t count) { position_ += count; }
	void set_sample_volume_range(int16_t) {}

	size_t position() const { return position_; }

private:
	double step_, amplitude_;
	size_t position_ = 0;
};

// The amplitude and phase-free fit of a sinusoid at `frequency` to `samples` taken at `rate`.
inline double amplitude_at(const std::vector<double> &samples, double frequency, double rate) {
	double in_phase = 0.0, quadrature = 0.0;
	for(size_t c = 0; c < samples.size(); c++) {
		const double angle = 2.0 * std::numbers::pi * frequency * double(c) / rate;
		in_phase += samples[c] * std::cos(angle);
		quadrature += samples[c] * std::sin(angle);
	}
	return 2.0 * std::hypot(in_phase, quadrature) / double(samples.size());
}
