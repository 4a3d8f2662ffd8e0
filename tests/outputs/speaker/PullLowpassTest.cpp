#include "outputs/speaker/PullLowpass.hpp"
#include "outputs/speaker/CompoundSource.hpp"

#include "outputs/speaker/Collector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>

namespace {

using Queue = Concurrency::AsyncTaskQueue<false, true, void>;

// Runs `cycles` input samples in machine-sized slices, waking the worker after each as a machine's
// output flush does, then waits for the worker to finish.
template <typename Speaker> void run_speaker(Speaker &speaker, Queue &queue, int64_t cycles, int64_t slice) {
	while(cycles > 0) {
		const int64_t count = std::min(cycles, slice);
		speaker.run_for(queue, Cycles(count));
		queue.perform();
		cycles -= count;
	}
	queue.lock_flush();
}

// A pull speaker over `source` with its audio queue and a collecting delegate, already attached.
template <typename Source> struct Rig {
	Rig(Source &source, float input_rate, float output_rate, int buffer_size, bool stereo) : speaker(source) {
		speaker.set_input_rate(input_rate);
		speaker.set_output_rate(output_rate, buffer_size, stereo);
		speaker.set_delegate(&collector);
	}
	void run(int64_t cycles, int64_t slice = 20000) { run_speaker(speaker, queue, cycles, slice); }

	Collector collector;
	Outputs::Speaker::PullLowpass<Source> speaker;
	Queue queue; // last, so that it stops before the speaker goes
};

std::vector<double> tail(const std::vector<int16_t> &samples, size_t count) {
	return std::vector<double>(samples.end() - ptrdiff_t(count), samples.end());
}

// A mono ramp, one step per sample.
struct RampSource {
	static constexpr bool is_stereo = false;
	void get_samples(size_t count, int16_t *target) {
		for(size_t c = 0; c < count; c++)
			target[c] = int16_t(next++);
	}
	void skip_samples(size_t count) { next += int(count); }
	void set_sample_volume_range(int16_t) {}
	int next = 0;
};

// A stereo source with left = n and right = -3n, so that the mono mix rounds toward minus infinity.
struct StereoRampSource {
	static constexpr bool is_stereo = true;
	void get_samples(size_t count, int16_t *target) {
		for(size_t c = 0; c < count; c++, next++) {
			target[c * 2] = int16_t(next);
			target[c * 2 + 1] = int16_t(-3 * next);
		}
	}
	void skip_samples(size_t count) { next += int(count); }
	void set_sample_volume_range(int16_t) {}
	int next = 1;
};

// Records the ranges it is given and the thread that gave each.
struct RangeRecorder {
	static constexpr bool is_stereo = false;
	void get_samples(size_t count, int16_t *target) { std::fill_n(target, count, int16_t(0)); }
	void skip_samples(size_t) {}
	void set_sample_volume_range(int16_t value) {
		range = value;
		thread = std::this_thread::get_id();
	}
	int16_t range = -1;
	std::thread::id thread;
};

// A 500 Hz square wave between 0 and 16000 at 1 MHz, as a chip that only pulls its output one way makes.
struct OneSidedSquareSource {
	static constexpr bool is_stereo = false;
	void get_samples(size_t count, int16_t *target) {
		for(size_t c = 0; c < count; c++, position++)
			target[c] = int16_t((position / 1000) % 2 ? 16000 : 0);
	}
	void skip_samples(size_t count) { position += count; }
	void set_sample_volume_range(int16_t) {}
	size_t position = 0;
};

// A level that changes only between runs of the speaker, by a closure on its queue, as a beeper's does,
// and says so. Counts the frames it is asked to store.
struct SteppedLevelSource {
	static constexpr bool is_stereo = false;
	void get_samples(size_t count, int16_t *target) {
		std::fill_n(target, count, level);
		stored += count;
	}
	void skip_samples(size_t) {}
	void set_sample_volume_range(int16_t) {}
	bool is_zero_level() const { return !level; }
	bool constant_level(int16_t &value) const {
		value = level;
		return true;
	}
	int16_t level = 0;
	size_t stored = 0;
};

// A source seen without its constant_level: the speaker convolves every window of it.
template <typename Source> struct ConvolvedOnly {
	static constexpr bool is_stereo = Source::is_stereo;
	void get_samples(size_t count, int16_t *target) { source.get_samples(count, target); }
	void skip_samples(size_t count) { source.skip_samples(count); }
	void set_sample_volume_range(int16_t range) { source.set_sample_volume_range(range); }
	void apply_volume_changes() requires requires(Source &s) { s.apply_volume_changes(); }
	{ source.apply_volume_changes(); }
	double output_peak() const requires requires(const Source &s) { s.output_peak(); }
	{ return source.output_peak(); }
	Source &source;
};

// Noise over the whole 16-bit range, from a fixed seed.
struct NoiseSource {
	static constexpr bool is_stereo = false;
	void get_samples(size_t count, int16_t *target) {
		for(size_t c = 0; c < count; c++)
			target[c] = int16_t(next() >> 16);
	}
	void skip_samples(size_t count) {
		for(size_t c = 0; c < count; c++)
			next();
	}
	void set_sample_volume_range(int16_t) {}
	uint32_t next() { return seed = seed * 1664525u + 1013904223u; }
	uint32_t seed = 1;
};

// Holds one level throughout, as a chip resting on a DC bias does.
struct LevelSource {
	static constexpr bool is_stereo = false;
	void get_samples(size_t count, int16_t *target) { std::fill_n(target, count, level); }
	void skip_samples(size_t) {}
	void set_sample_volume_range(int16_t) {}
	int16_t level = 0;
};

} // namespace

