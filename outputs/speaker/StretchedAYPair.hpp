#pragma once

#include <cstddef>
#include <cstdint>

namespace Outputs::Speaker {

// Two AY-3-8910s seen as one stereo source, the first chip on the left and the second on the right,
// as on the Apple II's dual-AY sound card. The card clocks its chips from the bus rather than from the
// rate the speaker samples at, so the pair stretches the chips' steps over the speaker's frames: one
// step per 28 frames, and once every 16 steps one per 29, which makes 65 steps in 1824 frames.
//
// `AY` is the chip type; it offers `advance()`, `level()`, `is_zero_level()` and
// `set_sample_volume_range(int16_t)`.
template <typename AY> class StretchedAYPair {
public:
	static constexpr bool is_stereo = true;

	template <typename... Args> explicit StretchedAYPair(Args &&...args) : left_(args...), right_(args...) {}

	AY &chip(int index) { return index ? right_ : left_; }

	void set_sample_volume_range(int16_t range) {
		left_.set_sample_volume_range(range);
		right_.set_sample_volume_range(range);
	}

	bool is_zero_level() { return left_.is_zero_level() && right_.is_zero_level(); }

	void get_samples(size_t count, int16_t *target) {
		for(size_t c = 0; c < count; c++) {
			step();
			target[c * 2] = left_.level();
			target[c * 2 + 1] = right_.level();
		}
	}

	// A silent pair leaves its chips where they are.
	void mix_samples(size_t count, int16_t *target) {
		if(is_zero_level()) return;
		for(size_t c = 0; c < count; c++) {
			step();
			target[c * 2] = int16_t(target[c * 2] + left_.level());
			target[c * 2 + 1] = int16_t(target[c * 2 + 1] + right_.level());
		}
	}

	void skip_samples(size_t count) {
		for(size_t c = 0; c < count; c++)
			step();
	}

private:
	void step() {
		if(++sample_count_ < 28) return;
		++step_count_;
		sample_count_ = (step_count_ % 16) ? 0 : -1;
		if(step_count_ == 65) step_count_ = 0;
		left_.advance();
		right_.advance();
	}

	AY left_, right_;
	int step_count_ = 0;
	int sample_count_ = 0;
};

} // namespace Outputs::Speaker
