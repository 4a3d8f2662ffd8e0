// The SID: voice frequencies and waveforms, envelope timing against the datasheet's rates, the filter's
// cut-off, and the voice-3 registers read on the bus without waiting for the audio worker.

#include "components/SID/SID.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <vector>

namespace {

using MOS::SID::SID;
using Queue = Concurrency::AsyncTaskQueue<false, true, void>;

constexpr double SampleRate = 1'000'000.0;

struct SIDRig {
	Queue queue;
	SID sid{queue};

	SIDRig() { sid.set_sample_volume_range(32767); }
	~SIDRig() { queue.stop(); }

	// Samples from the audio side, in order with every write so far, as a speaker would take them.
	std::vector<int16_t> samples(size_t count) {
		std::vector<int16_t> result(count);
		queue.enqueue([this, &result, count] { sid.get_samples(count, result.data()); });
		queue.lock_flush();
		return result;
	}

	// Voice `v` at `frequency` (the 16-bit register), full envelope at once.
	void voice(int v, uint16_t frequency, uint8_t control) {
		sid.write(v * 7 + 0, uint8_t(frequency));
		sid.write(v * 7 + 1, uint8_t(frequency >> 8));
		sid.write(v * 7 + 5, 0x00); // fastest attack and decay
		sid.write(v * 7 + 6, 0xf0); // sustain at full
		sid.write(v * 7 + 4, control);
	}

	// Voice 2 with its envelope at full and its oscillator still at its starting phase, gate held.
	void voice2_at_full_envelope() {
		voice(2, 0, 0x01);
		sid.run_for(Cycles(3000));
	}

	// Register 27 or 28 after each of `count` samples, read on the bus.
	std::vector<int> bus_reads(int reg, size_t count, int64_t step = 1) {
		std::vector<int> result;
		for(size_t c = 0; c < count; c++) {
			sid.run_for(Cycles(step));
			result.push_back(sid.read(reg));
		}
		return result;
	}
};

// Amplitude of the component of `samples` at `frequency`.
double amplitude_at(const std::vector<int16_t> &samples, double frequency) {
	double mean = 0.0;
	for(const auto s : samples)
		mean += s;
	mean /= double(samples.size());
	double in_phase = 0.0, quadrature = 0.0;
	for(size_t c = 0; c < samples.size(); c++) {
		const double angle = 2.0 * std::numbers::pi * frequency * double(c) / SampleRate;
		in_phase += (samples[c] - mean) * std::cos(angle);
		quadrature += (samples[c] - mean) * std::sin(angle);
	}
	return 2.0 * std::hypot(in_phase, quadrature) / double(samples.size());
}

} // namespace

TEST(SID, VoiceFrequencyIsTheRegisterTimesClockOver2To24) {
	for(const uint16_t frequency : {0x0400, 0x1000, 0x2345, 0x8000, 0xffff}) {
		SCOPED_TRACE(frequency);
		SIDRig rig;
		rig.sid.write(24, 0x0f);
		rig.voice(0, frequency, 0x21); // sawtooth
		const size_t count = 200'000;
		const auto samples = rig.samples(2400 + count);

		// Each cycle of the sawtooth ends in a fall from its top to its foot: the only downward crossing of
		// its mean.
		double mean = 0.0;
		for(size_t c = 2400; c < samples.size(); c++)
			mean += samples[c];
		mean /= double(count);
		int falls = 0;
		for(size_t c = 2401; c < samples.size(); c++)
			falls += samples[c - 1] >= mean && samples[c] < mean;
		const double expected = double(frequency) * double(count) / 16777216.0;
		EXPECT_NEAR(falls, expected, 1.0);
	}
}

