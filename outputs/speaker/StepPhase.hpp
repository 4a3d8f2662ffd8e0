#pragma once

#include <cstddef>
#include <cstdint>

namespace Outputs::Speaker {

// Sample-source plumbing for a mono chip that makes one step of its audio state per `frames_per_step`
// output frames (the AY-3-8910 steps once per four): it keeps how many frames of the current step
// have gone out, across calls, so that a run of frames may start or stop anywhere within a step.
//
// `Chip` offers `advance()` (one step) and `level()` (the current output, without side effects).
// A chip keeps one of these beside it and forwards its get, mix and skip operations here.
template <int frames_per_step> class StepPhase {
public:
	template <typename Chip> void get_samples(Chip &chip, size_t count, int16_t *target) {
		run(chip, count, [&target](int16_t level) { *target++ = level; });
	}

	template <typename Chip> void mix_samples(Chip &chip, size_t count, int16_t *target) {
		run(chip, count, [&target](int16_t level) {
			*target = int16_t(*target + level);
			++target;
		});
	}

	template <typename Chip> void skip_samples(Chip &chip, size_t count) {
		run(chip, count, [](int16_t) {});
	}

	int phase() const { return phase_; }

private:
	template <typename Chip, typename Emit> void run(Chip &chip, size_t count, Emit emit) {
		// Finish the step under way; if the frames run out first, the chip stays where it is.
		while(phase_ < frames_per_step && count) {
			emit(chip.level());
			++phase_;
			--count;
		}
		if(!count) return;

		chip.advance();
		for(; count >= size_t(frames_per_step); count -= size_t(frames_per_step)) {
			const int16_t level = chip.level();
			for(int c = 0; c < frames_per_step; c++)
				emit(level);
			chip.advance();
		}

		const int16_t level = chip.level();
		for(size_t c = 0; c < count; c++)
			emit(level);
		phase_ = int(count);
	}

	int phase_ = 0; // frames of the current step already emitted, 0 to frames_per_step
};

} // namespace Outputs::Speaker
