#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Outputs::Speaker {

// The sample-source operations of a mono chip whose output is a series of held levels. The chip
// derives from this and supplies
//
//	template <typename Emit> void run(size_t count, Emit emit);
//
// which advances its generators over `count` samples, calling emit(int16_t level, size_t length) for
// each run of one level, in order, the lengths adding up to `count`. Making this a friend lets `run`
// stay private.
template <typename Chip> class HeldLevelSource {
public:
	void get_samples(size_t count, int16_t *target) {
		chip().run(count, [&target](int16_t level, size_t length) {
			std::fill_n(target, length, level);
			target += length;
		});
	}

	void mix_samples(size_t count, int16_t *target) {
		chip().run(count, [&target](int16_t level, size_t length) {
			for(size_t c = 0; c < length; c++)
				target[c] = int16_t(target[c] + level);
			target += length;
		});
	}

	void skip_samples(size_t count) {
		chip().run(count, [](int16_t, size_t) {});
	}

private:
	Chip &chip() { return static_cast<Chip &>(*this); }
};

} // namespace Outputs::Speaker