TEST(SID, Waveforms) {
	// Voice 2 at 0x1000 takes 4096 samples a cycle; register 27 shows the top eight bits of the waveform.
	struct Case {
		const char *name;
		uint8_t control;
		uint16_t pulse_width;
		int (*expected)(int sample);
	};
	const Case cases[] = {
	    {"sawtooth", 0x21, 0, [](int k) { return (k / 16) & 255; }},
	    {"triangle", 0x11, 0, [](int k) { return k < 2048 ? k / 8 : (4095 - 2 * (k - 2048)) / 16; }},
	    {"pulse, half", 0x41, 0x800, [](int k) { return k < 2048 ? 0 : 255; }},
	    {"pulse, quarter", 0x41, 0x400, [](int k) { return k < 1024 ? 0 : 255; }},
	    {"sawtooth and triangle", 0x31, 0,
	     [](int k) {
		     const int saw = (k & 4095) * 1, triangle = k < 2048 ? 2 * k : 4095 - 2 * (k - 2048);
		     return (saw & triangle) / 16;
	     }},
	    {"none: a constant level", 0x01, 0, [](int) { return 255; }},
	    {"test bit: held at the start", 0x29, 0, [](int) { return 128; }},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		SIDRig rig;
		rig.sid.write(14 + 2, uint8_t(test.pulse_width));
		rig.sid.write(14 + 3, uint8_t(test.pulse_width >> 8));
		rig.voice2_at_full_envelope();
		ASSERT_EQ(rig.sid.read(28), 255);

		rig.voice(2, 0x1000, test.control);
		const auto reads = rig.bus_reads(27, 4096);
		for(int k = 0; k < 4096; k++)
			ASSERT_EQ(reads[size_t(k)], test.expected((k + 1) & 4095)) << k;
	}
}

TEST(SID, NoiseStepsWhenBit27Rises) {
	SIDRig rig;
	rig.voice2_at_full_envelope();
	rig.voice(2, 0x1000, 0x81);
	// The register starts with a run of ones that takes a while to stir.
	rig.sid.run_for(Cycles(32 * 4096));
	const auto reads = rig.bus_reads(27, 8 * 4096);
	std::set<int> values(reads.begin(), reads.end());
	int changes = 0;
	for(size_t c = 1; c < reads.size(); c++)
		changes += reads[c] != reads[c - 1];

	// Sixteen rises of bit 27 a cycle of the oscillator; the register changes at most that often.
	EXPECT_LE(changes, 8 * 16);
	EXPECT_GE(changes, 8 * 16 * 3 / 4);
	EXPECT_GE(values.size(), 40u);
}

TEST(SID, EnvelopeTimesAreTheDatasheets) {
	// Attack to full, in milliseconds, by rate; decay and release from full to zero take three times as long.
	const double attack_ms[16] = {2, 8, 16, 24, 38, 56, 68, 80, 100, 250, 500, 800, 1000, 3000, 5000, 8000};
	for(int rate = 0; rate < 16; rate++) {
		SCOPED_TRACE(rate);
		SIDRig rig;
		const int64_t step = std::max(1, int(attack_ms[rate] * 2)); // half a microsecond in a thousand

		rig.sid.write(14 + 5, uint8_t(rate << 4));
		rig.sid.write(14 + 6, uint8_t(0xf0 | rate));
		rig.sid.write(14 + 4, 0x01);
		int64_t attack = 0;
		while(rig.sid.read(28) != 255) {
			rig.sid.run_for(Cycles(step));
			attack += step;
		}
		EXPECT_NEAR(double(attack) / 1000.0, attack_ms[rate], attack_ms[rate] * 0.03 + 0.5);

		rig.sid.write(14 + 4, 0x00);
		int64_t release = 0;
		while(rig.sid.read(28) != 0) {
			rig.sid.run_for(Cycles(step));
			release += step;
		}
		EXPECT_NEAR(double(release) / 1000.0, 3 * attack_ms[rate], 3 * attack_ms[rate] * 0.03 + 1.5);
	}
}

