#include "components/SN76489/SN76489.hpp"
#include "SampleSourceForms.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using TI::SN76489;
using SNPersonality = SN76489::Personality;
using Queue = SN76489::Queue;

// Amplitude of each attenuation at the speaker's full range of 32767: 2 dB a step from a quarter of it.
constexpr int full_range_volumes[16] = {
    8192, 6507, 5169, 4106, 3261, 2590, 2058, 1634, 1298, 1031, 819, 651, 517, 411, 326, 0,
};

struct SNRig {
	explicit SNRig(SNPersonality personality = SNPersonality::SN76489, int additional_divider = 1)
	    : chip(std::make_unique<SN76489>(personality, queue, additional_divider)) {
		chip->set_sample_volume_range(32767);
	}
	// Closures still queued point at the chip: run them while it exists.
	~SNRig() { queue.stop(); }

	void write(std::initializer_list<uint8_t> bytes) {
		for(const auto byte : bytes)
			chip->write(byte);
	}

	std::vector<int16_t> samples(size_t count) {
		queue.lock_flush();
		std::vector<int16_t> result(count);
		chip->get_samples(count, result.data());
		return result;
	}

	// One sample at every `interval`th position, over `count` positions.
	std::vector<int16_t> every(size_t interval, size_t count) {
		queue.lock_flush();
		std::vector<int16_t> block(interval), result;
		for(size_t c = 0; c < count; c++) {
			chip->get_samples(interval, block.data());
			result.push_back(block.front());
		}
		return result;
	}

	Queue queue;
	std::unique_ptr<SN76489> chip;
};

// Lengths of the runs between changes of level, without the first run, which starts with the chip.
std::vector<size_t> run_lengths(const std::vector<int16_t> &samples) {
	std::vector<size_t> lengths;
	size_t start = 0;
	for(size_t c = 1; c < samples.size(); c++) {
		if(samples[c] != samples[c - 1]) {
			if(start) lengths.push_back(c - start);
			start = c;
		}
	}
	return lengths;
}

// Latch and data bytes that set tone channel `channel` to `period` at full volume.
void play_tone(SNRig &rig, int channel, int period) {
	rig.write({uint8_t(0x80 | (channel << 5) | (period & 0xf)), uint8_t(period >> 4), uint8_t(0x90 | (channel << 5))});
}

} // namespace

TEST(SN76489, TonePeriodsGiveTheDatasheetFrequencies) {
	// The datasheet gives a tone of clock / (32 × N): with the speaker at the clock divided by the
	// machine's divider, the level changes every 16 × N / divider samples. Period 0 acts as 1.
	for(const int divider : {1, 2, 4}) {
		for(const int period : {1, 2, 3, 0x10, 0xfe, 0x155, 0x3ff, 0}) {
			SCOPED_TRACE("divider " + std::to_string(divider) + " period " + std::to_string(period));
			SNRig rig(SNPersonality::SN76489, divider);
			play_tone(rig, 1, period);

			const size_t half = size_t(period ? period : 1) * 16 / size_t(divider);
			const auto samples = rig.samples(half * 6 + 20);
			EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), full_range_volumes[0]);
			EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), 0);
			const auto lengths = run_lengths(samples);
			ASSERT_GE(lengths.size(), 3u);
			for(const size_t length : lengths)
				EXPECT_EQ(length, half);
		}
	}
}

TEST(SN76489, NoiseShiftsAtTheDatasheetRates) {
	// Periodic noise lets one bit out of each pass through the register: high for one shift, then low
	// for 14 (15-bit register) or 15 (the Master System's 16 bits). The datasheet's rates are clock / 512,
	// / 1024, / 2048, or tone 2's own frequency, clock / (32 × N).
	struct Case {
		SNPersonality personality;
		int rate;
		size_t shift_interval;
		size_t register_length;
	};
	for(const auto &test : {
	        Case{SNPersonality::SN76489, 0, 512, 15},
	        Case{SNPersonality::SN76489, 1, 1024, 15},
	        Case{SNPersonality::SN76489, 2, 2048, 15},
	        Case{SNPersonality::SN76489, 3, 32 * 0x23, 15},
	        Case{SNPersonality::SMS, 0, 512, 16},
	        Case{SNPersonality::SMS, 3, 32 * 0x23, 16},
	    }) {
		SCOPED_TRACE(std::to_string(int(test.personality)) + " rate " + std::to_string(test.rate));
		SNRig rig(test.personality);
		// Tone 2 runs silently at period 0x23 throughout: only rate 3 may follow it.
		rig.write({0xc3, 0x02, 0xdf, uint8_t(0xe0 | test.rate), 0xf0});

		const auto samples = rig.samples(test.shift_interval * test.register_length * 3 + 100);
		const auto lengths = run_lengths(samples);
		ASSERT_GE(lengths.size(), 4u);
		const size_t low = test.shift_interval * (test.register_length - 1);
		EXPECT_NE(std::count(lengths.begin(), lengths.end(), test.shift_interval), 0);
		EXPECT_NE(std::count(lengths.begin(), lengths.end(), low), 0);
		for(const size_t length : lengths) {
			EXPECT_TRUE(length == test.shift_interval || length == low) << length;
		}
	}
}

