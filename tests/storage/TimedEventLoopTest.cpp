#include "storage/TimedEventLoop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Records when events fire and how time was reported, and plays a fixed list of intervals.
class Recorder : public Storage::TimedEventLoop {
public:
	explicit Recorder(Cycles::IntType rate) : TimedEventLoop(rate) {}
	virtual ~Recorder() = default;

	std::vector<Storage::Time> intervals;
	size_t next_interval = 0;
	std::vector<int64_t> event_times;
	int64_t now = 0;

	using TimedEventLoop::jump_to_next_event;
	using TimedEventLoop::reset_timer;
	using TimedEventLoop::set_next_event_time_interval;
	using TimedEventLoop::set_next_event_time_interval_seconds;

private:
	void process_next_event() override {
		event_times.push_back(now);
		if(next_interval < intervals.size())
			set_next_event_time_interval(intervals[next_interval++]);
		else
			set_next_event_time_interval(Storage::Time(1, 1));
	}
	void advance(Cycles cycles) override { now += cycles.as_integral(); }
};

} // namespace

TEST(StorageTimedEventLoop, FirstEventIsDueImmediately) {
	Recorder loop(1000);
	loop.run_for(Cycles(0));
	ASSERT_EQ(loop.event_times, std::vector<int64_t>{0});
	EXPECT_EQ(loop.get_cycles_until_next_event(), 1000);
}

TEST(StorageTimedEventLoop, EventsFireAtExactRationalTimesWithCarriedFractions) {
	// 3/3500000 s at 1 MHz is 0.857 cycles; the carried fraction must add up to whole cycles over
	// time rather than being lost at each event.
	Recorder loop(1'000'000);
	loop.intervals.assign(7000, Storage::Time(3, 3'500'000));
	loop.run_for(Cycles(6000));
	ASSERT_GE(loop.event_times.size(), 7000u);
	EXPECT_NEAR(double(loop.event_times[7000]), 6000.0, 2.0);

	// Some intervals round to zero cycles; those events are processed within the same run.
	EXPECT_NE(std::adjacent_find(loop.event_times.begin() + 1, loop.event_times.end()), loop.event_times.end());
}

TEST(StorageTimedEventLoop, FractionsAccumulateAcrossIntervals) {
	// At 1 MHz, three intervals of 0.4 µs add 0, 0 and 1 cycles, leaving 0.2 carried.
	Recorder loop(1'000'000);
	loop.run_for(Cycles(0));
	loop.reset_timer();
	loop.set_next_event_time_interval(Storage::Time(4, 10'000'000));
	EXPECT_EQ(loop.get_cycles_until_next_event(), 0);
	loop.set_next_event_time_interval(Storage::Time(4, 10'000'000));
	EXPECT_EQ(loop.get_cycles_until_next_event(), 0);
	loop.set_next_event_time_interval(Storage::Time(4, 10'000'000));
	EXPECT_EQ(loop.get_cycles_until_next_event(), 1);
	// 0.2 carried + 0.8 makes exactly one more cycle.
	loop.set_next_event_time_interval_seconds(0.8e-6f);
	EXPECT_EQ(loop.get_cycles_until_next_event(), 2);
}

TEST(StorageTimedEventLoop, DelayResetAndJump) {
	Recorder loop(100);
	loop.run_for(Cycles(0)); // Next event in 100 cycles.
	loop.delay_next_event(50);
	loop.run_for(Cycles(149));
	EXPECT_EQ(loop.event_times.size(), 1u);
	loop.run_for(Cycles(1));
	ASSERT_EQ(loop.event_times.size(), 2u);
	EXPECT_EQ(loop.event_times[1], 150);

	loop.jump_to_next_event();
	EXPECT_EQ(loop.event_times.size(), 3u);
	EXPECT_EQ(loop.get_cycles_until_next_event(), 100);

	loop.reset_timer();
	EXPECT_EQ(loop.get_cycles_until_next_event(), 0);
	EXPECT_EQ(loop.event_times.size(), 3u); // Still pending, not processed.
	loop.run_for(Cycles(0));
	EXPECT_EQ(loop.event_times.size(), 4u);
}
