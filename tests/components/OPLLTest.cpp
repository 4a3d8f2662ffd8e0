#include "components/OPLL/OPLL.hpp"
#include "../outputs/speaker/Collector.hpp"
#include "SampleSourceForms.hpp"
#include "components/SN76489/SN76489.hpp"
#include "outputs/speaker/CompoundSource.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "outputs/speaker/Speaker.hpp"
#include "storage/RandomSource.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Yamaha::OPL::OPLL;
using Queue = OPLL::Queue;
using Slots = std::array<int16_t, 18>;

// A range of 4096 makes each slot value the voice's own amplitude, 4084 at its loudest.
constexpr int16_t opll_unit_range = 4096;
constexpr int loudest = 4084;

// Replaces the random source for as long as it lives.
struct FixedRandom {
	explicit FixedRandom(Storage::RandomSource::RandFunction function) { Storage::RandomSource::set_rand(function); }
	~FixedRandom() { Storage::RandomSource::set_rand(nullptr); }
};

uint32_t lcg_state = 1;
int lcg() {
	lcg_state = lcg_state * 1103515245u + 12345u;
	return int(lcg_state & 0x7fffffff);
}

struct OPLLRig {
	explicit OPLLRig(int divider = 1, bool alternative = false)
	    : chip(std::make_unique<OPLL>(queue, divider, alternative)) {
		chip->set_sample_volume_range(opll_unit_range);
	}
	~OPLLRig() { queue.stop(); }

	void write(std::initializer_list<std::pair<uint8_t, uint8_t>> writes) {
		for(const auto &[address, value] : writes)
			chip->write_register(address, value);
	}

	// The slots of each of the next `count` updates, read from the samples as the speaker gets them.
	std::vector<Slots> updates(size_t count) {
		queue.lock_flush();
		std::vector<int16_t> samples(count * 72);
		chip->get_samples(samples.size(), samples.data());
		std::vector<Slots> result(count);
		for(size_t update = 0; update < count; update++) {
			for(size_t slot = 0; slot < 18; slot++) {
				for(size_t sample = 0; sample < 4; sample++) {
					EXPECT_EQ(samples[update * 72 + slot * 4 + sample], samples[update * 72 + slot * 4])
					    << "a slot's value is held for its four samples";
				}
				result[update][slot] = samples[update * 72 + slot * 4];
			}
		}
		return result;
	}

	// One slot of each of the next `count` updates.
	std::vector<int> slot(size_t index, size_t count) {
		std::vector<int> result;
		for(const auto &slots : updates(count))
			result.push_back(slots[index]);
		return result;
	}

	Queue queue;
	std::unique_ptr<OPLL> chip;
};

// A user instrument whose modulator never sounds (attack rate 0, total level 63), so channel 0 plays
// its carrier's plain sine: multiplier field `multiplier`, sustained envelope.
void plain_sine(OPLLRig &rig, int multiplier, uint8_t carrier_rates, uint8_t carrier_levels) {
	rig.write({{0x00, 0x00},
	           {0x01, uint8_t(0x20 | multiplier)},
	           {0x02, 0x3f},
	           {0x03, 0x00},
	           {0x04, 0x00},
	           {0x05, carrier_rates},
	           {0x06, 0x00},
	           {0x07, carrier_levels},
	           {0x30, 0x00}});
}

// Key on channel 0 at F-number `period` and `block`.
void key_on(OPLLRig &rig, int period, int block, uint8_t channel = 0) {
	rig.write({{uint8_t(0x10 + channel), uint8_t(period)},
	           {uint8_t(0x20 + channel), uint8_t(0x10 | (block << 1) | (period >> 8))}});
}

// The amplitude of an attenuation of 256 units a halving, through the datasheet's exponential table.
int amplitude_of(int attenuation) {
	const int entry = 2 * int(std::lround(std::exp2(double(255 - (attenuation & 255)) / 256.0) * 1024.0));
	return entry >> (attenuation >> 8);
}

int count_sign_changes(const std::vector<int> &values) {
	int changes = 0, last = 0;
	for(const int value : values) {
		if(!value) continue;
		if(last && (value > 0) != (last > 0)) ++changes;
		last = value;
	}
	return changes;
}