TEST(SN76489, WhiteNoiseRunsThroughEachRegistersWholeSequence) {
	// The 15-bit register tapped at bits 0 and 1 repeats after 2^15 - 1 shifts; the Master System's
	// 16 bits tapped at 0 and 3 after 57337. A divider of 16 makes one generator step a sample, so a
	// shift at rate 0 is 32 samples.
	struct Case {
		SNPersonality personality;
		size_t sequence;
	};
	for(const auto &test : {Case{SNPersonality::SN76489, 32767}, Case{SNPersonality::SMS, 57337}}) {
		SCOPED_TRACE(int(test.personality));
		SNRig rig(test.personality, 16);
		rig.write({0xe4, 0xf0});
		const auto outputs = rig.every(32, test.sequence * 2);
		EXPECT_NE(std::count(outputs.begin(), outputs.end(), 0), 0);
		EXPECT_NE(std::count(outputs.begin(), outputs.end(), full_range_volumes[0]), 0);
		const auto repeats_after = [&](size_t length) {
			for(size_t c = 0; c < test.sequence; c++) {
				if(outputs[c] != outputs[c + length]) return false;
			}
			return true;
		};
		EXPECT_TRUE(repeats_after(test.sequence));
		for(size_t shorter = 1; shorter < test.sequence; shorter++) {
			if(test.sequence % shorter == 0) {
				EXPECT_FALSE(repeats_after(shorter)) << shorter;
			}
		}
	}
}

TEST(SN76489, DataBytesActOnTheLastLatchedRegister) {
	struct Case {
		std::initializer_list<uint8_t> bytes;
		size_t half_period;
	};
	// 0x80 then 0x01: period 0x010; 0x8f then 0x3f: 0x3ff; a second latch byte replaces only the low bits.
	for(const auto &test : {Case{{0x80, 0x01}, 0x010 * 16}, Case{{0x8f, 0x3f}, 0x3ff * 16},
	                        Case{{0x8f, 0x3f, 0x82}, 0x3f2 * 16}, Case{{0x80, 0x01, 0x02}, 0x020 * 16}}) {
		SNRig rig;
		rig.write(test.bytes);
		rig.write({0x90});
		const auto lengths = run_lengths(rig.samples(test.half_period * 4 + 16));
		ASSERT_GE(lengths.size(), 2u);
		EXPECT_EQ(lengths[0], test.half_period);
	}

	// After an attenuation latch a data byte sets that attenuation.
	SNRig rig;
	rig.write({0x80, 0x00, 0x9f});
	EXPECT_EQ(rig.samples(16), std::vector<int16_t>(16, 0));
	EXPECT_TRUE(rig.chip->is_zero_level());
	rig.write({0x07});
	const auto samples = rig.samples(64);
	EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), full_range_volumes[7]);
	EXPECT_FALSE(rig.chip->is_zero_level());

	// After a noise latch a data byte reprograms the noise, restarting its register: periodic noise
	// then sounds after the same 15 shifts as from power-on.
	SNRig noise;
	noise.write({0xf0, 0xe0});
	const auto first = noise.samples(512 * 20);
	noise.write({0x00});
	const auto second = noise.samples(512 * 20);
	const auto first_high = std::find(first.begin(), first.end(), full_range_volumes[0]) - first.begin();
	const auto second_high = std::find(second.begin(), second.end(), full_range_volumes[0]) - second.begin();
	EXPECT_EQ(first_high, 512 * 14);
	EXPECT_EQ(second_high, 512 * 14); // not 512 × 9, as the register left running would give
}

TEST(SN76489, AttenuationIsTwoDecibelsAStep) {
	SNRig rig;
	rig.write({0x80, 0x00}); // period 0: the level is 1 on every other step
	for(int attenuation = 0; attenuation < 16; attenuation++) {
		rig.write({uint8_t(0x90 | attenuation)});
		const auto samples = rig.samples(32);
		EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), full_range_volumes[attenuation]) << attenuation;
	}
	// Four channels at full volume would pass the top of the range by one; they stop at it.
	rig.write({0x90, 0xb0, 0xd0, 0xf0, 0xa0, 0x00, 0xc0, 0x00, 0xe4});
	const auto samples = rig.samples(512 * 64);
	EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 32767);
	EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), 0);
}

TEST(SN76489, StepsCarryAcrossCallsOfAnySizeAndEveryFormAgrees) {
	expect_every_form_agrees(
	    [] {
		    auto rig = std::make_unique<SNRig>(SNPersonality::SMS);
		    rig->write({0x83, 0x00, 0x92, 0xa5, 0x00, 0xb4, 0xc9, 0x01, 0xd0, 0xe7, 0xf3});
		    return rig;
	    },
	    20000);
}

TEST(SN76489, AStepSpansRequestsAtTheMachinesDivider) {
	// The BBC Micro's divider of 4 leaves four samples per step: requests of 2 and 6 give four samples
	// of the first step's level, then four of the next.
	SNRig rig(SNPersonality::SN76489, 4);
	rig.write({0x80, 0x00, 0x90});
	const auto first = rig.samples(2);
	const auto second = rig.samples(6);
	EXPECT_EQ(first, std::vector<int16_t>(2, full_range_volumes[0]));
	EXPECT_EQ(second, (std::vector<int16_t>{full_range_volumes[0], full_range_volumes[0], 0, 0, 0, 0}));
}

TEST(SN76489, SilentUntilAnAttenuationIsLowered) {
	SNRig rig;
	EXPECT_TRUE(rig.chip->is_zero_level());
	rig.write({0x80, 0x00, 0xe4});
	EXPECT_EQ(rig.samples(4096), std::vector<int16_t>(4096, 0));
	EXPECT_TRUE(rig.chip->is_zero_level());
}
