#pragma once

#include "utility/ClockReceiver.hpp"

#include <string>

namespace MachineTypes {

// A machine that runs in time. The owner asks for wall-clock seconds; the machine is asked for whole
// cycles of its own master clock, with the fraction of a cycle carried to the next call so that
// nothing is lost or gained over a long run.
class TimedMachine {
public:
	enum Output : int {
		Video = 1, // bring video output up to date
		Audio = 2, // push pending audio
	};

	// Runs for `seconds` of emulated time at the current speed multiplier: exactly one call of
	// run_for_cycles, with zero where the time adds up to less than a cycle. The caller keeps a
	// single call below 2^31 cycles.
	void run_for(double seconds);

	// From the next run_for on, runs `multiplier` emulated seconds per second asked; the machine's
	// speaker, if it has one, produces output at the same pace.
	void set_speed_multiplier(double multiplier);
	double get_speed_multiplier() const { return speed_multiplier; }

	// How well the inserted media suits the machine, where it can judge that while running.
	virtual float get_confidence() { return 0.5f; }
	// A short description of what is running, where the machine has one.
	virtual std::string type_description() { return {}; }
	// Brings the outputs named by `outputs` (bits of Output) up to date.
	virtual void flush_output(int outputs) { (void)outputs; }

	// Runs the machine for a whole number of its own cycles.
	virtual void run_for_cycles(Cycles cycles) = 0;

	double get_clock_rate() const { return clock_rate; }

protected:
	~TimedMachine() = default;

	// Set once, in the machine's constructor, to the rate at which run_for_cycles counts.
	void set_clock_rate(double rate) { clock_rate = rate; }

	double clock_rate = 1.0;             // cycles per second of the master clock
	double clock_conversion_error = 0.0; // the fraction of a cycle owed from earlier calls
	double speed_multiplier = 1.0;
};

} // namespace MachineTypes