// The datasheet's instrument tables, bytes 0 to 7 as registers 0x00 to 0x07 take them.
constexpr uint8_t standard_instruments[15][8] = {
    {0x71, 0x61, 0x1e, 0x17, 0xd0, 0x78, 0x00, 0x17}, {0x13, 0x41, 0x1a, 0x0d, 0xd8, 0xf7, 0x23, 0x13},
    {0x13, 0x01, 0x99, 0x00, 0xf2, 0xc4, 0x11, 0x23}, {0x31, 0x61, 0x0e, 0x07, 0xa8, 0x64, 0x70, 0x27},
    {0x32, 0x21, 0x1e, 0x06, 0xe0, 0x76, 0x00, 0x28}, {0x31, 0x22, 0x16, 0x05, 0xe0, 0x71, 0x00, 0x18},
    {0x21, 0x61, 0x1d, 0x07, 0x82, 0x81, 0x10, 0x07}, {0x23, 0x21, 0x2d, 0x14, 0xa2, 0x72, 0x00, 0x07},
    {0x61, 0x61, 0x1b, 0x06, 0x64, 0x65, 0x10, 0x17}, {0x41, 0x61, 0x0b, 0x18, 0x85, 0xf7, 0x71, 0x07},
    {0x13, 0x01, 0x83, 0x11, 0xfa, 0xe4, 0x10, 0x04}, {0x17, 0xc1, 0x24, 0x07, 0xf8, 0xf8, 0x22, 0x12},
    {0x61, 0x50, 0x0c, 0x05, 0xc2, 0xf5, 0x20, 0x42}, {0x01, 0x01, 0x55, 0x03, 0xc9, 0x95, 0x03, 0x02},
    {0x61, 0x41, 0x89, 0x03, 0xf1, 0xe4, 0x40, 0x13},
};
constexpr uint8_t alternative_instruments[15][8] = {
    {0x03, 0x21, 0x05, 0x06, 0xe8, 0x81, 0x42, 0x27}, {0x13, 0x41, 0x14, 0x0d, 0xd8, 0xf6, 0x23, 0x12},
    {0x11, 0x11, 0x08, 0x08, 0xfa, 0xb2, 0x20, 0x12}, {0x31, 0x61, 0x0c, 0x07, 0xa8, 0x64, 0x61, 0x27},
    {0x32, 0x21, 0x1e, 0x06, 0xe1, 0x76, 0x01, 0x28}, {0x02, 0x01, 0x06, 0x00, 0xa3, 0xe2, 0xf4, 0xf4},
    {0x21, 0x61, 0x1d, 0x07, 0x82, 0x81, 0x11, 0x07}, {0x23, 0x21, 0x22, 0x17, 0xa2, 0x72, 0x01, 0x17},
    {0x35, 0x11, 0x25, 0x00, 0x40, 0x73, 0x72, 0x01}, {0xb5, 0x01, 0x0f, 0x0f, 0xa8, 0xa5, 0x51, 0x02},
    {0x17, 0xc1, 0x24, 0x07, 0xf8, 0xf8, 0x22, 0x12}, {0x71, 0x23, 0x11, 0x06, 0x65, 0x74, 0x18, 0x16},
    {0x01, 0x02, 0xd3, 0x05, 0xc9, 0x95, 0x03, 0x02}, {0x61, 0x63, 0x0c, 0x00, 0x94, 0xc0, 0x33, 0xf6},
    {0x21, 0x72, 0x0d, 0x00, 0xc1, 0xd5, 0x56, 0x06},
};

} // namespace

TEST(OPLL, BuiltInInstrumentsPlayAsTheirPatchBytesDoAsTheUserInstrument) {
	for(const bool alternative : {false, true}) {
		const auto &table = alternative ? alternative_instruments : standard_instruments;
		for(int instrument = 1; instrument < 16; instrument++) {
			SCOPED_TRACE(std::to_string(alternative) + " instrument " + std::to_string(instrument));
			OPLLRig built_in(1, alternative), user(1, alternative);
			built_in.write({{0x30, uint8_t(instrument << 4)}});
			for(uint8_t byte = 0; byte < 8; byte++)
				user.write({{byte, table[instrument - 1][byte]}});

			std::vector<int> outputs[2];
			for(OPLLRig *rig : {&built_in, &user}) {
				// A note long enough for vibrato and tremolo to move, its release, and the next note.
				auto &output = outputs[rig == &user];
				key_on(*rig, 0x1c5, 4);
				output = rig->slot(3, 20000);
				rig->write({{0x20, 0x09}});
				const auto release = rig->slot(3, 5000);
				key_on(*rig, 0x0ab, 6);
				const auto next = rig->slot(3, 5000);
				output.insert(output.end(), release.begin(), release.end());
				output.insert(output.end(), next.begin(), next.end());
			}
			EXPECT_NE(std::count(outputs[0].begin(), outputs[0].end(), 0), int(outputs[0].size()));
			ASSERT_EQ(outputs[0], outputs[1]);
		}
	}
}

