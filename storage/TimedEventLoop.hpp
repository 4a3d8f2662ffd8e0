#pragma once

#include "storage/Time.hpp"
#include "utility/ClockReceiver.hpp"

#include <cstdint>

namespace Storage {

// The base of components that are clocked in whole input cycles but act at exact rational times
// (drives, tape players). The owner runs the loop for some number of cycles; the loop counts down to
// the next event, reports every stretch of time through `advance`, calls `process_next_event` when
// the countdown expires and lets it set the following interval. The fraction of a cycle that an
// interval does not fill is carried into the next one, so long runs of events do not drift.
class TimedEventLoop {
public:
	explicit TimedEventLoop(Cycles::IntType input_clock_rate) noexcept : input_clock_rate_(input_clock_rate) {}

	// Runs for `cycles`, processing every event whose countdown expires within them — including one
	// already due, even for a run of zero cycles.
	void run_for(Cycles cycles);

	// Cycles left until the next event; never negative.
	Cycles::IntType get_cycles_until_next_event() const noexcept {
		return cycles_until_event_ > 0 ? cycles_until_event_ : 0;
	}

	Cycles::IntType get_input_clock_rate() const noexcept { return input_clock_rate_; }

	// Adds whole cycles to the countdown, leaving the carried fraction alone: the event being timed
	// happens that much later (a ROM trap uses this to stretch a tape pulse).
	void delay_next_event(Cycles::IntType cycles) noexcept { cycles_until_event_ += cycles; }

protected:
	~TimedEventLoop() = default;

	// The countdown has reached zero; normally sets the interval to the event that follows.
	virtual void process_next_event() = 0;

	// `cycles` have passed; called before any event that ends the stretch is processed.
	virtual void advance([[maybe_unused]] Cycles cycles) {}

	// Zeroes the countdown and fraction; the pending event is processed by the next `run_for`.
	void reset_timer() noexcept {
		cycles_until_event_ = 0;
		subcycles_until_event_ = 0.0f;
	}

	// Zeroes the countdown and processes the pending event now.
	void jump_to_next_event() {
		reset_timer();
		process_next_event();
	}

	// Adds `interval` seconds to the countdown. An interval set while another is pending extends it.
	void set_next_event_time_interval(Time interval) noexcept;
	void set_next_event_time_interval_seconds(float seconds) noexcept;

	// `run_for` with the owner's `advance` and `process_next_event` given as callables, so that a final
	// class's own functions are reached directly, many events to a call; and ending early, after an
	// event and any due at the same moment, once `keep_going` answers false. Answers the cycles not run.
	template <typename AdvanceT, typename ProcessT, typename KeepGoingT>
	Cycles::IntType run_events_for(Cycles::IntType remaining, AdvanceT &&advance, ProcessT &&process,
	                               KeepGoingT &&keep_going) {
		while(cycles_until_event_ <= remaining) {
			advance(Cycles(cycles_until_event_));
			remaining -= cycles_until_event_;
			cycles_until_event_ = 0;
			process();
			if(!keep_going()) {
				// Just as if the run had ended at this event.
				while(cycles_until_event_ <= 0) {
					advance(Cycles(cycles_until_event_));
					remaining -= cycles_until_event_;
					cycles_until_event_ = 0;
					process();
				}
				return remaining;
			}
		}

		if(remaining) {
			cycles_until_event_ -= remaining;
			advance(Cycles(remaining));
		}
		return 0;
	}

private:
	void add_interval(float cycles) noexcept;

	Cycles::IntType input_clock_rate_;
	Cycles::IntType cycles_until_event_ = 0;
	float subcycles_until_event_ = 0.0f;
};

} // namespace Storage
