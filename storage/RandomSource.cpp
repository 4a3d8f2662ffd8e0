/*
 * Sends each request to a substitute function if one is installed, else to the C library or system
 * clock. The two pointers are independent, so either source can be replaced alone.
 */
#include "storage/RandomSource.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>

namespace {

std::atomic<Storage::RandomSource::RandFunction> rand_function{nullptr};
std::atomic<Storage::RandomSource::ClockFunction> clock_function{nullptr};

} // namespace

namespace Storage::RandomSource {

void set_rand(RandFunction function) { rand_function = function; }
void set_clock(ClockFunction function) { clock_function = function; }

int rand() {
	// Loaded once, so the test and the call use the same pointer even if it is reset in between.
	const auto function = rand_function.load(std::memory_order_relaxed);
	return function ? function() : std::rand();
}

uint64_t microseconds() {
	const auto function = clock_function.load(std::memory_order_relaxed);
	if(function) return function();
	return uint64_t(
	    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
	        .count());
}

} // namespace Storage::RandomSource