TEST(OPLL, PitchFollowsFNumberBlockAndMultiplier) {
	// The datasheet's pitch: F-number × multiplier × 2^block × (clock / 72) / 2^19, so a note
	// completes F × multiplier × 2^block / 2^19 cycles per update.
	struct Case {
		int period, block, multiplier_field;
		double multiplier;
	};
	for(const auto &test : {Case{0x100, 1, 8, 8.0}, Case{0x1c5, 4, 1, 1.0}, Case{0x0ab, 7, 0, 0.5},
	                        Case{0x155, 3, 10, 10.0}, Case{0x1ff, 0, 15, 15.0}, Case{0x080, 2, 11, 10.0}}) {
		SCOPED_TRACE(std::to_string(test.period) + " block " + std::to_string(test.block) + " multiplier " +
		             std::to_string(test.multiplier_field));
		OPLLRig rig;
		plain_sine(rig, test.multiplier_field, 0xf0, 0x00);
		key_on(rig, test.period, test.block);
		constexpr int updates = 40000;
		const auto output = rig.slot(3, updates);
		const double cycles = test.period * test.multiplier * double(1 << test.block) / double(1 << 19) * updates;
		EXPECT_NEAR(count_sign_changes(output) / 2.0, cycles, 1.0);
		EXPECT_EQ(*std::max_element(output.begin(), output.end()), loudest);
	}
}

TEST(OPLL, ChannelsFillTheirOwnSlotsAtTheirVolumes) {
	// Each melodic channel has one slot; the volume attenuates 3 dB a step, so two steps halve it.
	OPLLRig rig;
	plain_sine(rig, 8, 0xf0, 0x00);
	const std::array<size_t, 9> slots = {3, 4, 5, 9, 10, 11, 15, 16, 17};
	for(uint8_t channel = 0; channel < 9; channel++) {
		rig.write({{uint8_t(0x30 + channel), uint8_t(channel % 4 * 2)}});
		key_on(rig, 0x100, 1, channel);
	}
	const auto updates = rig.updates(256);
	for(size_t slot = 0; slot < 18; slot++) {
		int peak = 0;
		for(const auto &update : updates)
			peak = std::max(peak, int(update[slot]));
		const auto channel = std::find(slots.begin(), slots.end(), slot);
		const int expected = channel == slots.end() ? 0 : loudest >> ((channel - slots.begin()) % 4);
		EXPECT_EQ(peak, expected) << "slot " << slot;
	}
}

TEST(OPLL, EnvelopeTimesFollowTheirRates) {
	// With an F-number of 0x100 in block 1 and a multiplier of 8 the carrier's wave index moves on by
	// 8 an update, reaching its peak exactly every 128 updates; without key rate scaling the rate is the
	// 4-bit rate × 4, and a rate r steps every 2^(13 - r / 4) updates, by one on every other step.
	// Attack takes an eighth of the attenuation plus one each step: 35 steps from silence. Decay adds
	// one level (8 units) each step until the sustain level (16 units, 3 dB, a step of its own field).
	// Release to silence (attenuation 384, the exponential's twelve halvings) takes 48 steps.
	enum class Measure { Attack, Decay, Release };
	struct Case {
		Measure measure;
		int rate, sustain;
		int steps;
	};
	for(const auto &test :
	    {Case{Measure::Attack, 4, 0, 35}, Case{Measure::Attack, 6, 0, 35}, Case{Measure::Attack, 8, 0, 35},
	     Case{Measure::Decay, 4, 4, 8}, Case{Measure::Decay, 6, 15, 30}, Case{Measure::Decay, 9, 10, 20},
	     Case{Measure::Release, 7, 0, 48}}) {
		SCOPED_TRACE(std::to_string(int(test.measure)) + " rate " + std::to_string(test.rate));
		OPLLRig rig;
		switch(test.measure) {
		case Measure::Attack:
			plain_sine(rig, 8, uint8_t(test.rate << 4), 0x00);
			break;
		case Measure::Decay:
			plain_sine(rig, 8, uint8_t(0xf0 | test.rate), uint8_t(test.sustain << 4));
			break;
		case Measure::Release:
			plain_sine(rig, 8, 0xf0, uint8_t(test.rate));
			break;
		}
		key_on(rig, 0x100, 1);
		if(test.measure == Measure::Release) {
			rig.slot(3, 1024);
			rig.write({{0x20, 0x03}}); // key off, keeping F-number bit 8 and block 1
		}

		const int step = 1 << (13 - test.rate);
		const int expected = test.steps * 2 * step;
		const auto output = rig.slot(3, size_t(expected + 4 * step + 1024));

		// The peaks come every 128 updates from the 32nd; find the first that shows the target reached.
		const int sustained = amplitude_of(test.sustain * 16 * 8);
		int reached = -1;
		for(size_t update = 31; update < output.size() && reached < 0; update += 128) {
			const int peak = output[update];
			switch(test.measure) {
			case Measure::Attack:
				reached = peak == loudest ? int(update) : -1;
				break;
			case Measure::Decay:
				reached = peak <= sustained ? int(update) : -1;
				break;
			case Measure::Release:
				reached = peak == 0 ? int(update) : -1;
				break;
			}
		}
		EXPECT_NEAR(reached, expected, 2 * step + 128);
		if(test.measure == Measure::Decay) {
			EXPECT_EQ(output[size_t(reached)], sustained);
			EXPECT_EQ(output[size_t(reached) + 128], sustained);
		}
	}
}

