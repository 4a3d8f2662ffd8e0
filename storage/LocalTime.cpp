/*
 * Answers the installed function's time if there is one, else breaks the RandomSource clock down
 * into local calendar fields.
 */
#include "storage/LocalTime.hpp"

#include "storage/RandomSource.hpp"

#include <atomic>

namespace {

std::atomic<Storage::LocalTime::Function> source{nullptr};

} // namespace

namespace Storage::LocalTime {

void set_source(Function function) { source = function; }

std::tm now() {
	if(const auto function = source.load(std::memory_order_relaxed)) return function();

	const std::time_t seconds = std::time_t(Storage::RandomSource::microseconds() / 1'000'000);
	std::tm local{};
	if(!localtime_r(&seconds, &local)) {
		// Clears whatever the failed call left; tm_year counts from 1900 and a tm_mon of 0 is
		// January.
		local = std::tm{};
		local.tm_mday = 1;
		local.tm_year = 80;
		local.tm_wday = 2; // a Tuesday
	}
	return local;
}

} // namespace Storage::LocalTime
