// The TIA's sound: the period of every AUDC waveform, in samples of six colour clocks, worked from the
// chip's divider and polynomial counters, and the level a channel gives.

#include "machines/atari2600/TIASound.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A channel's samples in one control mode at AUDF `divider` and full volume, with channel 1 silent.
std::vector<int16_t> samples(uint8_t control, uint8_t divider, size_t count) {
	Concurrency::AsyncTaskQueue<false, true, void> queue;
	Atari2600::TIASound sound(queue);
	sound.set_sample_volume_range(32767);
	sound.set_control(0, control);
	sound.set_divider(0, divider);
	sound.set_volume(0, 15);
	queue.lock_flush();
	std::vector<int16_t> result(count);
	sound.get_samples(count, result.data());
	return result;
}

// Whether the samples repeat every `period`, from `from` on.
bool repeats(const std::vector<int16_t> &wave, size_t period, size_t from) {
	for(size_t index = from; index + period < wave.size(); ++index) {
		if(wave[index] != wave[index + period]) return false;
	}
	return true;
}

std::vector<size_t> prime_factors(size_t value) {
	std::vector<size_t> factors;
	for(size_t factor = 2; value > 1; ++factor) {
		if(value % factor) continue;
		factors.push_back(factor);
		while(!(value % factor))
			value /= factor;
	}
	return factors;
}

} // namespace

TEST(Atari2600Sound, EachControlModesPeriod) {
	// AUDF 3: the divider gives an audio clock every 4 of the chip's, which come every 19 samples.
	constexpr size_t Clocks = 4, Sample = 19 * Clocks;
	struct Case {
		uint8_t control;
		size_t period; // samples
	};
	const Case cases[] = {
	    {1, 15 * Sample},                                           // the 4-bit counter
	    {2, 15 * 30 * Sample},                                      // the 4-bit counter, stepped 19 at a time every 30
	    {3, 31 * 15 * Sample},                                      // the 4-bit counter stepped when the 5-bit one says
	    {4, 2 * Sample},                                            // square
	    {5, 2 * Sample},       {6, 30 * Sample},                    // 19 high, 11 low
	    {7, 31 * Sample},                                           // the 5-bit counter
	    {8, 511 * Sample},                                          // the 9-bit counter
	    {9, 31 * Sample},      {10, 30 * Sample}, {12, 6 * Sample}, // square, divided by three
	    {13, 6 * Sample},      {14, 90 * Sample},                   // 19 high, 11 low, divided by three
	    {15, 93 * Sample},                                          // the 5-bit counter, divided by three
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(int(test.control));
		// Long enough for two periods, and for the divider's count to wrap many times in the modes that
		// never restart it.
		const auto wave = samples(test.control, 3, std::max<size_t>(3 * test.period, 200000));
		EXPECT_TRUE(repeats(wave, test.period, test.period));
		// No shorter period: none that divides this one by a prime.
		for(const size_t factor : prime_factors(test.period))
			EXPECT_FALSE(repeats(wave, test.period / factor, test.period)) << "repeats every " << test.period / factor;
	}

	// Modes 0 and 11 hold the output high: a constant level, 15 sixteenths of half the range.
	for(const uint8_t control : {uint8_t(0), uint8_t(11)}) {
		const auto wave = samples(control, 3, 1000);
		for(const int16_t sample : wave)
			ASSERT_EQ(sample, 15359);
	}
}