TEST(LowpassBase, TapCountsAndIdealRates) {
	using Speaker = Outputs::Speaker::PullLowpass<SineSource>;
	EXPECT_EQ(Speaker::filter_taps(1'000'000.0f, 44100.0f, -1.0f), 95u);
	EXPECT_EQ(Speaker::filter_taps(1'000'000.0f, 48000.0f, -1.0f), 87u);
	// A cut-off above half the output rate is held there.
	EXPECT_EQ(Speaker::filter_taps(1'000'000.0f, 48000.0f, 40000.0f), 87u);

	SineSource source(1000.0, 1e6, 1000.0);
	Speaker speaker(source);
	speaker.set_input_rate(1'000'000.0f);
	EXPECT_EQ(speaker.get_ideal_input_rate(22050.0f, 96000.0f), 96000.0f);
	speaker.set_input_rate(3'000'000.0f);
	speaker.set_high_frequency_cutoff(1'000'000.0f);
	EXPECT_EQ(speaker.get_ideal_input_rate(22050.0f, 96000.0f), 3'000'000.0f);
}

TEST(PullLowpassThreaded, AtEqualRatesEachOutputIsTheConvolutionOfItsWindow) {
	// With a cut-off the speaker filters even at equal rates, stepping one frame per output, so output k is
	// the coefficients applied to input frames k onwards. The cut-offs give filters of 129, 101, 91, 83,
	// 77, 71, 47 and 41 taps: every odd count of taps left over from blocks of sixteen.
	for(const float cutoff : {700.0f, 900.0f, 1000.0f, 1100.0f, 1200.0f, 1300.0f, 2000.0f, 2600.0f}) {
		SCOPED_TRACE(cutoff);
		NoiseSource source;
		Rig rig(source, 48000.0f, 48000.0f, 100, false);
		rig.speaker.set_high_frequency_cutoff(cutoff);
		rig.run(5000, 777);
		const auto samples = rig.collector.samples();

		using Base = Outputs::Speaker::LowpassBase<Outputs::Speaker::PullLowpass<NoiseSource>, false>;
		const auto coefficients =
		    DSP::FIRFilter(Base::filter_taps(48000.0f, 48000.0f, cutoff), 48000.0f, 0.0f, cutoff, 60.0f).coefficients();
		NoiseSource again;
		std::vector<int16_t> input(5000);
		again.get_samples(input.size(), input.data());
		ASSERT_GE(samples.size(), 4000u);
		for(size_t k = 0; k < samples.size(); k++) {
			int64_t sum = 0;
			for(size_t i = 0; i < coefficients.size(); i++)
				sum += int64_t(coefficients[i]) * input[k + i];
			ASSERT_EQ(samples[k], int16_t(std::clamp<int64_t>(sum >> 15, -32768, 32767)))
			    << "output " << k << " of a filter of " << coefficients.size();
		}
	}
}

