/*
 * Stores to and answers from the register that select() last latched, fetching the host's time
 * only once the RAM, status and fixed registers are ruled out.
 */
#include "machines/pccompatible/RTC.hpp"

#include "storage/LocalTime.hpp"

namespace PCCompatible {

void RTC::write(uint8_t value) {
	switch(selected_) {
	case 0x0a:
		status_a_ = value;
		break;
	case 0x0b:
		status_b_ = value;
		break;
	default:
		// RAM starts at register 0x0e, so 0x3f lands on element 49, the last; writes to the time
		// registers are dropped.
		if(selected_ >= 0x0e && selected_ < 0x40) ram_[size_t(selected_ - 0x0e)] = value;
		break;
	}
}

uint8_t RTC::read() const {
	const bool binary = status_b_ & 0x04;
	const auto encode = [binary](int value) {
		return binary ? uint8_t(value) : uint8_t(((value / 10) << 4) | (value % 10));
	};

	if(selected_ >= 0x0e && selected_ < 0x40 && selected_ != 0x32) return ram_[size_t(selected_ - 0x0e)];
	switch(selected_) {
	case 0x01:
	case 0x03:
	case 0x05:
		return 0;
	case 0x0a:
		return status_a_ & 0x7f;
	case 0x0b:
		return status_b_;
	case 0x0c:
	case 0x0d:
		return 0xff;
	default:
		break;
	}
	if(selected_ > 0x32) return 0xff;

	const std::tm time = Storage::LocalTime::now();
	switch(selected_) {
	case 0x00:
		return encode(time.tm_sec);
	case 0x02:
		return encode(time.tm_min);
	case 0x04:
		if(status_b_ & 0x02) return encode(time.tm_hour);
		// Midnight gives (0 + 11) % 12 + 1 = 12; hour 13 gives 1 with bit 7 marking the afternoon,
		// so 0x81.
		return uint8_t(encode((time.tm_hour + 11) % 12 + 1) | (time.tm_hour >= 12 ? 0x80 : 0x00));
	case 0x06:
		return encode(time.tm_wday + 1);
	case 0x07:
		return encode(time.tm_mday);
	case 0x08:
		return encode(time.tm_mon + 1);
	case 0x09:
		return encode(time.tm_year % 100);
	case 0x32:
		// tm_year counts from 1900: for 2024 it is 124, giving 1 + 19 = 20 here and 24 from
		// register 0x09.
		return encode(time.tm_year / 100 + 19);
	default:
		return 0xff;
	}
}

} // namespace PCCompatible