TEST(SID, EnvelopeSustainAndRetrigger) {
	SIDRig rig;
	rig.sid.write(14 + 5, 0x00);
	rig.sid.write(14 + 6, 0x80); // sustain 8 of 15
	rig.sid.write(14 + 4, 0x01);
	rig.bus_reads(28, 1, 20'000);
	EXPECT_EQ(rig.sid.read(28), 8 * 17);

	// Full sustain, then the gate dropped and raised at once: the next attack step wraps 255 to 0 and
	// the attack runs again.
	rig.sid.write(14 + 6, 0xf0);
	rig.sid.write(14 + 4, 0x00);
	rig.sid.write(14 + 4, 0x01);
	rig.sid.write(14 + 4, 0x00);
	rig.sid.write(14 + 4, 0x01);
	rig.bus_reads(28, 1, 20'000);
	rig.sid.write(14 + 4, 0x00);
	rig.sid.write(14 + 4, 0x01);
	ASSERT_EQ(rig.sid.read(28), 255);
	const auto reads = rig.bus_reads(28, 30);
	const auto zero = std::find(reads.begin(), reads.end(), 0);
	ASSERT_NE(zero, reads.end());
	EXPECT_TRUE(std::is_sorted(zero, reads.end()));
	EXPECT_TRUE(reads.back() == 2 || reads.back() == 3);
}

TEST(SID, FilterCutOffFollowsItsRegister) {
	// A sawtooth an eighth of the cut-off f = register x 5.8 + 30 Hz has harmonics at f / 4, f and 4f. A
	// low-pass there passes all of the first, 0.707 of the second and a sixteenth of the third.
	for(const int cutoff : {150, 600, 1200}) {
		SCOPED_TRACE("cut-off " + std::to_string(cutoff));
		const double corner = cutoff * 5.8 + 30.0;
		const auto frequency = uint16_t(std::lround(corner / 8.0 * 16777216.0 / SampleRate));
		const double fundamental = double(frequency) * SampleRate / 16777216.0;

		std::vector<int16_t> outputs[2];
		for(const bool filtered : {false, true}) {
			SIDRig rig;
			rig.sid.write(21, uint8_t(cutoff & 7));
			rig.sid.write(22, uint8_t(cutoff >> 3));
			rig.sid.write(23, filtered ? 0x01 : 0x00);
			rig.sid.write(24, 0x1f); // low-pass, full volume
			rig.voice(0, frequency, 0x21);
			rig.samples(50'000);
			outputs[filtered] = rig.samples(250'000);
		}
		const auto gain = [&](int harmonic) {
			return amplitude_at(outputs[1], fundamental * harmonic) / amplitude_at(outputs[0], fundamental * harmonic);
		};
		EXPECT_NEAR(gain(2), 1.0, 0.03);
		EXPECT_NEAR(gain(8), 0.707, 0.03);
		EXPECT_NEAR(gain(32), 1.0 / 16.0, 0.01);
	}
}

TEST(SID, MixerLevels) {
	// Silence at volume 0 is the mixer's DC level: -88732 / 3, scaled by the range, from the first sample on.
	SIDRig rig;
	const auto silent = rig.samples(5000);
	EXPECT_NEAR(silent.back(), (-29577 * 32767) >> 16, 1);
	EXPECT_EQ(silent.front(), silent.back()) << "the output filter starts settled";

	// Filter mode 0 mutes the voices routed to the filter; unrouted voices still sound.
	rig.sid.write(24, 0x0f);
	rig.sid.write(23, 0x01);
	rig.voice(0, 0x2000, 0x21);
	rig.voice(1, 0x0000, 0x00);
	const auto routed = rig.samples(20'000);
	EXPECT_EQ(*std::min_element(routed.begin() + 10'000, routed.end()),
	          *std::max_element(routed.begin() + 10'000, routed.end()));
	rig.sid.write(23, 0x00);
	const auto direct = rig.samples(20'000);
	EXPECT_GT(*std::max_element(direct.begin() + 10'000, direct.end()) -
	              *std::min_element(direct.begin() + 10'000, direct.end()),
	          5'000);
}

TEST(SID, OtherRegistersReadTheLastWrite) {
	SIDRig rig;
	rig.sid.write(0, 0x12);
	rig.sid.write(24, 0x34);
	for(const int reg : {0, 1, 4, 23, 24, 29, 30, 31})
		EXPECT_EQ(rig.sid.read(reg), 0x34) << reg;
	EXPECT_EQ(rig.sid.read(25), 0);
	EXPECT_EQ(rig.sid.read(26), 0);
}

TEST(SIDThreaded, BusReadsAgreeWithTheAudioSide) {
	// Random writes to the three voices, hard sync and test bits included, with random runs between; at each
	// step registers 27 and 28, answered on the bus, equal what the audio side has made of the same time.
	std::mt19937 random(6581);
	SIDRig rig;
	rig.sid.write(24, 0x0f);
	for(int step = 0; step < 1500; step++) {
		const int voice = int(random() % 3);
		const int reg = int(random() % 7);
		rig.sid.write(voice * 7 + reg, uint8_t(random()));

		// Now and then a run long enough for the bus side to catch up on its own.
		const auto samples = size_t(random() % 16 == 0 ? random() % 70'000 : random() % 300);
		rig.sid.run_for(Cycles(int64_t(samples)));
		rig.samples(samples);

		const auto &voices = rig.sid.audio_voices();
		ASSERT_EQ(rig.sid.read(28), voices[2].envelope) << step;
		ASSERT_EQ(rig.sid.read(27), voices[2].waveform() * voices[2].envelope / 4080) << step;
	}
}
