// The video switches' two copies and the queue of timed actions that carries a switch change to the
// video two cycles late: the order of actions, where the target's runs are cut, and what each switch
// does to the character zones and the high-resolution mask when it arrives.

#include "machines/appleii/VideoSwitches.hpp"
#include "machines/appleii/TimedActionQueue.hpp"

#include "utility/ClockReceiver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Queue = Apple::II::TimedActionQueue<Cycles>;

// The target's runs and the actions, as one log: "3" for a run of three cycles, "a" for an action.
struct QueueLog {
	std::vector<std::string> entries;
	Queue queue{[this](Cycles cycles) { entries.push_back(std::to_string(cycles.as_integral())); }};
	Queue::Action action(const char *name) {
		return [this, name] { entries.emplace_back(name); };
	}
};

using Entries = std::vector<std::string>;

} // namespace

TEST(AppleIITimedActionQueue, RunsTheTargetUpToEachActionAndPerformsItThere) {
	struct Case {
		const char *name;
		std::vector<std::pair<int, const char *>> deferred; // (delay, action), deferred in this order
		std::vector<int> runs;
		Entries expected;
	};
	const Case cases[] = {
	    {"one action within a run", {{2, "a"}}, {5}, {"2", "a", "3"}},
	    {"an action due at the run's end is performed in it", {{5, "a"}}, {5}, {"5", "a"}},
	    {"an action beyond the run waits", {{6, "a"}}, {5, 1}, {"5", "1", "a"}},
	    {"runs of nothing do nothing", {{1, "a"}}, {0, -3}, {}},
	    {"two actions in turn", {{2, "a"}, {4, "b"}}, {6}, {"2", "a", "2", "b", "2"}},
	    {"the later deferral of a tie goes first", {{2, "a"}, {2, "b"}}, {3}, {"2", "b", "a", "1"}},
	    {"a shorter delay deferred later goes ahead", {{4, "a"}, {1, "b"}}, {4}, {"1", "b", "3", "a"}},
	    {"cycle by cycle", {{2, "a"}}, {1, 1, 1}, {"1", "1", "a", "1"}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		QueueLog log;
		for(const auto &[delay, name] : test.deferred)
			log.queue.defer(Cycles(delay), log.action(name));
		for(const int run : test.runs)
			log.queue.run_for(Cycles(run));
		EXPECT_EQ(log.entries, test.expected);
	}
}

TEST(AppleIITimedActionQueue, TellsTheTimeToTheNextAction) {
	QueueLog log;
	EXPECT_EQ(log.queue.time_until_next_action(), Cycles(-1));
	log.queue.defer(Cycles(5), log.action("a"));
	log.queue.run_for(Cycles(2));
	EXPECT_EQ(log.queue.time_until_next_action(), Cycles(3));
	log.queue.run_for(Cycles(3));
	EXPECT_EQ(log.queue.time_until_next_action(), Cycles(-1));
}

namespace {

// The switches alone, their target counting the cycles it is run for.
struct Switches : public Apple::II::VideoSwitches<Cycles> {
	explicit Switches(bool is_iie, int delay = 2)
	    : Apple::II::VideoSwitches<Cycles>(is_iie, Cycles(delay), [this](Cycles cycles) { run(cycles); }) {}

	void run(Cycles cycles) {
		for(int c = 0; c < cycles.as_integral(); ++c) {
			text_seen.push_back(internal().text);
			// A line ends every cycle here, so the flash can be moved on at will.
			if(lines_per_cycle) advance_flash();
		}
	}
	void run_for(int cycles) { queue().run_for(Cycles(cycles)); }
	void set_flash(int count) {
		lines_per_cycle = true;
		run_for(count - flash_counter());
		lines_per_cycle = false;
	}

	std::vector<bool> text_seen;
	bool lines_per_cycle = false;
};

} // namespace

TEST(AppleIIVideoSwitches, ADelayedSwitchReachesTheVideoTwoCyclesLate) {
	Switches switches(true);
	switches.set_text(false);
	EXPECT_FALSE(switches.external().text);
	EXPECT_TRUE(switches.internal().text);
	switches.run_for(1);
	switches.run_for(1);
	switches.run_for(1);
	EXPECT_EQ(switches.text_seen, (std::vector<bool>{true, true, false}));
	EXPECT_FALSE(switches.internal().text);
}

TEST(AppleIIVideoSwitches, EachSwitchAndWhatItsArrivalChanges) {
	// Annunciator 3 takes the delay bit out of high-resolution bytes, when it arrives.
	{
		Switches switches(true);
		switches.set_annunciator_3(true);
		EXPECT_TRUE(switches.external().annunciator_3);
		switches.run_for(1);
		EXPECT_EQ(switches.high_resolution_mask(), 0xff);
		switches.run_for(1);
		EXPECT_EQ(switches.high_resolution_mask(), 0x7f);
		switches.set_annunciator_3(false);
		switches.run_for(2);
		EXPECT_EQ(switches.high_resolution_mask(), 0xff);
	}
	// The alternative set: glyphs $40..$7F inverted; back without it, zone 1 flashes in the phase the
	// flash has reached when the change arrives.
	for(const auto &[count, flash] : {std::pair{5000, 0xff}, std::pair{100, 0x00}}) {
		Switches switches(true);
		switches.set_alternative_character_set(true);
		switches.run_for(2);
		switches.set_flash(count);
		EXPECT_EQ(switches.character_zones()[1].address_mask, 0xff);
		EXPECT_EQ(switches.character_zones()[1].xor_mask, 0xff);
		switches.set_alternative_character_set(false);
		switches.run_for(2);
		EXPECT_EQ(switches.character_zones()[1].address_mask, 0x3f);
		EXPECT_EQ(switches.character_zones()[1].xor_mask, flash) << count;
	}
	// PAGE2 and 80STORE change both copies at once.
	{
		Switches switches(true);
		switches.set_page_2(true);
		switches.set_80_store(true);
		EXPECT_TRUE(switches.internal().page_2 && switches.external().page_2);
		EXPECT_TRUE(switches.internal().store_80 && switches.external().store_80);
	}
	// With no delay a change arrives within the setter.
	{
		Switches switches(true, 0);
		switches.set_high_resolution(true);
		switches.set_80_columns(true);
		switches.set_mixed(true);
		EXPECT_TRUE(switches.internal().high_resolution && switches.internal().columns_80 && switches.internal().mixed);
		EXPECT_EQ(switches.queue().time_until_next_action(), Cycles(-1));
	}
}

TEST(AppleIIVideoSwitches, CharacterZonesByModelAndTheFlash) {
	const Switches ii(false), iie(true);
	using Zone = Apple::II::VideoSwitches<Cycles>::CharacterZone;
	const auto same = [](Zone a, Zone b) { return a.address_mask == b.address_mask && a.xor_mask == b.xor_mask; };
	const Zone ii_zones[] = {{0x3f, 0xff}, {0x3f, 0x00}, {0x3f, 0x00}, {0x3f, 0x00}};
	const Zone iie_zones[] = {{0x3f, 0xff}, {0x3f, 0xff}, {0xff, 0xff}, {0xff, 0xff}};
	for(size_t zone = 0; zone < 4; ++zone) {
		EXPECT_TRUE(same(ii.character_zones()[zone], ii_zones[zone])) << zone;
		EXPECT_TRUE(same(iie.character_zones()[zone], iie_zones[zone])) << zone;
	}

	// Codes $40..$7F flash: shown as stored for 4203 lines, inverted for the next 4203.
	Switches switches(false);
	switches.set_flash(4202);
	EXPECT_EQ(switches.character_zones()[1].xor_mask, 0x00);
	switches.set_flash(4203);
	EXPECT_EQ(switches.character_zones()[1].xor_mask, 0xff);
	switches.set_flash(8405);
	EXPECT_EQ(switches.character_zones()[1].xor_mask, 0xff);
	switches.lines_per_cycle = true;
	switches.run_for(1);
	EXPECT_EQ(switches.flash_counter(), 0);
	EXPECT_EQ(switches.character_zones()[1].xor_mask, 0x00);
}
