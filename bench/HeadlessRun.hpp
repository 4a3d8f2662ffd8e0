#pragma once

// The run every machine bench times: the machine run a frame of emulated time at a time, with its video
// and audio flushed after each frame as a host would, measured in CPU seconds.

#include "CPUTime.hpp"
#include "SinkScanTarget.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"

#include <cstdio>

struct HeadlessRun {
	double emulated = 0.0; // seconds, whole frames: at least as many as were asked for
	double elapsed = 0.0;  // CPU seconds
};

// Runs `machine` until at least `seconds` of emulated time have passed, `frame` seconds at a time.
inline HeadlessRun run_headless(MachineTypes::TimedMachine &machine, double seconds, double frame) {
	HeadlessRun run;
	const double start = cpu_seconds();
	for(; run.emulated < seconds; run.emulated += frame) {
		machine.run_for(frame);
		machine.flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	run.elapsed = cpu_seconds() - start;
	return run;
}

// The same, with the machine's video going to a scan target that keeps nothing, detached again after.
template <typename MachineT> HeadlessRun run_headless_into_sink(MachineT &machine, double seconds, double frame) {
	SinkScanTarget sink;
	auto &producer = dynamic_cast<MachineTypes::ScanProducer &>(machine);
	producer.set_scan_target(&sink);
	const HeadlessRun run = run_headless(dynamic_cast<MachineTypes::TimedMachine &>(machine), seconds, frame);
	producer.set_scan_target(nullptr);
	return run;
}

// The two lines a bench prints: its rate, and the work done as emulated cycles of a `clock_rate` clock.
inline void print_headless_run(const char *what, const HeadlessRun &run, double clock_rate) {
	std::printf("%s: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n", what,
	            run.emulated, run.elapsed, run.emulated / run.elapsed);
	std::printf("emulated cycles: %.0f\n", run.emulated * clock_rate);
}