TEST(PullLowpassThreaded, SineKeepsItsFrequencyAndAmplitude) {
	constexpr double amplitude = 16000.0;
	SineSource source(1000.0, 1e6, amplitude);
	Rig rig(source, 1'000'000.0f, 44100.0f, 256, false);
	rig.run(2'000'000);

	// The second second, clear of the filter's start.
	const auto samples = rig.collector.samples();
	ASSERT_GE(samples.size(), 88000u);
	const auto second = tail(samples, 44100);

	double best_frequency = 0.0, best_amplitude = 0.0;
	for(double frequency = 995.0; frequency <= 1005.0; frequency += 0.05) {
		const double fitted = amplitude_at(second, frequency, 44100.0);
		if(fitted > best_amplitude) best_amplitude = fitted, best_frequency = frequency;
	}
	EXPECT_NEAR(best_frequency, 1000.0, 0.1);
	EXPECT_NEAR(20.0 * std::log10(best_amplitude / amplitude), 0.0, 0.1);
}

TEST(PullLowpassThreaded, TonesBeyondTheStopBandAreSixtyDecibelsDown) {
	for(const double frequency : {100'000.0, 200'000.0, 333'333.0, 480'000.0}) {
		SCOPED_TRACE(frequency);
		constexpr double amplitude = 16000.0;
		SineSource source(frequency, 1e6, amplitude);
		Rig rig(source, 1'000'000.0f, 44100.0f, 256, false);
		rig.run(1'000'000);

		const auto samples = tail(rig.collector.samples(), 40000);
		const double mean = std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
		double power = 0.0;
		for(const double sample : samples)
			power += (sample - mean) * (sample - mean);
		const double rms = std::sqrt(power / double(samples.size()));
		EXPECT_LT(20.0 * std::log10(rms / (amplitude / std::sqrt(2.0))), -60.0);
	}
}

TEST(PullLowpassThreaded, OutputCountFollowsTheRates) {
	const struct {
		float input, output;
	} cases[] = {{1'000'000.0f, 44100.0f}, {1'000'000.0f, 48000.0f}, {3'579'545.0f, 48000.0f}};
	for(const auto &rates : cases) {
		SCOPED_TRACE(rates.input);
		SineSource source(1000.0, rates.input, 1000.0);
		Rig rig(source, rates.input, rates.output, 1, false);

		// One second to fill the filter, then count a second's output.
		rig.run(int64_t(rates.input));
		const size_t primed = rig.collector.samples().size();
		rig.run(int64_t(rates.input));
		EXPECT_NEAR(double(rig.collector.samples().size() - primed), double(rates.output), 1.0);
		// Exactly the cycles run were taken from the source.
		EXPECT_EQ(source.position(), size_t(2 * int64_t(rates.input)));
	}
}

TEST(PullLowpassThreaded, MonoAndStereoConvertForDelivery) {
	// Equal rates without a cut-off copy input straight through.
	{
		RampSource source;
		Rig rig(source, 1000.0f, 1000.0f, 16, true);
		rig.run(160, 7);
		const auto samples = rig.collector.samples();
		ASSERT_EQ(samples.size(), 320u);
		for(size_t c = 0; c < 160; c++) {
			ASSERT_EQ(samples[c * 2], int16_t(c));
			ASSERT_EQ(samples[c * 2 + 1], int16_t(c));
		}
		EXPECT_EQ(rig.collector.lengths(), std::vector<size_t>(10, 32));
	}
	{
		StereoRampSource source;
		Rig rig(source, 1000.0f, 1000.0f, 8, false);
		rig.run(64, 5);
		const auto samples = rig.collector.samples();
		ASSERT_EQ(samples.size(), 64u);
		// (n - 3n) / 2 = -n exactly; the halving of an odd sum rounds down.
		for(int c = 0; c < 64; c++)
			ASSERT_EQ(samples[size_t(c)], int16_t(-(c + 1))) << c;
	}
	{
		// With a cut-off, the same rates are filtered instead.
		RampSource source;
		Rig rig(source, 1000.0f, 1000.0f, 16, false);
		rig.speaker.set_high_frequency_cutoff(100.0f);
		rig.run(200);
		const auto samples = rig.collector.samples();
		ASSERT_FALSE(samples.empty());
		EXPECT_NE(samples[0], 0); // the ramp was not copied: the first output comes from a full window
	}
}