TEST(OPLL, TremoloIsFourPointEightDecibelsDeep) {
	// The plain sine with tremolo on its carrier, sustained at full level: over one tremolo cycle
	// (13440 updates) its peaks, one every 128 updates, range from the loudest down to 26 envelope
	// units (4.875 dB) below it.
	OPLLRig rig;
	plain_sine(rig, 8, 0xf0, 0x00);
	rig.write({{0x01, 0xa8}});
	key_on(rig, 0x100, 1);
	const auto output = rig.slot(3, 15000);
	int highest = 0, lowest = loudest;
	for(size_t update = 31 + 128 * 4; update < output.size(); update += 128) {
		highest = std::max(highest, output[update]);
		lowest = std::min(lowest, output[update]);
	}
	EXPECT_EQ(highest, loudest);
	EXPECT_EQ(lowest, amplitude_of(26 * 8));
}

TEST(OPLL, KeyOnWhileSoundingDampsToSilenceThenRestartsFromPhaseZero) {
	// Release rate 0 leaves a released note sounding at full volume.
	OPLLRig fresh, again;
	for(OPLLRig *rig : {&fresh, &again})
		plain_sine(*rig, 8, 0xf0, 0x00);
	key_on(again, 0x100, 1);
	again.slot(3, 1000);
	again.write({{0x20, 0x03}});
	const auto released = again.slot(3, 1000);
	EXPECT_EQ(*std::max_element(released.begin(), released.end()), loudest);

	// A second key-on without a key-off between changes nothing.
	key_on(fresh, 0x100, 1);
	key_on(fresh, 0x100, 1);
	const auto reference = fresh.slot(3, 2000);

	key_on(again, 0x100, 1);
	const auto restarted = again.slot(3, 2400);
	// The damp takes 64 steps of 8 units, one every four updates; the note is silent towards its end.
	const auto silent = std::search_n(restarted.begin(), restarted.end(), 32, 0);
	ASSERT_NE(silent, restarted.end());
	EXPECT_LT(silent - restarted.begin(), 256);
	const auto resumed = std::find_if(silent, restarted.end(), [](int value) { return value != 0; });
	ASSERT_NE(resumed, restarted.end());
	// From there it plays as a note keyed on from silence: both operators back at phase 0.
	const auto fresh_start = std::find_if(reference.begin(), reference.end(), [](int value) { return value != 0; });
	EXPECT_TRUE(std::equal(resumed, resumed + 1500, fresh_start));
}

TEST(OPLL, RewritingTheUserInstrumentRetunesASoundingNote) {
	OPLLRig rig;
	plain_sine(rig, 1, 0xf0, 0x00);
	key_on(rig, 0x100, 4);
	const auto before = rig.slot(3, 8192);
	rig.write({{0x01, 0x22}}); // multiplier 1 to 2
	const auto after = rig.slot(3, 8192);
	EXPECT_NEAR(count_sign_changes(after), 2 * count_sign_changes(before), 2);
}

TEST(OPLL, AddressesOutsideTheRegisterMapChangeNothing) {
	OPLLRig plain, written;
	for(OPLLRig *rig : {&plain, &written}) {
		plain_sine(*rig, 4, 0xf4, 0x42);
		key_on(*rig, 0x123, 3);
		rig->write({{0x31, 0x53}});
		key_on(*rig, 0x0f7, 5, 1);
	}
	for(const uint8_t address : {0x08, 0x0d, 0x0f, 0x19, 0x1f, 0x29, 0x2f, 0x39, 0x3f, 0x40, 0x80, 0xff}) {
		written.write({{address, 0xff}});
	}
	EXPECT_EQ(plain.updates(3000), written.updates(3000));
}

