#include "components/AY38910/AY38910.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "outputs/speaker/Speaker.hpp"
#include "outputs/speaker/StretchedAYPair.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace AY38910Test {

namespace {

using namespace GI::AY38910;
using Queue = Concurrency::AsyncTaskQueue<false, true, void>;

// Amplitude of each 5-bit level at the speaker's full range of 32767.
constexpr int full_range_levels[32] = {
    0,    43,   91,   144,  203,  270,  344,  426,  518,  621,  735,  863,  1005, 1163, 1340, 1537,
    1757, 2003, 2276, 2581, 2921, 3300, 3723, 4195, 4721, 5307, 5961, 6690, 7504, 8411, 9422, 10550,
};

int level_of(int amplitude) {
	const auto found = std::find(std::begin(full_range_levels), std::end(full_range_levels), amplitude);
	return found == std::end(full_range_levels) ? -1 : int(found - std::begin(full_range_levels));
}

// A chip with its audio queue, driven through the bus lines as a processor would.
template <bool stereo = false> struct Rig {
	explicit Rig(Personality personality = Personality::AY38910)
	    : chip(std::make_unique<AY38910<stereo>>(personality, queue)) {
		chip->set_sample_volume_range(32767);
	}
	// Closures still queued point at the chip: run them while it exists.
	~Rig() { queue.stop(); }

	void write(int reg, uint8_t value) {
		select(reg);
		chip->set_data_input(value);
		chip->set_control_lines(ControlLines(BDIR | BC2));
		chip->set_control_lines(ControlLines(0));
	}

	uint8_t read(int reg) {
		select(reg);
		chip->set_control_lines(ControlLines(BC2 | BC1));
		const uint8_t value = chip->get_data_output();
		chip->set_control_lines(ControlLines(0));
		return value;
	}

	void select(int reg) {
		chip->set_data_input(uint8_t(reg));
		chip->set_control_lines(ControlLines(BDIR | BC2 | BC1));
		chip->set_control_lines(ControlLines(0));
	}

	// Frames, once every queued write has reached the audio side.
	std::vector<int16_t> samples(size_t count) {
		queue.lock_flush();
		std::vector<int16_t> result(count * (stereo ? 2 : 1));
		chip->get_samples(count, result.data());
		return result;
	}

	Queue queue;
	std::unique_ptr<AY38910<stereo>> chip;
};

// Lengths of the runs between changes of level.
std::vector<size_t> run_lengths(const std::vector<int16_t> &samples) {
	std::vector<size_t> lengths;
	size_t start = 0;
	for(size_t c = 1; c < samples.size(); c++) {
		if(samples[c] != samples[c - 1]) {
			lengths.push_back(c - start);
			start = c;
		}
	}
	return lengths;
}

// The envelope level at step q (0 to 95) of a shape, from the datasheet's continue, attack, alternate
// and hold bits.
int datasheet_envelope(int shape, int q) {
	const bool cont = shape & 8, attack = shape & 4, alternate = shape & 2, hold = shape & 1;
	const int cycle = q / 32, r = q % 32;
	if(!cycle) return attack ? r : 31 - r;
	if(!cont) return 0;
	if(hold) return (alternate ? !attack : attack) ? 31 : 0;
	const bool up = (alternate && (cycle & 1)) ? !attack : attack;
	return up ? r : 31 - r;
}

} // namespace

TEST(AY38910, TonePeriodsGiveTheDatasheetFrequencies) {
	// The speaker runs at the chip's clock, one frame per cycle; the datasheet gives a tone of
	// clock / (16 × period), so the output changes sign every 8 × period cycles. Period 0 acts as 1.
	for(const int period : {1, 2, 3, 0x1c, 0xfe, 0x123, 0xfff, 0}) {
		SCOPED_TRACE(period);
		Rig rig;
		rig.write(0, uint8_t(period));
		rig.write(1, uint8_t(period >> 8));
		rig.write(7, 0x3e); // tone A only
		rig.write(8, 15);

		const int effective = period ? period : 1;
		const auto samples = rig.samples(size_t(effective) * 8 * 5 + 8);
		EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), full_range_levels[31]);
		EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), 0);

		auto lengths = run_lengths(samples);
		ASSERT_GE(lengths.size(), 4u);
		lengths.erase(lengths.begin()); // the first run starts with the chip, not with a sign change
		for(const size_t length : lengths)
			EXPECT_EQ(length, size_t(effective) * 8);
	}
}

