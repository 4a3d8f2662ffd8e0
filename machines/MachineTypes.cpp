#include "machines/MachineTypes.hpp"

#include "outputs/speaker/Speaker.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace MachineTypes {

void TimedMachine::run_for(double seconds) {
	// Evaluated in exactly this order so that the carried fraction matches from call to call.
	const double total = seconds * clock_rate * speed_multiplier + clock_conversion_error;

	// Outside the 32-bit range the count saturates rather than invoking an undefined conversion; a NaN
	// (a caller passing garbage) runs nothing and drops the carry rather than poisoning every later call.
	if(std::isnan(total)) {
		clock_conversion_error = 0.0;
		run_for_cycles(Cycles(0));
		return;
	}
	clock_conversion_error = std::fmod(total, 1.0);

	constexpr double lowest = double(std::numeric_limits<int32_t>::min());
	constexpr double highest = double(std::numeric_limits<int32_t>::max());
	const int32_t cycles = total <= lowest    ? std::numeric_limits<int32_t>::min()
	                       : total >= highest ? std::numeric_limits<int32_t>::max()
	                                          : int32_t(total);
	run_for_cycles(Cycles(cycles));
}

void TimedMachine::set_speed_multiplier(double multiplier) {
	if(multiplier == speed_multiplier) return;
	speed_multiplier = multiplier;

	// Running faster produces more input per output sample; the speaker divides its output rate to keep
	// pace with the wall clock.
	if(auto *const producer = dynamic_cast<AudioProducer *>(this)) {
		if(auto *const speaker = producer->get_speaker()) {
			speaker->set_input_rate_multiplier(float(multiplier));
		}
	}
}

Outputs::Display::ScanStatus ScanProducer::get_scaled_scan_status() {
	Outputs::Display::ScanStatus status = get_scan_status();

	// Every scan producer is also a timed machine; one that is not has no clock to scale by.
	const auto *const timed = dynamic_cast<const TimedMachine *>(this);
	if(!timed) return status;

	// The rate passes through single precision on its way: a clock rate above 2^24 divides by its
	// nearest float.
	const double divisor = double(float(timed->get_clock_rate()));
	status.field_duration /= divisor;
	status.field_duration_gradient /= divisor;
	status.retrace_duration /= divisor;
	return status;
}

} // namespace MachineTypes