TEST(OPLL, TomTomSoundsAtChannelEightsPitchInItsTwoSlots) {
	// The tom-tom plays operator 17, channel 8's modulator, whose rhythm patch multiplies by 5: F-number
	// 0x190 in block 5 makes about 122 cycles in 1000 updates.
	OPLLRig rig;
	rig.write({{0x0e, 0x20}, {0x18, 0x90}, {0x28, 0x0b}, {0x38, 0x00}, {0x0e, 0x24}});
	const auto updates = rig.updates(1000);
	std::vector<int> tom_tom;
	for(const auto &slots : updates) {
		EXPECT_EQ(slots[1], slots[14]);
		for(const size_t silent : {0, 2, 6, 7, 8, 12, 13, 15, 16, 17})
			EXPECT_EQ(slots[silent], 0) << silent;
		tom_tom.push_back(slots[1]);
	}
	const double cycles = 0x190 * 5.0 * 32.0 / double(1 << 19) * double(tom_tom.size());
	EXPECT_NEAR(count_sign_changes(tom_tom) / 2.0, cycles, 1.0);
	EXPECT_EQ(*std::max_element(tom_tom.begin(), tom_tom.end()), loudest);
}

TEST(OPLL, RhythmVoicesEachFillTwoSlots) {
	FixedRandom random(lcg);
	lcg_state = 1;
	OPLLRig rig;
	rig.write({{0x0e, 0x20},
	           {0x16, 0x20},
	           {0x26, 0x05},
	           {0x17, 0x50},
	           {0x27, 0x05},
	           {0x18, 0xc0},
	           {0x28, 0x05},
	           {0x36, 0x00},
	           {0x37, 0x00},
	           {0x38, 0x00},
	           {0x0e, 0x3f}});
	// Channels 0 to 5 keep their own slots meanwhile.
	plain_sine(rig, 8, 0xf0, 0x00);
	key_on(rig, 0x100, 1);
	const auto updates = rig.updates(400);
	const std::pair<size_t, size_t> pairs[] = {{0, 13}, {1, 14}, {2, 15}, {6, 16}, {7, 17}};
	for(const auto &[first, second] : pairs) {
		bool heard = false;
		for(const auto &slots : updates) {
			ASSERT_EQ(slots[first], slots[second]) << first;
			heard |= slots[first] != 0;
		}
		EXPECT_TRUE(heard) << first;
	}
	int peak = 0;
	for(const auto &slots : updates) {
		EXPECT_EQ(slots[8], 0);
		EXPECT_EQ(slots[12], 0);
		peak = std::max(peak, int(slots[3]));
	}
	EXPECT_EQ(peak, loudest);
}

TEST(OPLL, RhythmNoiseIsSeededFromTheRandomSource) {
	const auto snare_and_hi_hat = [] {
		OPLLRig rig;
		rig.write({{0x0e, 0x20}, {0x17, 0x50}, {0x27, 0x05}, {0x37, 0x00}, {0x0e, 0x29}});
		std::vector<int> result;
		for(const auto &slots : rig.updates(300)) {
			result.push_back(slots[0]);
			result.push_back(slots[6]);
		}
		return result;
	};

	FixedRandom random(lcg);
	lcg_state = 1;
	const auto first = snare_and_hi_hat();
	lcg_state = 1;
	EXPECT_EQ(snare_and_hi_hat(), first);
	lcg_state = 2;
	EXPECT_NE(snare_and_hi_hat(), first);

	// A source that only ever gives zero still leaves the noise running.
	Storage::RandomSource::set_rand([] { return 0; });
	const auto zeros = snare_and_hi_hat();
	EXPECT_NE(std::count(zeros.begin(), zeros.end(), 0), int(zeros.size()));
}

TEST(OPLL, SlotsHoldForFourSamplesOverTheDivider) {
	// At a divider of 2 an update spans 36 samples, each slot 2: every other sample of the divider-1
	// stream.
	const auto program = [](OPLLRig &rig) {
		plain_sine(rig, 3, 0xf2, 0x33);
		key_on(rig, 0x1a0, 4);
		rig.write({{0x0e, 0x30}});
		rig.queue.lock_flush();
	};
	FixedRandom random(lcg);
	lcg_state = 7;
	OPLLRig single(1);
	lcg_state = 7;
	OPLLRig halved(2);
	program(single);
	program(halved);
	std::vector<int16_t> full(72 * 500), half(36 * 500);
	single.chip->get_samples(full.size(), full.data());
	halved.chip->get_samples(half.size(), half.data());
	for(size_t c = 0; c < half.size(); c++)
		ASSERT_EQ(half[c], full[c * 2]) << c;
}