TEST(PullLowpassThreaded, NoDelegateLeavesTheSourceAlone) {
	SineSource source(1000.0, 1e6, 1000.0);
	Rig rig(source, 1'000'000.0f, 44100.0f, 256, false);
	rig.speaker.set_delegate(nullptr);
	rig.run(100000);
	EXPECT_EQ(source.position(), 0u);

	rig.speaker.set_delegate(&rig.collector);
	rig.run(100000);
	EXPECT_EQ(source.position(), 100000u);
	EXPECT_EQ(rig.collector.rate_changes(), 1);

	rig.speaker.set_input_rate(1'000'000.0f); // unchanged: no news
	rig.run(1000);
	EXPECT_EQ(rig.collector.rate_changes(), 1);
	rig.speaker.set_input_rate(2'000'000.0f);
	rig.run(1000);
	EXPECT_EQ(rig.collector.rate_changes(), 2);
}

TEST(PullLowpassThreaded, ReapplyingTheSameOutputRateChangesNothing) {
	auto output = [](bool reapply) {
		SineSource source(3000.0, 1e6, 10000.0);
		Rig rig(source, 1'000'000.0f, 48000.0f, 64, true);
		for(int slice = 0; slice < 20; slice++) {
			rig.run(9973);
			if(reapply) {
				rig.speaker.set_output_rate(48000.0f, 64, true);
				rig.speaker.set_input_rate_multiplier(1.0f);
			}
		}
		return rig.collector.samples();
	};
	const auto plain = output(false);
	EXPECT_GT(plain.size(), 8000u);
	EXPECT_EQ(plain, output(true));
}

TEST(PullLowpassThreaded, VolumeReachesTheSourceOnTheWorker) {
	RangeRecorder recorder;
	Rig rig(recorder, 1'000'000.0f, 44100.0f, 256, false);
	EXPECT_EQ(recorder.range, 32767);

	const struct {
		float volume;
		int16_t range;
	} cases[] = {{0.5f, 16383}, {1.0f, 32767}, {2.0f, 32767}, {-1.0f, 0}, {0.25f, 8191}};
	for(const auto &test : cases) {
		rig.speaker.set_output_volume(test.volume);
		rig.run(100);
		EXPECT_EQ(recorder.range, test.range) << test.volume;
		EXPECT_NE(recorder.thread, std::this_thread::get_id());
	}
}

TEST(PullLowpassThreaded, CompoundVolumesAreAppliedOnTheWorker) {
	RangeRecorder first, second;
	Outputs::Speaker::CompoundSource<RangeRecorder, RangeRecorder> compound(first, second);
	Rig rig(compound, 1'000'000.0f, 44100.0f, 256, false);
	EXPECT_EQ(first.range, 16383);
	EXPECT_EQ(second.range, 16383);

	compound.set_relative_volumes({0.0, 1.0});
	rig.run(100);
	EXPECT_EQ(first.range, 0);
	EXPECT_EQ(second.range, 32767);
	EXPECT_NE(second.thread, std::this_thread::get_id());
}

TEST(PullLowpassThreaded, BufferSizeChangesWhileTheWorkerRuns) {
	SineSource source(1000.0, 1e6, 10000.0);
	Rig rig(source, 1'000'000.0f, 44100.0f, 64, true);

	std::atomic<bool> done = false;
	std::thread host([&] {
		for(int c = 0; !done; c++) {
			rig.speaker.set_output_rate(44100.0f, (c & 1) ? 64 : 100, true);
			std::this_thread::yield();
		}
	});
	for(int slice = 0; slice < 200; slice++) {
		rig.speaker.run_for(rig.queue, Cycles(5000));
		rig.queue.perform();
	}
	rig.queue.lock_flush();
	done = true;
	host.join();

	for(const size_t length : rig.collector.lengths())
		EXPECT_TRUE(length == 128 || length == 200) << length;
}

// An output coupled through a 10 Hz high-pass settles on zero within a few tenths of a second and keeps the
// tone's swing; uncoupled, the tone sits at half its height.
TEST(PullLowpassThreaded, OutputCouplingCentresWhatSitsOffZero) {
	double swing[2] = {};
	for(const bool coupled : {false, true}) {
		OneSidedSquareSource source;
		Rig rig(source, 1'000'000.0f, 44100.0f, 256, false);
		if(coupled) rig.speaker.set_output_coupling(10.0f);
		rig.run(1'000'000);
		const auto samples = rig.collector.samples();
		ASSERT_GE(samples.size(), 44000u);
		const auto last = tail(samples, 22050);
		const double mean = std::accumulate(last.begin(), last.end(), 0.0) / double(last.size());
		EXPECT_NEAR(mean, coupled ? 0.0 : 8000.0, 20.0) << coupled;
		const auto [low, high] = std::minmax_element(last.begin(), last.end());
		swing[coupled] = *high - *low;
	}
	EXPECT_GT(swing[0], 16000.0);
	EXPECT_NEAR(swing[1], swing[0], swing[0] * 0.05) << "a few per cent of tilt on each half cycle";
}

