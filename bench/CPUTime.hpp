#pragma once

// The process's CPU time, which the benches divide emulated time by: unlike the wall clock it is not
// stretched by other work on a shared machine.

#include <ctime>

inline double cpu_seconds() {
	timespec now{};
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
