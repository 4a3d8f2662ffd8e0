// Dave's sound generator and timers, run on their own.

#include "machines/enterprise/Dave.hpp"

#include "storage/RandomSource.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using Enterprise::Dave::Audio;
using Enterprise::Dave::TimedInterruptSource;

struct Sound {
	Audio::Queue queue;
	Audio audio{queue};
	Sound() { audio.set_sample_volume_range(32767); }
	~Sound() { queue.lock_flush(); }

	// Left-channel frames.
	std::vector<int16_t> left(size_t count) {
		std::vector<int16_t> frames(count * 2);
		audio.get_samples(count, frames.data());
		std::vector<int16_t> result(count);
		for(size_t c = 0; c < count; ++c)
			result[c] = frames[c * 2];
		return result;
	}
};

// Level changes in a run of frames.
int changes(const std::vector<int16_t> &frames) {
	int total = 0;
	for(size_t c = 1; c < frames.size(); ++c)
		total += frames[c] != frames[c - 1];
	return total;
}

// Whether `bits` repeats with period `period` throughout.
bool repeats(const std::vector<int> &bits, size_t period) {
	for(size_t c = period; c < bits.size(); ++c)
		if(bits[c] != bits[c - period]) return false;
	return true;
}

} // namespace

TEST(DaveSound, ToneFrequencies) {
	// (reload, divider): a square wave changes level every reload + 1 steps, each step lasting
	// `divider` frames of the 750 kHz output.
	struct Case {
		int reload;
		bool divide_by_three;
	};
	for(const Case c : {Case{0, false}, Case{124, false}, Case{124, true}, Case{374, false}, Case{4095, true}}) {
		SCOPED_TRACE(c.reload);
		Sound sound;
		sound.audio.apply(0, uint8_t(c.reload));
		sound.audio.apply(1, uint8_t(c.reload >> 8));
		sound.audio.apply(8, 63);
		sound.audio.apply(31, c.divide_by_three ? 0x02 : 0x00);
		const int divider = c.divide_by_three ? 3 : 2;
		const size_t frames = size_t(divider * (c.reload + 1) * 40);
		const auto left = sound.left(frames);
		EXPECT_NEAR(changes(left), 40, 1);

		// 63 at full range is 63 × 130.
		EXPECT_EQ(*std::max_element(left.begin(), left.end()), 63 * 130);
		EXPECT_EQ(*std::min_element(left.begin(), left.end()), 0);
	}
}

// The speaker asks for frames up to every register write and every flush of the machine's sound, so the
// frames must not depend on where those requests fall: a hold cut short by one request goes on into the next.
TEST(DaveSound, FramesDoNotDependOnHowTheRequestsDivideThem) {
	const auto play = [](const std::vector<size_t> &requests) {
		Sound sound;
		// Pure tones only: the polynomial counters start from a random seed.
		sound.audio.apply(0, 3); // tone 0: reload 3
		sound.audio.apply(2, 6); // tone 1: reload 6, ring-modulated by tone 0
		sound.audio.apply(3, 0x80);
		sound.audio.apply(4, 10); // tone 2: reload 10
		sound.audio.apply(8, 20);
		sound.audio.apply(9, 30);
		sound.audio.apply(14, 40);
		sound.audio.apply(31, 0x02); // three frames a step
		std::vector<int16_t> frames;
		for(const size_t count : requests) {
			std::vector<int16_t> part(count * 2);
			sound.audio.get_samples(count, part.data());
			frames.insert(frames.end(), part.begin(), part.end());
		}
		return frames;
	};
	constexpr size_t Total = 3'000;
	const auto whole = play({Total});
	EXPECT_GT(changes(whole), 100);
	for(const size_t step : {size_t(1), size_t(2), size_t(4), size_t(7), size_t(100)}) {
		SCOPED_TRACE(step);
		std::vector<size_t> requests(Total / step, step);
		if(Total % step) requests.push_back(Total % step);
		const auto divided = play(requests);
		ASSERT_EQ(divided.size(), whole.size());
		EXPECT_EQ(std::mismatch(whole.begin(), whole.end(), divided.begin()).first - whole.begin(), long(whole.size()))
		    << "the first sample that differs";
	}
}