TEST(AY38910, NoiseShiftsAtTheDatasheetRate) {
	// The datasheet's noise clock is clock / (16 × period): the level can change only every 16 × period
	// cycles, and does so after that shortest time somewhere in a long enough run.
	for(const int period : {1, 2, 5, 31, 0}) {
		SCOPED_TRACE(period);
		Rig rig;
		rig.write(6, uint8_t(period));
		rig.write(7, 0x37); // noise on A only
		rig.write(8, 15);
		const size_t shift = size_t(period ? period : 1) * 16;
		auto lengths = run_lengths(rig.samples(shift * 400));
		ASSERT_GE(lengths.size(), 10u);
		lengths.erase(lengths.begin()); // the first run starts with the chip
		for(const size_t length : lengths)
			EXPECT_EQ(length % shift, 0u) << length;
		EXPECT_EQ(*std::min_element(lengths.begin(), lengths.end()), shift);
	}
}

TEST(AY38910, NoiseRepeatsAfterTheFullSeventeenBitSequence) {
	Rig rig;
	rig.write(6, 0);    // shifts every four steps, sixteen frames
	rig.write(7, 0x37); // noise on A only
	rig.write(8, 15);

	constexpr size_t length = (1 << 17) - 1; // prime, so no shorter period divides it
	const auto samples = rig.samples(length * 2 * 16);
	std::vector<bool> outputs;
	for(size_t c = 0; c < samples.size(); c += 16)
		outputs.push_back(samples[c] != 0);

	EXPECT_NE(std::count(outputs.begin(), outputs.end(), true), 0);
	EXPECT_NE(std::count(outputs.begin(), outputs.end(), false), 0);
	size_t mismatches = 0;
	for(size_t c = 0; c < length; c++)
		mismatches += outputs[c] != outputs[c + length];
	EXPECT_EQ(mismatches, 0u);
}

TEST(AY38910, EnvelopeShapesFollowTheControlBitsInBothResolutions) {
	for(const auto personality : {Personality::AY38910, Personality::YM2149F}) {
		for(int shape = 0; shape < 16; shape++) {
			SCOPED_TRACE(std::to_string(int(personality)) + " shape " + std::to_string(shape));
			Rig rig(personality);
			rig.write(7, 0x3f); // neither tone nor noise gates channel A
			rig.write(8, 0x10);
			rig.write(11, 1); // one envelope step every eight frames
			rig.write(12, 0);
			rig.write(13, uint8_t(shape));

			const auto samples = rig.samples(96 * 8);
			for(int q = 0; q < 96; q++) {
				// The AY-3-8910 has half the resolution: each level lasts two steps.
				const int step = personality == Personality::AY38910 ? (q | 1) : q;
				ASSERT_EQ(level_of(samples[size_t(q) * 8]), datasheet_envelope(shape, step)) << "step " << q;
			}
		}
	}
}

TEST(AY38910, RewritingTheShapeRestartsTheEnvelope) {
	Rig rig(Personality::YM2149F);
	rig.write(7, 0x3f);
	rig.write(8, 0x10);
	rig.write(11, 1);
	rig.write(13, 12);
	auto samples = rig.samples(20 * 8);
	EXPECT_EQ(level_of(samples.back()), 20);

	rig.write(13, 12);
	samples = rig.samples(8);
	EXPECT_EQ(level_of(samples.front()), 0);
}

TEST(AY38910, FixedAmplitudesUseEveryOtherLevel) {
	Rig rig;
	rig.write(7, 0x3f);
	for(int amplitude = 0; amplitude < 16; amplitude++) {
		rig.write(9, uint8_t(amplitude));
		EXPECT_EQ(rig.samples(4).back(), full_range_levels[amplitude ? amplitude * 2 + 1 : 0]);
	}
}

