#include "storage/TimedEventLoop.hpp"

using namespace Storage;

void TimedEventLoop::run_for(Cycles cycles) {
	auto remaining = cycles.as_integral();

	// Less-than-or-equal: a countdown of zero is due now, so a new loop processes its first event even
	// on a run of no cycles, and an interval that rounded to no cycles is processed within this call.
	while(cycles_until_event_ <= remaining) {
		advance(Cycles(cycles_until_event_));
		remaining -= cycles_until_event_; // Read again: `advance` may have moved it.
		cycles_until_event_ = 0;
		process_next_event();
	}

	if(remaining) {
		cycles_until_event_ -= remaining;
		advance(Cycles(remaining));
	}
}

void TimedEventLoop::add_interval(float cycles) noexcept {
	// The fraction is exactly fmod(cycles, 1): a float and its whole part differ by less than one and
	// are within a factor of two of each other (or the whole part is zero), so the subtraction is exact.
	const auto whole = Cycles::IntType(cycles);
	cycles_until_event_ += whole;
	subcycles_until_event_ = cycles - float(whole);
}

void TimedEventLoop::set_next_event_time_interval(Time interval) noexcept {
	add_interval(float(input_clock_rate_) * (float(interval.length) / float(interval.clock_rate)) +
	             subcycles_until_event_);
}

void TimedEventLoop::set_next_event_time_interval_seconds(float seconds) noexcept {
	add_interval(seconds * float(input_clock_rate_) + subcycles_until_event_);
}
