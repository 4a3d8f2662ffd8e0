#include "outputs/speaker/CompoundSource.hpp"
#include "outputs/speaker/DAC.hpp"
#include "outputs/speaker/StepPhase.hpp"
#include "outputs/speaker/StretchedAYPair.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Queue = Concurrency::AsyncTaskQueue<false, true, void>;

// A mono source with a fixed level that records how it was used.
template <bool can_be_silent = true, int weight = 1> struct FakeSource {
	static constexpr bool is_stereo = false;
	static constexpr double volume_weight = weight;

	void get_samples(size_t count, int16_t *target) {
		calls.push_back('g');
		std::fill_n(target, count, level);
	}
	void mix_samples(size_t count, int16_t *target) {
		calls.push_back('m');
		for(size_t c = 0; c < count; c++)
			target[c] = int16_t(target[c] + level);
	}
	void skip_samples(size_t count) { skipped += count; }
	void set_sample_volume_range(int16_t value) { range = value; }
	bool is_zero_level() const {
		if constexpr(can_be_silent) return !level;
		return false;
	}

	int16_t level = 0;
	int16_t range = -1;
	size_t skipped = 0;
	std::vector<char> calls;
};

// Stands in for an AY: counts its steps and reports a fixed level.
struct FakeAY {
	void advance() { ++steps; }
	int16_t level() const { return output; }
	bool is_zero_level() const { return !output; }
	void set_sample_volume_range(int16_t value) { range = value; }

	int steps = 0;
	int16_t output = 0;
	int16_t range = 0;
};

std::vector<int16_t> samples_of(auto &source, size_t count, size_t channels = 1) {
	std::vector<int16_t> samples(count * channels, 12345);
	source.get_samples(count, samples.data());
	return samples;
}

} // namespace

TEST(DACThreaded, LevelsReachTheAudioSideThroughTheQueue) {
	Queue queue;
	Audio::Toggle toggle(queue);
	Audio::DAC dac(queue, 63);
	// Let the worker settle into its wait, so that nothing but a wake-up runs the closures.
	queue.lock_flush();
	std::this_thread::sleep_for(std::chrono::milliseconds(200));

	toggle.set_sample_volume_range(16383);
	dac.set_sample_volume_range(32767);
	EXPECT_EQ(samples_of(toggle, 3), std::vector<int16_t>(3, 0));

	toggle.set_output(1);
	EXPECT_EQ(toggle.get_output(), 1);
	// Setting the current level again enqueues nothing, so these never reach the wake-up count.
	for(int c = 0; c < 2000; c++)
		toggle.set_output(1);
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	EXPECT_EQ(samples_of(toggle, 3), std::vector<int16_t>(3, 0));
	queue.lock_flush();
	EXPECT_EQ(samples_of(toggle, 3), std::vector<int16_t>(3, 16383));

	toggle.set_output(!toggle.get_output());
	dac.set_output(63);
	queue.lock_flush();
	EXPECT_EQ(samples_of(toggle, 2), std::vector<int16_t>(2, 0));
	EXPECT_EQ(samples_of(dac, 2), std::vector<int16_t>(2, 32767));
	EXPECT_TRUE(toggle.is_zero_level());

	dac.set_output(1);
	queue.lock_flush();
	EXPECT_EQ(samples_of(dac, 1), std::vector<int16_t>(1, 32767 / 63));
	std::vector<int16_t> mixed = {100, -100};
	dac.mix_samples(2, mixed.data());
	EXPECT_EQ(mixed, (std::vector<int16_t>{100 + 520, -100 + 520}));
}

TEST(CompoundSource, SharesTheVolumeRange) {
	FakeSource<> a, b;
	FakeSource<true, 2> fm;
	{
		Outputs::Speaker::CompoundSource compound(a, b);
		compound.set_sample_volume_range(32767);
		EXPECT_EQ(a.range, 16383);
		EXPECT_EQ(b.range, 16383);
		EXPECT_EQ(compound.output_peak(), 1.0);

		compound.set_relative_volumes({0.0, 1.0});
		EXPECT_EQ(a.range, 16383); // not yet: only the audio side applies a change
		compound.apply_volume_changes();
		EXPECT_EQ(a.range, 0);
		EXPECT_EQ(b.range, 32767);
	}
	{
		// A source of weight 2 takes twice its volume's share, and the mix is made louder to match.
		Outputs::Speaker::CompoundSource compound(a, fm);
		compound.set_sample_volume_range(30000);
		EXPECT_EQ(a.range, 10000);
		EXPECT_EQ(fm.range, 20000);
		compound.set_relative_volumes({0.5, 0.5});
		compound.apply_volume_changes();
		EXPECT_DOUBLE_EQ(compound.output_peak(), 1.0 / 1.5);
		compound.set_relative_volumes({0.0, 0.0});
		compound.apply_volume_changes();
		EXPECT_EQ(a.range, 0);
		EXPECT_EQ(fm.range, 0);
	}
}