TEST(AY38910, StepsCarryAcrossCallsOfAnySizeAndEveryFormAgrees) {
	const auto configure = [](auto &rig) {
		rig.write(0, 3);
		rig.write(2, 5);
		rig.write(6, 2);
		rig.write(7, 0x30); // tone on all, noise on A
		rig.write(8, 12);
		rig.write(9, 0x10);
		rig.write(10, 7);
		rig.write(11, 9);
		rig.write(13, 14);
	};

	Rig whole, pieces, skipped, mixed;
	for(auto *rig : {&whole, &pieces, &skipped, &mixed})
		configure(*rig);
	const auto reference = whole.samples(4000);

	std::vector<int16_t> joined;
	pieces.queue.lock_flush();
	for(size_t size = 1; joined.size() < reference.size(); size = size % 7 + 1) {
		std::vector<int16_t> part(std::min(size, reference.size() - joined.size()));
		pieces.chip->get_samples(part.size(), part.data());
		joined.insert(joined.end(), part.begin(), part.end());
	}
	EXPECT_EQ(joined, reference);

	skipped.queue.lock_flush();
	skipped.chip->skip_samples(1);
	skipped.chip->skip_samples(2);
	skipped.chip->skip_samples(998);
	std::vector<int16_t> tail(2999);
	skipped.chip->get_samples(tail.size(), tail.data());
	EXPECT_TRUE(std::equal(tail.begin(), tail.end(), reference.begin() + 1001));

	mixed.queue.lock_flush();
	std::vector<int16_t> sum(reference.size(), 100);
	mixed.chip->mix_samples(sum.size(), sum.data());
	for(size_t c = 0; c < sum.size(); c++)
		ASSERT_EQ(sum[c], reference[c] + 100) << c;
}

TEST(AY38910, TwoRequestsOfTwoShareOneLevelAndAdvanceOnce) {
	Rig rig(Personality::YM2149F);
	rig.write(7, 0x3f);
	rig.write(8, 0x10);
	rig.write(11, 0);
	rig.write(13, 12); // rising: the envelope's level counts its steps
	rig.queue.lock_flush();

	int16_t first[2], second[2], third[1];
	rig.chip->get_samples(2, first);
	rig.chip->get_samples(2, second);
	EXPECT_EQ(level_of(first[0]), 0);
	EXPECT_EQ(level_of(second[1]), 0);
	EXPECT_EQ(level_of(rig.chip->level()), 1); // advanced at the end of the request that used it up
	rig.chip->get_samples(1, third);
	EXPECT_EQ(level_of(third[0]), 1);
}

// A skip is worked out from the counters rather than stepped through. Over runs of any length, mixed
// with frames made, it must leave the chip where making those frames does, whatever the periods (0 and
// the shortest among them), the envelope's shape and the resolution.
TEST(AY38910, SkippingAnyRunLeavesTheChipWhereMakingItDoes) {
	using Writes = std::vector<std::pair<int, uint8_t>>;
	const std::pair<Personality, Writes> settings[] = {
	    // Every counter at its fastest: tone 0 and 1, noise 0, a repeating sawtooth of period 0.
	    {Personality::AY38910,
	     {{0, 1}, {2, 0}, {4, 0xff}, {5, 0x0f}, {6, 0}, {7, 0}, {8, 15}, {9, 0x10}, {10, 8}, {11, 0}, {13, 8}}},
	    // Slower tones, noise on B, a repeating triangle on all three.
	    {Personality::YM2149F,
	     {{0, 0x23}, {1, 1}, {2, 7}, {6, 31}, {7, 0x2c}, {8, 0x10}, {9, 0x10}, {10, 0x10}, {11, 3}, {13, 14}}},
	    // Noise alone through an envelope that falls and then holds.
	    {Personality::YM2149F, {{6, 3}, {7, 0x3f & ~0x08}, {8, 0x10}, {11, 2}, {13, 9}}},
	    // A rise that holds at full while a tone plays beside it.
	    {Personality::AY38910, {{2, 0x40}, {7, 0x3d}, {8, 0x10}, {9, 11}, {11, 1}, {13, 13}}},
	};
	constexpr size_t Total = 60'000;
	for(const auto &setting : settings) {
		const auto configured = [&] {
			auto rig = std::make_unique<Rig<>>(setting.first);
			for(const auto &[reg, value] : setting.second)
				rig->write(reg, value);
			rig->queue.lock_flush();
			return rig;
		};
		const auto reference = configured()->samples(Total);
		for(const size_t length : {size_t(1), size_t(3), size_t(40), size_t(1'000), size_t(20'000)}) {
			SCOPED_TRACE("skips of " + std::to_string(length));
			auto rig = configured();
			size_t position = 0;
			while(position < Total) {
				const size_t skip = std::min(length, Total - position);
				rig->chip->skip_samples(skip);
				position += skip;
				std::vector<int16_t> made(std::min(length / 3 + 1, Total - position));
				rig->chip->get_samples(made.size(), made.data());
				ASSERT_TRUE(std::equal(made.begin(), made.end(), reference.begin() + ptrdiff_t(position)))
				    << "after " << position << " frames";
				position += made.size();
			}
		}
	}
}