TEST(OPLL, StepsCarryAcrossCallsOfAnySizeAndEveryFormAgrees) {
	FixedRandom random(lcg);
	expect_every_form_agrees(
	    [] {
		    lcg_state = 3;
		    auto rig = std::make_unique<OPLLRig>();
		    rig->chip->set_sample_volume_range(32767);
		    rig->write({{0x30, 0x30}, {0x10, 0x80}, {0x20, 0x19}, {0x0e, 0x21}, {0x37, 0x44}});
		    return rig;
	    },
	    72 * 300);

	// With no target, samples are skipped.
	lcg_state = 3;
	OPLLRig rig, reference;
	for(OPLLRig *each : {&rig, &reference}) {
		each->write({{0x30, 0x30}, {0x10, 0x80}, {0x20, 0x19}});
		each->queue.lock_flush();
	}
	rig.chip->get_samples(1000, nullptr);
	std::vector<int16_t> tail(2000), expected(3000);
	rig.chip->get_samples(tail.size(), tail.data());
	reference.chip->get_samples(expected.size(), expected.data());
	EXPECT_TRUE(std::equal(tail.begin(), tail.end(), expected.begin() + 1000));
}

TEST(OPLLThreaded, MixedWithAnSN76489AsTheMasterSystemBuildsIt) {
	// The Master System's sound: the PSG and the FM unit in one mix at the 3.58 MHz clock, filtered down
	// to 48 kHz while the emulation thread writes registers and changes the volume.
	Collector sink;

	constexpr int clock = 3579545;
	Queue queue;
	TI::SN76489 psg(TI::SN76489::Personality::SMS, queue, 1);
	OPLL fm(queue);
	{
		Outputs::Speaker::CompoundSource<TI::SN76489, OPLL> mixer(psg, fm);
		mixer.set_relative_volumes({0.5, 0.5});
		Outputs::Speaker::PullLowpass<Outputs::Speaker::CompoundSource<TI::SN76489, OPLL>> speaker(mixer);
		speaker.set_input_rate(float(clock));
		speaker.set_output_rate(48000.0f, 512, false);
		speaker.set_delegate(&sink);

		// A quiet FM note throughout; the PSG's tone comes and goes at changing volumes.
		for(const auto &[address, value] : {std::pair<uint8_t, uint8_t>{0x30, 0x1c}, {0x10, 0x80}, {0x20, 0x1b}}) {
			fm.write_register(address, value);
		}
		for(int slice = 0; slice < 100; slice++) {
			psg.write(uint8_t(0x90 | (slice & 7)));
			speaker.set_output_volume(float(slice % 10) / 9.0f);
			speaker.run_for(queue, Cycles(clock / 200));
			queue.perform();
		}

		// Then the PSG alone: 254 gives clock / (32 × 254), 440.4 Hz.
		fm.write_register(0x20, 0x0b);
		speaker.set_output_volume(1.0f);
		psg.write(0x8e);
		psg.write(0x0f);
		psg.write(0x90);
		speaker.run_for(queue, Cycles(clock));
		queue.lock_flush();
		queue.stop();
	}

	const auto samples = sink.samples();
	ASSERT_GE(samples.size(), 70000u); // 1.5 s, less what waits for a full buffer
	// The last half second: the FM note has long since faded; count the tone's rises through its mean.
	const std::vector<int16_t> tail(samples.end() - 24000, samples.end());
	double mean = 0.0;
	for(const auto sample : tail)
		mean += sample;
	mean /= double(tail.size());
	int rises = 0;
	for(size_t c = 1; c < tail.size(); c++)
		rises += tail[c - 1] < mean && tail[c] >= mean;
	EXPECT_NEAR(rises, 220, 2);
	EXPECT_GT(*std::max_element(tail.begin(), tail.end()) - mean, 1000);
}

TEST(OPLL, RhythmKeysAndVolumesLeaveTheRhythmPatchesInPlace) {
	FixedRandom random(lcg);
	const auto snare_drum = [](std::initializer_list<std::pair<uint8_t, uint8_t>> writes) {
		lcg_state = 5;
		OPLLRig rig;
		rig.write({{0x0e, 0x20}, {0x17, 0x50}, {0x27, 0x05}, {0x37, 0x00}, {0x0e, 0x38}});
		rig.slot(6, 20);
		rig.write(writes);
		return rig.slot(6, 600);
	};
	const auto reference = snare_drum({});
	EXPECT_NE(std::count(reference.begin(), reference.end(), 0), int(reference.size()));

	// Keying the bass drum again while it is keyed changes nothing; nor does an instrument nibble on
	// channel 7, which is now the hi-hat's volume and loads no instrument.
	EXPECT_EQ(snare_drum({{0x0e, 0x38}}), reference);
	EXPECT_EQ(snare_drum({{0x37, 0x30}}), reference);
	// Its low nibble is the snare drum's volume.
	const auto quieter = snare_drum({{0x37, 0x02}});
	for(size_t c = 0; c < reference.size(); c++)
		EXPECT_EQ(quieter[c], reference[c] / 2) << c;
}

