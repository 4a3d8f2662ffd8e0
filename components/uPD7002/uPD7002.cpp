#include "components/uPD7002/uPD7002.hpp"

#include <algorithm>

using namespace NEC;

// A conversion always takes some time, however slow the clock given.
uPD7002::uPD7002(HalfCycles clock_rate)
    : fast_conversion_time_(std::max<int64_t>(1, clock_rate.as_integral() / 250)),
      slow_conversion_time_(std::max<int64_t>(1, clock_rate.as_integral() / 100)) {}

void uPD7002::write(int address, uint8_t value) {
	if(address & 3) return;

	// A conversion already under way is abandoned.
	channel_ = value & 3;
	flag_ = value & 4;
	high_precision_ = value & 8;
	conversion_time_remaining_ = high_precision_ ? slow_conversion_time_ : fast_conversion_time_;
	set_interrupt(false);
}

uint8_t uPD7002::read(int address) {
	switch(address & 3) {
	default:
		return uint8_t(channel_ | flag_ | (high_precision_ ? 0x08 : 0x00) | (conversion_time_remaining_ ? 0x00 : 0x40) |
		               (interrupt_ ? 0x00 : 0x80));
	case 1:
		set_interrupt(false);
		return uint8_t(result_ >> 8);
	case 2:
		return uint8_t(result_);
	case 3:
		return 0xff;
	}
}

void uPD7002::complete_conversion() {
	// Inputs are clamped to full scale: a converter saturates rather than wraps.
	conversion_time_remaining_ = 0;
	const float input = std::clamp(inputs_[channel_], 0.0f, 1.0f);
	const auto sample = uint16_t(input == input ? input * 65535.0f : 0.0f);
	result_ = sample & (high_precision_ ? 0xfff0 : 0xff00);
	set_interrupt(true);
}

void uPD7002::set_interrupt(bool interrupt) {
	if(interrupt == interrupt_) return;
	interrupt_ = interrupt;
	if(delegate_) delegate_->did_change_interrupt_status(this);
}