// A constant output lets the speaker filter without convolving; the chip must only claim one that its
// frames bear out, up to the next register write.
TEST(AY38910, AConstantLevelIsClaimedOnlyWhereNothingCanMove) {
	using Writes = std::vector<std::pair<int, uint8_t>>;
	const std::pair<Writes, bool> cases[] = {
	    {{}, true},                                         // silent from power-on
	    {{{7, 0x3f}, {8, 9}, {9, 15}}, true},               // fixed levels with tone and noise off: a DAC
	    {{{7, 0x3e}, {8, 9}}, false},                       // a tone on a sounding channel
	    {{{7, 0x37}, {8, 9}}, false},                       // noise on a sounding channel
	    {{{7, 0x00}, {8, 0}, {9, 0}, {10, 0}}, true},       // tones and noise into silent channels
	    {{{7, 0x3f}, {8, 0x10}, {11, 1}, {13, 12}}, false}, // a repeating envelope
	    {{{7, 0x3f}, {8, 0x10}, {11, 1}, {13, 0}}, false},  // an envelope still falling
	    {{{7, 0x00}, {8, 0x10}, {11, 0}, {13, 14}}, false}, // an envelope in a silent moment of a triangle
	};
	for(const auto &[writes, constant] : cases) {
		SCOPED_TRACE(::testing::PrintToString(writes));
		Rig rig(Personality::YM2149F);
		for(const auto &[reg, value] : writes)
			rig.write(reg, value);
		rig.queue.lock_flush();
		int16_t level = -1;
		EXPECT_EQ(rig.chip->constant_level(level), constant);
		if(!constant) continue;
		const auto samples = rig.samples(20'000);
		EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [&](int16_t sample) { return sample == level; }));
	}

	// An envelope that has fallen and holds at zero, then one risen to hold at full with the tone off.
	for(const auto &[shape, tone_off] : {std::pair{uint8_t(0), false}, std::pair{uint8_t(13), true}}) {
		SCOPED_TRACE(int(shape));
		Rig rig(Personality::YM2149F);
		rig.write(7, tone_off ? 0x3f : 0x3e);
		rig.write(8, 0x10);
		rig.write(11, 1);
		rig.write(13, shape);
		int16_t level = -1;
		rig.samples(31 * 8);
		EXPECT_FALSE(rig.chip->constant_level(level));
		rig.samples(8 * 8);
		ASSERT_TRUE(rig.chip->constant_level(level));
		EXPECT_EQ(level, shape ? full_range_levels[31] : 0);
		const auto samples = rig.samples(20'000);
		EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [&](int16_t sample) { return sample == level; }));
	}
}

TEST(AY38910, RegistersReadBackThroughTheirMasks) {
	Rig rig;
	constexpr uint8_t masks[16] = {0xff, 0x0f, 0xff, 0x0f, 0xff, 0x0f, 0x1f, 0xff,
	                               0x1f, 0x1f, 0x1f, 0xff, 0xff, 0x0f, 0xff, 0xff};
	for(int reg = 0; reg < 14; reg++) {
		rig.write(reg, 0xff);
		EXPECT_EQ(rig.read(reg), masks[reg]) << reg;
	}
	for(const int reg : {16, 0x80, 0xff}) {
		rig.write(reg, 0x12); // ignored
		EXPECT_EQ(rig.read(reg), 0xff) << reg;
	}
	// The data bus floats high outside a read.
	EXPECT_EQ(rig.chip->get_data_output(), 0xff);
}

namespace {

struct RecordingPorts : public PortHandler {
	uint8_t get_port_input(bool port_b) override { return port_b ? input_b : input_a; }
	void set_port_output(bool port_b, uint8_t value) override { outputs.emplace_back(port_b, value); }

	uint8_t input_a = 0xff, input_b = 0xff;
	std::vector<std::pair<bool, uint8_t>> outputs;
};

using PortWrites = std::vector<std::pair<bool, uint8_t>>;

} // namespace

