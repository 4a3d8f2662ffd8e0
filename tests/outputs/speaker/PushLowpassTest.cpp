#include "outputs/speaker/PushLowpass.hpp"

#include "outputs/speaker/Collector.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Delivers slowly now and then, so that the pusher catches up with the worker and has to wait.
class SlowCollector : public Collector {
public:
	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *speaker, const std::vector<int16_t> &buffer) override {
		if(!(++calls_ % 7)) std::this_thread::sleep_for(std::chrono::microseconds(300));
		Collector::speaker_did_complete_buffer(speaker, buffer);
	}

private:
	int calls_ = 0;
};

template <bool stereo> void expect_ramp_arrives_whole() {
	constexpr size_t channels = stereo ? 2 : 1;
	SlowCollector collector;
	constexpr int frames = 60000;
	{
		Outputs::Speaker::AsyncPushLowpass<stereo> speaker(48000.0f);
		ASSERT_EQ(speaker.buffer_size(), 48u);
		speaker.speaker().set_output_rate(48000.0f, 100, stereo);
		speaker.speaker().set_delegate(&collector);
		for(int c = 0; c < frames; c++) {
			speaker.push(int16_t(c));
			if constexpr(stereo) speaker.push(int16_t(-c));
		}
	}
	// 60000 frames in whole blocks, all filtered before the worker stopped: 600 buffers of 100 frames.
	const auto samples = collector.samples();
	ASSERT_EQ(samples.size(), size_t(frames) * channels);
	for(int c = 0; c < frames; c++) {
		ASSERT_EQ(samples[size_t(c) * channels], int16_t(c)) << c;
		if constexpr(stereo) {
			ASSERT_EQ(samples[size_t(c) * 2 + 1], int16_t(-c)) << c;
		}
	}
}

// Pushes a constant level through a 1 MHz to 44.1 kHz push speaker at `volume`.
std::vector<int16_t> filtered_level(float volume) {
	Outputs::Speaker::PushLowpass<false> speaker;
	Collector collector;
	speaker.set_input_rate(1'000'000.0f);
	speaker.set_output_rate(44100.0f, 10, false);
	speaker.set_output_volume(volume);
	speaker.set_delegate(&collector);
	const std::vector<int16_t> block(5000, 20000);
	for(int c = 0; c < 10; c++)
		speaker.push(block.data(), block.size());
	return collector.samples();
}

} // namespace

TEST(PushLowpass, BlockSizeIsAnEvenMillisecondOfInput) {
	const struct {
		float rate;
		size_t size;
	} cases[] = {
	    {1'000'000.0f, 1000}, {894886.25f, 894}, {1'001'000.0f, 1002}, {3'546'895.0f, 3546}, {1'958'400.0f, 1958}};
	for(const auto &test : cases) {
		EXPECT_EQ(Outputs::Speaker::AsyncPushLowpass<true>::block_size(test.rate), test.size) << test.rate;
	}
}

TEST(PushLowpass, VolumeScalesFilteredOutput) {
	const auto full = filtered_level(1.0f);
	ASSERT_GT(full.size(), 400u);
	EXPECT_NEAR(full.back(), 20000, 20);

	const auto half = filtered_level(0.5f);
	ASSERT_EQ(half.size(), full.size());
	for(size_t c = 0; c < full.size(); c++)
		ASSERT_EQ(half[c], full[c] >> 1) << c;

	EXPECT_EQ(filtered_level(2.0f), full);
	EXPECT_EQ(filtered_level(-1.0f), std::vector<int16_t>(full.size(), 0));
}

TEST(PushLowpass, EqualRatesCopyUnscaled) {
	Outputs::Speaker::PushLowpass<true> speaker;
	Collector collector;
	speaker.set_input_rate(1000.0f);
	speaker.set_output_rate(1000.0f, 4, true);
	speaker.set_output_volume(0.5f);
	speaker.set_delegate(&collector);
	const std::vector<int16_t> block = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8, -8};
	speaker.push(block.data(), 8);
	EXPECT_EQ(collector.samples(), block);
}

TEST(AsyncPushLowpassThreaded, RampArrivesExactlyAndInOrder) {
	expect_ramp_arrives_whole<false>();
	expect_ramp_arrives_whole<true>();
}

TEST(AsyncPushLowpassThreaded, BlockBoundariesDoNotChangeFilteredOutput) {
	// A stereo tone at 1 MHz with a 7 kHz cut-off, pushed a value at a time through the blocked
	// speaker, must come out exactly as from one long block filtered in place.
	constexpr int frames = 300'000;
	std::vector<int16_t> input(frames * 2);
	SineSource left(1000.0, 1e6, 12000.0), right(9000.0, 1e6, 12000.0);
	for(int c = 0; c < frames; c++) {
		left.get_samples(1, &input[size_t(c) * 2]);
		right.get_samples(1, &input[size_t(c) * 2 + 1]);
	}

	Collector direct_collector;
	Outputs::Speaker::PushLowpass<true> direct;
	direct.set_input_rate(1'000'000.0f);
	direct.set_high_frequency_cutoff(7000.0f);
	direct.set_output_rate(44100.0f, 32, true);
	direct.set_delegate(&direct_collector);
	direct.push(input.data(), frames);

	Collector blocked_collector;
	{
		Outputs::Speaker::AsyncPushLowpass<true> blocked(1'000'000.0f, 7000.0f);
		blocked.speaker().set_output_rate(44100.0f, 32, true);
		blocked.speaker().set_delegate(&blocked_collector);
		for(const int16_t value : input)
			blocked.push(value);
	}

	const auto expected = direct_collector.samples();
	ASSERT_GT(expected.size(), 20000u);
	EXPECT_EQ(blocked_collector.samples(), expected);

	// And the cut-off did its work: the 9 kHz right channel is far quieter than the 1 kHz left.
	std::vector<double> lefts, rights;
	for(size_t c = expected.size() / 4 * 2; c + 1 < expected.size(); c += 2) {
		lefts.push_back(expected[c]);
		rights.push_back(expected[c + 1]);
	}
	EXPECT_NEAR(amplitude_at(lefts, 1000.0, 44100.0), 12000.0, 150.0);
	EXPECT_LT(amplitude_at(rights, 9000.0, 44100.0), 6000.0);
}

TEST(AsyncPushLowpassThreaded, HandOverSurvivesAMissingDelegate) {
	// Without a delegate the worker filters nothing, but it must still release each block, or the
	// second hand-over would wait for ever.
	Collector collector;
	Outputs::Speaker::AsyncPushLowpass<false> speaker(48000.0f);
	speaker.speaker().set_output_rate(48000.0f, 48, false);
	for(int c = 0; c < 48 * 20; c++)
		speaker.push(int16_t(c));
	// An empty block waits for the last of those, and is itself accepted.
	std::vector<int16_t> empty;
	speaker.push_swap(empty);

	speaker.speaker().set_delegate(&collector);
	std::vector<int16_t> block(48, 7);
	speaker.push_swap(block);
	EXPECT_TRUE(block.empty());
	speaker.push_swap(empty); // waits for the block before it, which has then been delivered
	EXPECT_EQ(collector.samples(), std::vector<int16_t>(48, 7));
}