// A level held between changes is filtered without its window once the window holds only it; whatever
// the run lengths, rates, mixing and coupling, every delivered sample is what the convolution makes.
TEST(PullLowpassThreaded, HeldLevelsFilterAsTheConvolutionDoes) {
	const struct {
		float input, output;
		int buffer;
		float coupling;
		bool compound;
	} cases[] = {
	    {1'750'000.0f, 48000.0f, 512, 0.0f, true}, // a 48K's beeper beside its silent sound chip
	    {1'000'000.0f, 44100.0f, 1, 0.0f, false},
	    {1'000'000.0f, 44100.0f, 0, 0.0f, false}, // nowhere to put output: the window still moves
	    {3'000'000.0f, 3'000'000.0f / 64.0f, 100, 10.0f, true},
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.input);
		std::vector<int16_t> samples[2];
		size_t stored[2] = {};
		for(const bool announced : {false, true}) {
			SteppedLevelSource beeper, other;
			Outputs::Speaker::CompoundSource<SteppedLevelSource, SteppedLevelSource> mix(other, beeper);
			mix.set_relative_volumes({0.5, 0.5});
			const auto body = [&](auto &source) {
				Rig rig(source, c.input, c.output, c.buffer, false);
				if(c.coupling > 0.0f) rig.speaker.set_output_coupling(c.coupling);
				uint32_t seed = 12345;
				const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
				for(int step = 0; step < 400; step++) {
					const uint32_t r = next();
					const int16_t level = (r & 3) ? int16_t(int((r >> 8) & 0x3fff) - 0x2000) : 0;
					const bool other_level = c.compound && (r & 0x30) == 0x30;
					rig.queue.enqueue([&beeper, &other, level, other_level] {
						beeper.level = level;
						other.level = other_level ? 1000 : 0;
					});
					// Runs from a single frame to several windows' worth.
					const int64_t length = (next() & 1) ? int64_t(next() % 8) + 1 : int64_t(next() % 6000);
					rig.speaker.run_for(rig.queue, Cycles(length));
					rig.queue.perform();
				}
				rig.queue.lock_flush();
				samples[announced] = rig.collector.samples();
			};
			if(c.compound && announced) {
				body(mix);
			} else if(c.compound) {
				ConvolvedOnly<decltype(mix)> hidden{mix};
				body(hidden);
			} else if(announced) {
				body(beeper);
			} else {
				ConvolvedOnly<SteppedLevelSource> hidden{beeper};
				body(hidden);
			}
			stored[announced] = beeper.stored + other.stored;
		}
		if(c.buffer) {
			EXPECT_GT(samples[0].size(), 1000u);
		}
		EXPECT_EQ(samples[0], samples[1]);
		EXPECT_LT(stored[1], stored[0] / 2) << "the held levels were convolved";
	}
}

// A coupled output starts charged to the level its source rests at: a source that sits off zero from its first
// sample is heard as silence from the first sample, with no thump decaying away; a step after that is heard.
TEST(PullLowpassThreaded, OutputCouplingStartsChargedToTheFirstLevel) {
	LevelSource source{12000};
	Rig rig(source, 1'000'000.0f, 44100.0f, 256, false);
	rig.speaker.set_output_coupling(10.0f);
	rig.run(200'000);
	const auto resting = rig.collector.samples();
	ASSERT_GE(resting.size(), 8000u);
	EXPECT_TRUE(std::all_of(resting.begin(), resting.end(), [](int16_t sample) { return sample == 0; }));

	rig.queue.enqueue([&source] { source.level = 4000; });
	rig.run(200'000);
	const auto stepped = rig.collector.samples();
	EXPECT_LT(*std::min_element(stepped.begin() + ptrdiff_t(resting.size()), stepped.end()), -7000);
}
