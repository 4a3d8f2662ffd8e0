#include "storage/tape/TapePlayer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Storage::Tape;
using Storage::Time;
using Pulse = Tape::Pulse;

namespace {

// A tape of fixed blocks of pulses, read through the queue-based serialiser; it records the platform
// it was told.
class BlockTape : public Tape {
public:
	std::vector<std::vector<Pulse>> blocks;
	TargetPlatform::IntType told_platform = 0;

	std::unique_ptr<FormatSerialiser> format_serialiser() override { return std::make_unique<Serialiser>(*this); }

private:
	class Serialiser : public PulseQueuedSerialiser, public TargetPlatform::Recipient {
	public:
		explicit Serialiser(BlockTape &tape) : tape_(tape) {}
		void reset() override {
			block_ = 0;
			clear();
			set_is_at_end(false);
		}
		void set_target_platforms(TargetPlatform::IntType platforms) override { tape_.told_platform = platforms; }

	private:
		void push_next_pulses() override {
			if(block_ == tape_.blocks.size()) {
				set_is_at_end(true);
				return;
			}
			for(const auto &pulse : tape_.blocks[block_])
				push_back(pulse);
			++block_;
		}
		BlockTape &tape_;
		size_t block_ = 0;
	};
};

// Records level changes with the time they happened.
struct LevelLog : public BinaryTapePlayer::Delegate {
	std::vector<std::pair<int64_t, bool>> changes;
	int64_t *now = nullptr;
	void tape_did_change_input(BinaryTapePlayer *player) override { changes.emplace_back(*now, player->get_input()); }
	virtual ~LevelLog() = default;
};

struct LEDLog : public Activity::Observer {
	std::vector<std::string> calls;
	void register_led(std::string_view name, uint8_t) override { calls.push_back("register " + std::string(name)); }
	void set_led_status(std::string_view name, bool lit) override {
		calls.push_back(std::string(name) + (lit ? " on" : " off"));
	}
};

struct PreferenceLog : public ClockingHint::Observer {
	ClockingHint::Preference last = ClockingHint::Preference::RealTime;
	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference preference) override {
		last = preference;
	}
	virtual ~PreferenceLog() = default;
};