TEST(AY38910, PortsFollowTheirDirectionBits) {
	Rig rig;
	// Without a handler the ports' inputs float high.
	rig.write(7, 0x40);
	rig.write(14, 0x0f);
	EXPECT_EQ(rig.read(14), 0x0f);
	rig.write(7, 0);
	EXPECT_EQ(rig.read(14), 0xff);

	RecordingPorts ports;
	rig.write(7, 0);
	rig.chip->set_port_handler(&ports);
	EXPECT_EQ(ports.outputs, (PortWrites{{true, 0xff}, {false, 0xff}}));

	// Any register but 7 and 15 resends port A; 15 sends B.
	ports.outputs.clear();
	rig.write(3, 1);
	rig.write(14, 0x5a);
	rig.write(15, 0xa5);
	EXPECT_EQ(ports.outputs, (PortWrites{{false, 0xff}, {false, 0xff}, {true, 0xff}}));

	// Register 7 tells only the ports whose direction changed, B before A.
	ports.outputs.clear();
	rig.write(7, 0x80);
	rig.write(7, 0xc0);
	rig.write(7, 0x01);
	EXPECT_EQ(ports.outputs, (PortWrites{{true, 0xa5}, {false, 0x5a}, {true, 0xff}, {false, 0xff}}));

	// An output port reads what it drives pulled down by the machine's input; an input port reads the
	// input alone.
	ports.input_a = 0x3c;
	ports.input_b = 0xf0;
	EXPECT_EQ(rig.read(14), 0x3c);
	EXPECT_EQ(rig.read(15), 0xf0);
	rig.write(7, 0xc0);
	EXPECT_EQ(rig.read(14), 0x3c & 0x5a);
	EXPECT_EQ(rig.read(15), 0xf0 & 0xa5);
	EXPECT_EQ(rig.chip->get_port_output(false), 0x5a);
	EXPECT_EQ(rig.chip->get_port_output(true), 0xa5);
}

TEST(AY38910, ResetSilencesAndClearsTheRegisterFile) {
	Rig rig;
	EXPECT_TRUE(rig.chip->is_zero_level());
	rig.write(7, 0x3f);
	rig.write(8, 15);
	rig.samples(4);
	EXPECT_FALSE(rig.chip->is_zero_level());

	rig.chip->set_reset(true);
	EXPECT_EQ(rig.read(8), 0);
	EXPECT_EQ(rig.read(7), 0);
	EXPECT_EQ(rig.samples(8), std::vector<int16_t>(8, 0));
	EXPECT_TRUE(rig.chip->is_zero_level());

	// A second rising edge without a fall is no edge.
	rig.write(9, 9);
	rig.chip->set_reset(true);
	EXPECT_EQ(rig.read(9), 9);
	rig.chip->set_reset(false);
	rig.chip->set_reset(true);
	EXPECT_EQ(rig.read(9), 0);
}

// Unlike the reset pin, powering on also restarts the tone, noise and envelope generators: a chip that has
// played sounds as one just built.
TEST(AY38910, PowerOnSoundsAsANewChip) {
	// Tone and noise on A under the envelope, B steady at a fixed level; writing the shape starts the envelope.
	const auto play = [](Rig<> &rig) {
		constexpr std::pair<int, uint8_t> writes[] = {{0, 0x23}, {6, 0x05},  {7, 0x36}, {8, 0x10},
		                                              {9, 0x0c}, {11, 0x07}, {13, 0x0e}};
		for(const auto &[reg, value] : writes)
			rig.write(reg, value);
		return rig.samples(3001);
	};
	Rig used, fresh;
	play(used);
	used.select(3);
	used.chip->power_on();
	EXPECT_EQ(used.chip->get_selected_register(), 0);
	EXPECT_EQ(used.read(8), 0);
	EXPECT_EQ(play(used), play(fresh));
}

TEST(AY38910, StereoMixingWeighsEachChannel) {
	Rig<true> rig;
	rig.chip->set_output_mixing(0.0f, 0.5f, 1.0f, 1.0f, 0.5f, 0.0f); // the Amstrad CPC's wiring
	rig.write(7, 0x3f);
	rig.write(8, 15);
	auto samples = rig.samples(2);
	EXPECT_EQ(samples, (std::vector<int16_t>{0, 10508, 0, 10508}));

	rig.write(8, 0);
	rig.write(9, 15);
	rig.write(10, 13);
	samples = rig.samples(1);
	EXPECT_EQ(samples[0], (full_range_levels[31] * 127 + full_range_levels[27] * 255) >> 8);
	EXPECT_EQ(samples[1], (full_range_levels[31] * 127) >> 8);
}