TEST(CompoundSource, MixesLastFirstAndSkipsSilentSources) {
	FakeSource<> first, second;
	FakeSource<false> third;
	Outputs::Speaker::CompoundSource compound(first, second, third);

	first.level = 1;
	second.level = 0;
	third.level = 100;
	EXPECT_EQ(samples_of(compound, 4), std::vector<int16_t>(4, 101));
	EXPECT_EQ(third.calls, std::vector<char>{'g'});
	EXPECT_TRUE(second.calls.empty());
	EXPECT_EQ(first.calls, std::vector<char>{'m'});

	// A silent last source leaves zeros for the others to add to.
	FakeSource<> quiet;
	Outputs::Speaker::CompoundSource silent_last(first, quiet);
	EXPECT_EQ(samples_of(silent_last, 3), std::vector<int16_t>(3, 1));
	EXPECT_TRUE(quiet.calls.empty());

	compound.skip_samples(10);
	EXPECT_EQ(first.skipped, 10u);
	EXPECT_EQ(second.skipped, 0u);
	EXPECT_EQ(third.skipped, 10u);
}

TEST(CompoundSource, MonoLastSourceFillsBothChannelsOfAStereoMix) {
	Outputs::Speaker::StretchedAYPair<FakeAY> pair;
	FakeSource<> toggle;
	Outputs::Speaker::CompoundSource compound(pair, toggle);
	static_assert(decltype(compound)::is_stereo);

	pair.chip(0).output = 10;
	pair.chip(1).output = 20;
	toggle.level = 1000;
	EXPECT_EQ(samples_of(compound, 2, 2), (std::vector<int16_t>{1010, 1020, 1010, 1020}));

	// A pair with both chips silent adds nothing and does not step its chips.
	pair.chip(0).output = pair.chip(1).output = 0;
	EXPECT_EQ(samples_of(compound, 100, 2), std::vector<int16_t>(200, 1000));
	EXPECT_EQ(pair.chip(0).steps, 0);

	compound.set_sample_volume_range(32767);
	EXPECT_EQ(pair.chip(0).range, 16383);
	EXPECT_EQ(pair.chip(1).range, 16383);
}

TEST(StretchedAYPair, StepsOncePer28FramesWithA29thAfterEvery16Steps) {
	Outputs::Speaker::StretchedAYPair<FakeAY> pair;
	pair.chip(0).output = 1;
	std::vector<int16_t> frames(2);

	std::vector<int> steps_at; // the frame after which each step happened
	for(int frame = 1; frame <= 1824; frame++) {
		const int before = pair.chip(0).steps;
		pair.mix_samples(1, frames.data());
		if(pair.chip(0).steps != before) steps_at.push_back(frame);
	}
	ASSERT_EQ(steps_at.size(), 65u);
	EXPECT_EQ(pair.chip(1).steps, 65);
	EXPECT_EQ(steps_at[0], 28);
	EXPECT_EQ(steps_at[1], 56);
	EXPECT_EQ(steps_at[15], 16 * 28);
	EXPECT_EQ(steps_at[16], 16 * 28 + 29);
	EXPECT_EQ(steps_at[64], 1824);

	// Skipping keeps the same pace: the next 1824 frames make another 65 steps.
	pair.skip_samples(1824);
	EXPECT_EQ(pair.chip(0).steps, 130);
}

TEST(StepPhase, FramesCarryAcrossCallsWithinAStep) {
	// Each step the stand-in's level rises by one, so every frame shows which step made it.
	struct Counter {
		void advance() { ++steps; }
		int16_t level() const { return int16_t(steps); }
		int steps = 0;
	} chip;
	Outputs::Speaker::StepPhase<4> phase;

	std::vector<int16_t> frames(2, 0);
	phase.get_samples(chip, 2, frames.data());
	EXPECT_EQ(frames, (std::vector<int16_t>{0, 0}));
	EXPECT_EQ(phase.phase(), 2);

	// Two frames finish step 0, one starts step 1.
	frames.assign(3, 100);
	phase.mix_samples(chip, 3, frames.data());
	EXPECT_EQ(frames, (std::vector<int16_t>{100, 100, 101}));
	EXPECT_EQ(phase.phase(), 1);
	EXPECT_EQ(chip.steps, 1);

	// One more frame stays within step 1.
	frames.assign(1, 0);
	phase.get_samples(chip, 1, frames.data());
	EXPECT_EQ(frames, (std::vector<int16_t>{1}));
	EXPECT_EQ(phase.phase(), 2);
	EXPECT_EQ(chip.steps, 1);

	// 2 to finish step 1, then steps 2 and 3 whole, then 1 frame of step 4.
	frames.assign(11, 0);
	phase.get_samples(chip, 11, frames.data());
	EXPECT_EQ(frames, (std::vector<int16_t>{1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4}));
	EXPECT_EQ(phase.phase(), 1);

	phase.skip_samples(chip, 3 + 4 * 10);
	EXPECT_EQ(chip.steps, 15);
	EXPECT_EQ(phase.phase(), 0);
}
