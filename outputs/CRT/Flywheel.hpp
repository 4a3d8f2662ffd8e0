#pragma once

#include <algorithm>
#include <cstdint>

namespace Outputs::CRT {

// One timebase of a television: a counter that retraces at the end of each period, and whose period is
// pulled towards incoming syncs. A sync inside the window around the expected point moves the expectation
// halfway towards it; one outside is counted as unexpected and only nudges the period by the window, so
// a noisy or wrong-rate signal rolls gently instead of tearing. All quantities are in CRT ticks.
struct Flywheel {
	enum class SyncEvent { None = 0, StartRetrace = 1, EndRetrace = 2 };

	Flywheel() = default;
	Flywheel(int32_t standard_period_, int32_t retrace_time_, int32_t sync_error_window_)
	    : standard_period(standard_period_), retrace_time(retrace_time_), sync_error_window(sync_error_window_),
	      counter_before_retrace(standard_period_ - retrace_time_), expected_next_sync(standard_period_) {}

	// Judges any sync as arriving at the start of the run, then says how far the counter may run before
	// the next event, and which event that is.
	SyncEvent next_event(int32_t cycles_to_run_for, bool sync_requested, int32_t &run) {
		if(sync_requested) {
			int32_t proposed;
			if(counter < sync_error_window || counter > expected_next_sync - sync_error_window) {
				proposed = (counter + expected_next_sync + (counter < sync_error_window ? expected_next_sync : 0)) >> 1;
			} else {
				++unexpected_syncs;
				proposed = counter < (expected_next_sync >> 1) + retrace_time
				               ? (standard_period + expected_next_sync + sync_error_window) >> 1
				               : (standard_period + expected_next_sync - sync_error_window) >> 1;
			}
			last_correction = proposed - expected_next_sync;
			expected_next_sync = proposed;
		}

		SyncEvent event = SyncEvent::None;
		run = cycles_to_run_for;
		if(counter < retrace_time && counter + cycles_to_run_for >= retrace_time) {
			run = retrace_time - counter;
			event = SyncEvent::EndRetrace;
		}
		if(counter + run >= expected_next_sync) {
			run = std::max(0, expected_next_sync - counter);
			event = SyncEvent::StartRetrace;
		}
		return event;
	}

	void apply_event(int32_t cycles, SyncEvent event) {
		counter += cycles;
		if(event == SyncEvent::StartRetrace) {
			counter_before_retrace = counter - retrace_time;
			counter = 0;
		}
	}

	bool is_in_retrace() const { return counter < retrace_time; }

	// Beam position: the counter past retrace; during retrace the beam flies back from the previous
	// period's visible length to zero.
	int32_t current_output_position() const {
		if(counter >= retrace_time) return counter - retrace_time;
		return std::max<int32_t>(0,
		                         counter_before_retrace - int32_t((int64_t(standard_period) * counter) / retrace_time));
	}

	int32_t standard_period = 0;
	int32_t retrace_time = 0;
	int32_t sync_error_window = 0;
	int32_t counter = 0;
	int32_t counter_before_retrace = 0;
	int32_t expected_next_sync = 0;
	int32_t unexpected_syncs = 0;
	int32_t last_correction = 0;

	bool operator==(const Flywheel &) const = default;
};

} // namespace Outputs::CRT