std::shared_ptr<BlockTape> sample_tape() {
	auto tape = std::make_shared<BlockTape>();
	// 1 MHz clock: pulses of 100, 200 and 300 cycles, then an empty block, then 1/3 ms pulses.
	tape->blocks.push_back(
	    {{Pulse::High, Time(1, 10'000)}, {Pulse::Low, Time(2, 10'000)}, {Pulse::High, Time(3, 10'000)}});
	tape->blocks.push_back({});
	tape->blocks.push_back({{Pulse::Low, Time(1, 3000)}, {Pulse::High, Time(1, 3000)}, {Pulse::Zero, Time(1, 3000)}});
	return tape;
}

} // namespace

TEST(StorageTape, CursorCountsRewindsAndFillsWithSilence) {
	auto tape = sample_tape();
	auto cursor = tape->serialiser(0x40000);
	EXPECT_EQ(tape->told_platform, 0x40000u);

	std::vector<Pulse> first_pass;
	for(int c = 0; c < 8; ++c)
		first_pass.push_back(cursor->get_next_pulse());
	EXPECT_EQ(cursor->get_offset(), 8u);
	EXPECT_TRUE(cursor->is_at_end());

	// The empty middle block reads as one second of silence; past the end, every pulse is one.
	EXPECT_EQ(first_pass[3].type, Pulse::Zero);
	EXPECT_EQ(first_pass[3].length, Time(1, 1));
	EXPECT_EQ(first_pass[4].type, Pulse::Low);
	EXPECT_EQ(first_pass[7].type, Pulse::Zero);
	EXPECT_EQ(first_pass[7].length, Time(1, 1));

	// Back to an earlier offset, and the same pulses follow.
	cursor->set_offset(2);
	EXPECT_EQ(cursor->get_offset(), 2u);
	EXPECT_FALSE(cursor->is_at_end());
	const auto pulse = cursor->get_next_pulse();
	EXPECT_EQ(pulse.type, first_pass[2].type);
	EXPECT_EQ(pulse.length, first_pass[2].length);
	cursor->set_offset(3); // Current: nothing happens.
	EXPECT_EQ(cursor->get_offset(), 3u);
	cursor->set_offset(5);
	EXPECT_EQ(cursor->get_next_pulse().type, first_pass[5].type);
}

TEST(StorageTape, BinaryPlayerTimesPulsesUnderMotorControl) {
	auto tape = sample_tape();
	BinaryTapePlayer player(1'000'000);
	PreferenceLog preferences;
	player.set_clocking_hint_observer(&preferences);
	EXPECT_EQ(preferences.last, ClockingHint::Preference::None);

	int64_t now = 0;
	LevelLog levels;
	levels.now = &now;
	player.set_delegate(&levels);
	player.set_tape(tape, 0x80000);
	EXPECT_TRUE(player.has_tape());
	EXPECT_EQ(preferences.last, ClockingHint::Preference::None); // Motor off.

	// With the motor off nothing moves.
	const auto run = [&](int64_t cycles) {
		for(int64_t c = 0; c < cycles; ++c) {
			player.run_for(Cycles(1));
			++now;
		}
	};
	run(1000);
	EXPECT_TRUE(levels.changes.empty());
	EXPECT_FALSE(player.get_input());

	player.set_motor_control(true);
	EXPECT_EQ(preferences.last, ClockingHint::Preference::JustInTime);
	now = 0;
	run(700);
	// Each pulse's level arrives as it ends: high after 100 cycles, low after 300, high after 600.
	const std::vector<std::pair<int64_t, bool>> expected = {{99, true}, {299, false}, {599, true}};
	EXPECT_EQ(levels.changes, expected);
	EXPECT_TRUE(player.get_input());

	// Motor off: the level reads low and timing freezes.
	player.set_motor_control(false);
	EXPECT_FALSE(player.get_input());
	run(5'000'000);
	EXPECT_EQ(levels.changes.size(), 3u);
	player.set_motor_control(true);
	EXPECT_TRUE(player.get_input());

	// The empty block's second of silence ends at 1,000,600 of running time (motor-off time excluded).
	levels.changes.clear();
	run(1'000'000 - 100 - 1);
	EXPECT_TRUE(levels.changes.empty());
	run(1);
	ASSERT_EQ(levels.changes.size(), 1u);
	EXPECT_FALSE(levels.changes[0].second);

	// Then three 1/3 ms pulses, whose fractions of a cycle are carried from one to the next: the
	// Low one changes nothing, the High one ends at 666⅔ and the silence at exactly 1000.
	levels.changes.clear();
	const auto base = now;
	run(1001);
	const std::vector<std::pair<int64_t, bool>> thirds = {{base + 666 - 1, true}, {base + 1000 - 1, false}};
	EXPECT_EQ(levels.changes, thirds);
	EXPECT_EQ(preferences.last, ClockingHint::Preference::None); // The last pulse has been taken.
	EXPECT_TRUE(player.is_at_end());
}

TEST(StorageTape, EndOfTapeFastLoadingAndLED) {
	auto tape = sample_tape();
	BinaryTapePlayer player(1'000'000);
	LEDLog leds;

	player.set_tape(tape, 0);
	player.set_motor_control(true);
	player.set_activity_observer(&leds);
	EXPECT_EQ(leds.calls, (std::vector<std::string>{"register Tape motor", "Tape motor on"}));

	// Completing pulses by hand, as a fast loader does: each one's level arrives at once.
	EXPECT_FALSE(player.get_input());
	player.complete_input_pulse();
	EXPECT_TRUE(player.get_input());
	EXPECT_EQ(player.get_current_pulse().type, Pulse::Low);
	player.complete_input_pulse();
	EXPECT_FALSE(player.get_input());
	EXPECT_EQ(player.get_serialiser()->get_offset(), 3u);

	// Play to the end: the LED goes out, and the player keeps running on silence.
	player.run_for_time(Time(3, 1));
	EXPECT_TRUE(player.is_at_end());
	EXPECT_EQ(leds.calls.back(), "Tape motor off");
	EXPECT_EQ(player.get_clocking_preference(), ClockingHint::Preference::None);
	const auto offset = player.get_serialiser()->get_offset();
	player.run_for(Cycles(player.get_cycles_until_next_event() + 2'000'000 - 1));
	EXPECT_EQ(player.get_serialiser()->get_offset(), offset + 2);
	EXPECT_EQ(player.get_current_pulse().type, Pulse::Zero);
	EXPECT_FALSE(player.get_input());

	// A new tape restarts from its first pulse.
	player.set_tape(sample_tape(), 0);
	EXPECT_FALSE(player.is_at_end());
	EXPECT_EQ(player.get_serialiser()->get_offset(), 1u);
	EXPECT_EQ(player.get_current_pulse().length, Time(1, 10'000));
	EXPECT_EQ(player.get_clocking_preference(), ClockingHint::Preference::JustInTime);

	// Running for a rational time: 1/20000 s at 1 MHz is 50 of the first pulse's 100 cycles.
	player.run_for_time(Time(1, 20'000));
	EXPECT_EQ(player.get_cycles_until_next_event(), 50);
}