namespace {

// A piece for all nine channels and then the drums, each register write at a sample of its own: a user
// instrument with feedback and the built-in ones, a change of instrument, pitch and feedback mid-note, a
// key-on while sounding; every channel keyed off and released to silence with feedback left on the user
// instrument; then a user instrument without feedback whose carrier dies away while its modulator holds
// at full level, played on two channels, keyed off and on again, and three channels keyed on from
// silence, channel 8 with a built-in instrument; rhythm mode
// begun mid-update with only channel 8 sounding, which silences it; the drums, some keyed off mid-note
// and a volume changed, released to silence and keyed again; then back to melodic mode, where channel 8,
// still keyed, sounds again.
struct Write {
	int update, offset; // the sample at which it lands: update × the samples an update spans + offset
	uint8_t address, value;
};
std::vector<Write> whole_chip_piece() {
	std::vector<Write> piece;
	const auto at = [&](int update, int offset, std::initializer_list<std::pair<uint8_t, uint8_t>> writes) {
		for(const auto &[address, value] : writes)
			piece.push_back({update, offset, address, value});
	};
	at(0, 0,
	   {{0x00, 0x61},
	    {0x01, 0xa1},
	    {0x02, 0x1e},
	    {0x03, 0x17},
	    {0x04, 0xf4},
	    {0x05, 0xf6},
	    {0x06, 0x2f},
	    {0x07, 0x3f}});
	const uint8_t instruments[9] = {0x01, 0x12, 0x33, 0x54, 0x85, 0xa2, 0xc1, 0xe3, 0xf0};
	const uint8_t periods[9] = {0x6b, 0xc5, 0x22, 0xe1, 0x90, 0x45, 0xff, 0x78, 0xaa};
	for(uint8_t channel = 0; channel < 9; channel++) {
		at(0, channel,
		   {{uint8_t(0x30 + channel), instruments[channel]},
		    {uint8_t(0x10 + channel), periods[channel]},
		    {uint8_t(0x20 + channel), uint8_t(0x11 | ((channel % 4 + 3) << 1) | (channel & 1 ? 0x20 : 0))}});
	}
	at(1500, 7, {{0x34, 0x65}, {0x12, 0x80}, {0x03, 0x15}});
	at(2600, 30, {{0x21, 0x1b}});
	for(uint8_t channel = 0; channel < 9; channel++)
		at(3500, 11, {{uint8_t(0x20 + channel), 0x08}, {uint8_t(0x30 + channel), 0x02}});
	at(4500, 0,
	   {{0x00, 0x61},
	    {0x01, 0x41},
	    {0x02, 0x00},
	    {0x03, 0x10},
	    {0x04, 0xf0},
	    {0x05, 0xff},
	    {0x06, 0x0f},
	    {0x07, 0xff}});
	at(5000, 7, {{0x22, 0x1b}, {0x26, 0x1d}});
	at(6500, 21, {{0x22, 0x0b}, {0x22, 0x1b}, {0x26, 0x0d}});
	at(7000, 2, {{0x26, 0x1d}});
	at(8000, 3, {{0x20, 0x19}, {0x24, 0x1b}, {0x38, 0x12}, {0x28, 0x1d}});
	at(8500, 5, {{0x20, 0x09}, {0x24, 0x0b}});
	at(8800, 13, {{0x0e, 0x20}});
	at(9000, 20,
	   {{0x0e, 0x20},
	    {0x16, 0x20},
	    {0x26, 0x05},
	    {0x17, 0x50},
	    {0x27, 0x05},
	    {0x18, 0xc0},
	    {0x28, 0x05},
	    {0x36, 0x01},
	    {0x37, 0x22},
	    {0x38, 0x30},
	    {0x0e, 0x3d}});
	at(10500, 1, {{0x0e, 0x38}, {0x37, 0x21}});
	at(11000, 0, {{0x0e, 0x20}, {0x20, 0x09}, {0x24, 0x0b}});
	at(19000, 9, {{0x0e, 0x3d}});
	at(21000, 0, {{0x0e, 0x00}});
	return piece;
}
constexpr int piece_updates = 22000;

// The piece's samples, read in runs of `length` samples (cut short where a write lands); with
// `silences`, the first sample of each stretch in which the chip said it was silent, having checked
// that it stayed so until its next register write.
std::vector<int16_t> play(int divider, size_t length, std::vector<size_t> *silences = nullptr) {
	lcg_state = 11;
	OPLLRig rig(divider);
	rig.chip->set_sample_volume_range(32767);
	const size_t update_length = size_t(72 / divider);
	const auto piece = whole_chip_piece();
	std::vector<int16_t> samples(update_length * piece_updates);
	auto write = piece.begin();
	bool silent = false;
	for(size_t position = 0; position < samples.size();) {
		if(write != piece.end() && size_t(write->update) * update_length + size_t(write->offset) == position) {
			while(write != piece.end() && size_t(write->update) * update_length + size_t(write->offset) == position) {
				rig.chip->write_register(write->address, write->value);
				++write;
			}
			rig.queue.lock_flush();
			silent = false;
		}
		const size_t next_write =
		    write == piece.end() ? samples.size() : size_t(write->update) * update_length + size_t(write->offset);
		const size_t run = std::min({length, next_write - position, samples.size() - position});
		int16_t level = 1;
		if(silences && !silent && rig.chip->constant_level(level)) {
			EXPECT_EQ(level, 0);
			silences->push_back(position);
			silent = true;
		}
		rig.chip->get_samples(run, &samples[position]);
		if(silent) {
			EXPECT_TRUE(
			    std::all_of(&samples[position], &samples[position + run], [](int16_t sample) { return !sample; }))
			    << "silence claimed at sample " << silences->back() << " broken by sample " << position;
		}
		position += run;
	}
	return samples;
}

} // namespace

