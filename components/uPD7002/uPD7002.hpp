#pragma once

#include "utility/ClockReceiver.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

// The NEC µPD7002 four-channel analogue-to-digital converter. Software starts a conversion on one
// channel in 8- or 12-bit precision; the result is ready a fixed time later, when the end-of-
// conversion interrupt rises until the result's high byte is read or another conversion starts.
//
// Inputs are fractions of full scale, 0 to 1; the input is sampled when the conversion completes.
namespace NEC {

class uPD7002 {
public:
	// `clock_rate` is in the units `run_for` counts, per second; an 8-bit conversion takes 1/250 of it
	// and a 12-bit one 1/100, as the datasheet's 4 ms and 10 ms.
	explicit uPD7002(HalfCycles clock_rate);

	void set_input(int channel, float value) { inputs_[size_t(channel & 3)] = value; }

	// Address 0 starts a conversion; the other addresses are read-only.
	void write(int address, uint8_t value);

	// 0: status; 1: result high byte, which ends the interrupt; 2: result low byte; 3: 0xff.
	uint8_t read(int address);

	// Called on every bus access of its host, so the count is kept here, where it inlines.
	void run_for(HalfCycles time) {
		if(!conversion_time_remaining_) return;
		if(time.as_integral() < conversion_time_remaining_) {
			conversion_time_remaining_ -= time.as_integral();
			return;
		}
		complete_conversion();
	}

	bool get_interrupt_line() const { return interrupt_; }

	// Time, in the units `run_for` counts, until the running conversion ends; 0 while none runs.
	int64_t time_until_conversion_ends() const { return conversion_time_remaining_; }

	class Delegate {
	public:
		virtual void did_change_interrupt_status(uPD7002 *converter) = 0;

	protected:
		~Delegate() = default;
	};
	void set_delegate(Delegate *delegate) { delegate_ = delegate; }

private:
	void complete_conversion();
	void set_interrupt(bool interrupt);

	std::array<float, 4> inputs_{};
	uint16_t result_ = 0; // left-aligned
	bool interrupt_ = false;
	uint8_t channel_ = 0;
	uint8_t flag_ = 0; // bit 2 of the last start, read back in the status
	bool high_precision_ = false;
	int64_t conversion_time_remaining_ = 0; // 0: none running
	int64_t fast_conversion_time_, slow_conversion_time_;
	Delegate *delegate_ = nullptr;
};

} // namespace NEC
