#include "utility/JustInTimeActor.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A component that runs in `Time` and writes down what it was given.
template <typename Time> struct Recorder {
	void run_for(Time time) { runs.push_back(time.as_integral()); }
	std::vector<int64_t> runs;
};

// One whose output changes every `period` of its own cycles.
struct Ticker {
	void run_for(Cycles cycles) {
		runs.push_back(cycles.as_integral());
		now += cycles.as_integral();
	}
	Cycles get_next_sequence_point() const { return Cycles(period - now % period); }
	std::vector<int64_t> runs;
	int64_t now = 0;
	int64_t period = 10;
};

struct Idle : public ClockingHint::Source {
	ClockingHint::Preference get_clocking_preference() const override { return preference; }
	void run_for(Cycles) {}
	void change(ClockingHint::Preference next) {
		preference = next;
		notify_clocking_observer();
	}
	ClockingHint::Preference preference = ClockingHint::Preference::None;
};

} // namespace

TEST(JustInTimeActor, RunsOnlyWhenLookedAtAndCarriesWhatIsTooShort) {
	// Whole cycles to whole cycles: everything owed, in one run.
	JustInTimeActor<Recorder<Cycles>, Cycles> plain;
	plain += Cycles(3);
	plain += Cycles(4);
	EXPECT_TRUE(plain.peek().runs.empty());
	plain.flush();
	plain.flush();
	EXPECT_EQ(plain.peek().runs, (std::vector<int64_t>{7}));

	// Half cycles to a component of whole cycles: the odd half cycle waits for the next.
	JustInTimeActor<Recorder<Cycles>, HalfCycles> halves;
	halves += HalfCycles(5);
	halves.flush();
	halves += HalfCycles(1);
	halves.flush();
	halves += HalfCycles(1);
	halves.flush();
	EXPECT_EQ(halves.peek().runs, (std::vector<int64_t>{2, 1}));

	// Half cycles to a component of half cycles: passed as they are.
	JustInTimeActor<Recorder<HalfCycles>, HalfCycles> same;
	same += HalfCycles(5);
	same->run_for(HalfCycles(0));
	EXPECT_EQ(same.peek().runs, (std::vector<int64_t>{5, 0})) << "access brings it up to date first";

	// A clock ratio: three half cycles of the owner are two of the component; the rest is carried.
	JustInTimeActor<Recorder<HalfCycles>, HalfCycles, 2, 3> ratio;
	for(int c = 0; c < 4; ++c)
		ratio += HalfCycles(1);
	ratio.flush();
	EXPECT_EQ(ratio.peek().runs, (std::vector<int64_t>{2}));
	EXPECT_EQ(ratio.time_since_update(), 2);
	EXPECT_TRUE(ratio.did_flush());
	EXPECT_FALSE(ratio.did_flush()) << "read and cleared";
}

TEST(JustInTimeActor, SequencePointsRunTheComponentOnTime) {
	// The ticker's output changes every 10 of its cycles.
	JustInTimeActor<Ticker, Cycles> actor;
	EXPECT_TRUE(actor.advance(Cycles(1))) << "the first advance reads the first sequence point";
	int reached = 0;
	for(int c = 0; c < 59; ++c)
		reached += actor.advance(Cycles(1));
	EXPECT_EQ(reached, 6) << "at 10, 20, ... 60";
	EXPECT_EQ(actor.peek().now, 60);

	// A long step overshoots the point; the owner learns by how much.
	EXPECT_TRUE(actor.advance(Cycles(25)));
	EXPECT_EQ(actor.last_sequence_point_overrun(), -15);
	EXPECT_EQ(actor.peek().now, 85);

	// Access that changes the component moves its next point: now 15 cycles away, not 5.
	actor.get()->period = 50;
	for(int c = 0; c < 14; ++c)
		EXPECT_FALSE(actor.advance(Cycles(1)));
	EXPECT_TRUE(actor.advance(Cycles(1)));
	EXPECT_EQ(actor.peek().now, 100);

	// An owner counting half cycles: the component's point is twice as many of them away.
	JustInTimeActor<Ticker, HalfCycles> halves;
	halves.advance(HalfCycles(2));
	int steps = 0;
	while(!halves.advance(HalfCycles(1)))
		++steps;
	EXPECT_EQ(steps, 17) << "9 cycles, 18 half cycles, to the next point";

	// A clock ratio: the component runs at two thirds of the owner's rate, so its points, 10 of its
	// cycles apart, are 15 of the owner's; the part of a count carried past one point counts towards
	// the next.
	JustInTimeActor<Ticker, Cycles, 2, 3> ratio;
	ratio.advance(Cycles(1));
	std::vector<int> reached_at;
	for(int owner = 2; owner <= 60; ++owner) {
		if(!ratio.advance(Cycles(1))) continue;
		reached_at.push_back(owner);
		EXPECT_EQ(ratio.peek().now, owner * 2 / 3);
	}
	EXPECT_EQ(reached_at, (std::vector<int>{15, 30, 45, 60}));
}

TEST(JustInTimeActor, KeepsTheComponentsClockingPreference) {
	JustInTimeActor<Idle, Cycles> actor;
	EXPECT_EQ(actor.clocking_preference(), ClockingHint::Preference::None) << "learnt at construction";
	actor.peek().change(ClockingHint::Preference::RealTime);
	EXPECT_EQ(actor.clocking_preference(), ClockingHint::Preference::RealTime);
}