TEST(OPLL, RunsOfAnyLengthMakeWhatSingleSamplesMake) {
	FixedRandom random(lcg);
	// The streams the chip made before it let silent voices lie, at the Master System's divider and the
	// MSX's; and, at a quarter of the clock, the one it made before its slots were expanded eight at a
	// time, one sample a slot.
	const std::pair<int, uint64_t> dividers[] = {
	    {1, 0x4988fcdce44d4631}, {2, 0xb029cbcf3b7a46b3}, {4, 0x8ac5ba441a154e84}};
	for(const auto &[divider, digest] : dividers) {
		SCOPED_TRACE("divider " + std::to_string(divider));
		std::vector<size_t> silences;
		const auto reference = play(divider, 1, &silences);
		uint64_t hash = 0xcbf29ce484222325ull;
		for(const int16_t sample : reference)
			hash = (hash ^ uint16_t(sample)) * 0x100000001b3ull;
		EXPECT_EQ(hash, digest) << std::hex << hash;

		// Silence, claimed only where the chip stays silent until its next register write, is claimed in
		// each of the three quiet stretches: with feedback, without it, and in rhythm mode.
		const size_t update_length = size_t(72 / divider);
		for(const auto &[from, to] : {std::pair{3500, 4500}, std::pair{4500, 8000}, std::pair{11000, 19000}}) {
			const size_t first = size_t(from) * update_length, end = size_t(to) * update_length;
			EXPECT_TRUE(std::any_of(silences.begin(), silences.end(),
			                        [first, end](size_t sample) { return sample >= first && sample < end; }))
			    << "no silence between updates " << from << " and " << to;
		}

		for(const size_t length : {size_t(3), size_t(40), size_t(1000), size_t(20000)}) {
			SCOPED_TRACE("runs of " + std::to_string(length));
			const auto samples = play(divider, length);
			const auto differs = std::mismatch(samples.begin(), samples.end(), reference.begin());
			ASSERT_EQ(differs.first, samples.end()) << "from sample " << (differs.first - samples.begin());
		}
	}
}

TEST(OPLL, AnAttackBegunAtFullLevelEndsAtTheNextUpdate) {
	// A modulator held at full level (its release too slow to move) is keyed again once its attack has
	// been made slow and its sustain level low: with nothing to climb it decays from the next update, not
	// from its attack's next step 4096 updates on, and the carrier it modulates shows when. The slots are
	// those the chip made when every envelope was stepped every update.
	OPLLRig rig;
	rig.write({{0x00, 0x20},
	           {0x01, 0x21},
	           {0x02, 0x00},
	           {0x03, 0x00},
	           {0x04, 0xf0},
	           {0x05, 0xf0},
	           {0x06, 0x00},
	           {0x07, 0x0f},
	           {0x30, 0x00},
	           {0x10, 0x80},
	           {0x20, 0x18}});
	rig.updates(2000);
	rig.write({{0x20, 0x08}});
	rig.updates(2000);
	rig.write({{0x04, 0x1f}, {0x06, 0xf0}, {0x20, 0x18}});
	uint64_t hash = 0xcbf29ce484222325ull;
	for(const auto &slots : rig.updates(4096)) {
		for(const int16_t level : slots)
			hash = (hash ^ uint16_t(level)) * 0x100000001b3ull;
	}
	EXPECT_EQ(hash, 0xbdf9b4f6c73cbfb8ull) << std::hex << hash;
}