TEST(AY38910, StateRoundTripRestoresRegistersSelectionAndSound) {
	Rig original, restored;
	const uint8_t values[16] = {0x12, 0x03, 0x45, 0x01, 0x67, 0x00, 0x0b, 0x38,
	                            0x0f, 0x10, 0x07, 0x40, 0x00, 0x0a, 0x5a, 0xa5};
	for(int reg = 0; reg < 16; reg++)
		original.write(reg, values[reg]);
	original.select(9);

	const State saved(*original.chip);
	EXPECT_EQ(std::vector<uint8_t>(std::begin(saved.registers), std::end(saved.registers)),
	          std::vector<uint8_t>(std::begin(values), std::end(values)));
	EXPECT_EQ(saved.selected_register, 9);

	saved.apply(*restored.chip);
	const State again(*restored.chip);
	EXPECT_TRUE(std::equal(std::begin(again.registers), std::end(again.registers), std::begin(saved.registers)));
	EXPECT_EQ(again.selected_register, 9);
	EXPECT_EQ(restored.samples(5000), original.samples(5000));
}

TEST(AY38910, StateIsReachedByName) {
	State state;
	EXPECT_EQ(state.all_keys(), (std::vector<std::string>{"registers", "selected_register"}));
	EXPECT_EQ(state.count_of("registers"), 16u);

	// As a snapshot loader fills it: mixer, channel A's amplitude and the selection.
	EXPECT_TRUE(Reflection::set(state, "registers", 0x3f, 7));
	EXPECT_TRUE(Reflection::set(state, "registers", 15, 8));
	EXPECT_TRUE(Reflection::set(state, "selected_register", 14));

	Rig rig;
	state.apply(*rig.chip);
	EXPECT_EQ(rig.chip->get_selected_register(), 14);
	EXPECT_EQ(rig.samples(4), std::vector<int16_t>(4, full_range_levels[31]));
}

TEST(AY38910, PairsAsTheTwoSidesOfAStretchedStereoSource) {
	Queue queue;
	Outputs::Speaker::StretchedAYPair<AY38910<false>> pair(Personality::AY38910, queue);
	pair.set_sample_volume_range(32767);
	auto &left = pair.chip(0);
	left.select_register(7);
	left.set_register_value(0x3f);
	left.select_register(8);
	left.set_register_value(15);
	queue.lock_flush();

	EXPECT_FALSE(pair.is_zero_level());
	std::vector<int16_t> frames(64);
	pair.get_samples(32, frames.data());
	for(size_t c = 0; c < 32; c++) {
		EXPECT_EQ(frames[c * 2], full_range_levels[31]);
		EXPECT_EQ(frames[c * 2 + 1], 0);
	}
	queue.stop();
}

TEST(AY38910Threaded, VolumeChangesWhileTheWorkerPlaysDoNotRace) {
	class Sink : public Outputs::Speaker::Speaker::Delegate {
	public:
		virtual ~Sink() = default;
		void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &buffer) override {
			std::lock_guard lock(mutex);
			for(const int16_t sample : buffer)
				peak = std::max(peak, int(sample < 0 ? -sample : sample));
		}
		std::mutex mutex;
		int peak = 0;
	} sink;

	Queue queue;
	AY38910<false> chip(Personality::AY38910, queue);
	{
		Outputs::Speaker::PullLowpass<AY38910<false>> speaker(chip);
		speaker.set_input_rate(1000000.0f);
		speaker.set_output_rate(44100.0f, 512, false);
		speaker.set_delegate(&sink);

		const auto write = [&chip](int reg, uint8_t value) {
			chip.select_register(uint8_t(reg));
			chip.set_register_value(value);
		};
		write(0, 0x40);
		write(7, 0x3e);
		for(int slice = 0; slice < 200; slice++) {
			write(8, uint8_t(slice & 15));
			speaker.set_output_volume(float(slice % 10) / 9.0f);
			speaker.run_for(queue, Cycles(5000));
			queue.perform();
		}
		speaker.set_output_volume(1.0f);
		write(8, 15);
		speaker.run_for(queue, Cycles(20000));
		queue.lock_flush();
		queue.stop();
	}
	std::lock_guard lock(sink.mutex);
	EXPECT_GT(sink.peak, 1000);
}

} // namespace AY38910Test