TEST(DaveSound, PolynomialCountersHaveTheirFullPeriods) {
	// Tone channel 0 with reload 0 takes a new bit from the counter its distortion selects on every step.
	for(const auto &[distortion, period] : {std::pair{1, 15}, std::pair{2, 31}, std::pair{3, 127}}) {
		SCOPED_TRACE(distortion);
		Sound sound;
		sound.audio.apply(1, uint8_t(distortion << 4));
		sound.audio.apply(8, 1);
		const auto left = sound.left(size_t(period) * 2 * 3);
		std::vector<int> bits;
		for(size_t c = 1; c < left.size(); c += 2)
			bits.push_back(left[c] != 0);
		EXPECT_TRUE(repeats(bits, size_t(period)));
		for(int divisor : {3, 5, 7}) {
			if(period % divisor == 0) {
				EXPECT_FALSE(repeats(bits, size_t(period / divisor)));
			}
		}
		EXPECT_FALSE(repeats(bits, 1));
	}

	// Noise on the fixed clock steps its counter every fourth step: 17, 15, 11 and 9 bits.
	for(const auto &[polynomial, period] :
	    {std::pair{3, 511}, std::pair{2, 2047}, std::pair{1, 32767}, std::pair{0, 131071}}) {
		SCOPED_TRACE(polynomial);
		Sound sound;
		sound.audio.apply(6, uint8_t(polynomial << 2));
		sound.audio.apply(11, 1);
		const auto left = sound.left(size_t(period) * 8 * 2 + 8);
		std::vector<int> bits;
		for(size_t c = 1; c < left.size(); c += 8)
			bits.push_back(left[c] != 0);
		EXPECT_TRUE(repeats(bits, size_t(period)));
		EXPECT_FALSE(repeats(bits, size_t(period) / 7));
		EXPECT_FALSE(repeats(bits, 1));

		// And the noise bit changes only on every fourth step.
		std::vector<size_t> change_steps;
		for(size_t c = 3; c < left.size(); c += 2)
			if(left[c] != left[c - 2]) change_steps.push_back(c / 2);
		ASSERT_FALSE(change_steps.empty());
		for(const size_t step : change_steps)
			EXPECT_EQ(step % 4, change_steps.front() % 4);
	}
}

TEST(DaveSound, SeedsNeverHangOrStickAtZero) {
	// Sources that never answer anything useful: all zeros, and a 15-bit rand.
	for(const auto source : {+[]() { return 0; }, +[]() { return 12345 & 0x7fff; }}) {
		Storage::RandomSource::set_rand(source);
		Sound sound;
		sound.audio.apply(1, 0x10); // The 4-bit counter.
		sound.audio.apply(8, 1);
		EXPECT_GT(changes(sound.left(200)), 10);
		sound.audio.apply(1, 0x00);
		sound.audio.apply(6, 0x00); // 17-bit noise.
		sound.audio.apply(8, 0);
		sound.audio.apply(11, 1);
		EXPECT_GT(changes(sound.left(4000)), 10);
	}
	Storage::RandomSource::set_rand(nullptr);
}

TEST(DaveSound, DirectModeAndSync) {
	Sound sound;
	sound.audio.apply(8, 20);
	sound.audio.apply(12, 30);
	sound.audio.apply(7, 0x09); // Channel 0 in sync; left direct.
	std::vector<int16_t> frames(20);
	sound.audio.get_samples(10, frames.data());
	for(size_t c = 2; c < 20; c += 2) {
		EXPECT_EQ(frames[c], 20 * 130);
		EXPECT_EQ(frames[c + 1], 0); // Synchronised: held low.
	}
}

TEST(DaveTimers, InterruptPeriods) {
	// (register 7, register 31, expected input ticks between variable-frequency interrupts).
	struct Case {
		uint8_t control, divider;
		int period;
	};
	for(const Case c : {Case{0x20, 0x02, 15000}, Case{0x00, 0x02, 750}, Case{0x20, 0x00, 10000}, Case{0x00, 0x00, 500},
	                    Case{0x40, 0x02, 2 * 100 * 3}, Case{0x60, 0x00, 2 * 8 * 2}}) {
		SCOPED_TRACE(c.period);
		TimedInterruptSource timers;
		timers.write(0, 99); // Channel 0's reload; channel 1's is 7.
		timers.write(2, 7);
		timers.write(7, c.control);
		timers.write(31, c.divider);

		// Run from one interrupt to the next by the predicted sequence points alone.
		std::vector<int64_t> times;
		int64_t now = 0;
		while(times.size() < 6) {
			const auto step = timers.get_next_sequence_point().as_integral();
			ASSERT_GT(step, 0);
			// A tick short of the point raises nothing.
			if(step > 1) {
				timers.run_for(Cycles(step - 1));
				ASSERT_EQ(timers.get_new_interrupts() & 0x02, 0);
				timers.run_for(Cycles(1));
			} else {
				timers.run_for(Cycles(step));
			}
			now += step;
			if(timers.get_new_interrupts() & 0x02) times.push_back(now);
		}
		for(size_t k = 2; k < times.size(); ++k)
			EXPECT_EQ(times[k] - times[k - 1], c.period);
	}

	// One hertz with the divider at three; half of that on the status bit.
	TimedInterruptSource timers;
	timers.write(31, 0x02);
	timers.run_for(Cycles(749'999));
	EXPECT_EQ(timers.get_new_interrupts() & 0x08, 0);
	EXPECT_EQ(timers.get_divider_state() & 0x04, 0);
	timers.run_for(Cycles(1));
	EXPECT_EQ(timers.get_new_interrupts() & 0x08, 0x08);
	EXPECT_EQ(timers.get_divider_state() & 0x04, 0x04);

	// Sync stops a channel's interrupts.
	timers.write(7, 0x41);
	timers.run_for(Cycles(100'000));
	EXPECT_EQ(timers.get_new_interrupts() & 0x02, 0);
}
