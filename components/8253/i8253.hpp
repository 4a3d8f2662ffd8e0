#pragma once

#include "utility/HotInline.hpp"
#include "utility/Log.hpp"

#include <array>
#include <cstdint>

// The Intel 8253 programmable interval timer: three 16-bit down-counters on one input clock.
//
//	control word (address 3): bits 7-6 channel (3: no effect), bits 5-4 access (00 latch the counter,
//	                          01 low byte only, 10 high byte only, 11 low then high), bits 3-1 mode
//	                          (6 and 7 mean 2 and 3), bit 0 BCD (accepted, never applied)
//	count (addresses 0-2):    the reload value, a byte at a time as the access mode says
//	reads (addresses 0-2):    the latch: the count last written, or the counter as a latch command
//	                          caught it; never the live counter
//
// Modes 0 and 1 (interrupt on terminal count; there is no gate input, so 1 acts as 0), 2 (rate
// generator) and 3 (square wave) are modelled. Modes 4 and 5 are stored and reported once through the
// log; a channel in either does not count.
//
// Observer contract: `void update_output(int channel, bool output)` is called, from within tick,
// set_control or write, each time a channel's OUT pin changes, and at no other time.
namespace Intel::i8253 {

template <typename Observer> class i8253 {
public:
	explicit i8253(Observer &observer) : observer_(observer) {}

	void set_control(uint8_t value) {
		const int index = value >> 6;
		if(index == 3) return;
		Channel &channel = channels_[size_t(index)];

		const int access = (value >> 4) & 3;
		if(!access) {
			channel.latch = channel.counter;
			return;
		}
		channel.access = Access(access - 1);
		channel.next_is_high = false;
		channel.mode = (value >> 1) & 7;
		if(channel.mode >= 6) channel.mode -= 4;

		switch(channel.mode) {
		case 0:
		case 1:
			set_output(index, false);
			channel.awaiting_reload = true;
			break;
		case 2:
		case 3:
			set_output(index, true);
			channel.awaiting_reload = true;
			break;
		default: {
			static Log::HardwareNote unimplemented(Log::Hardware::Unimplemented, "i8253");
			unimplemented("mode %d is not modelled; channel %d stops counting", channel.mode, index);
		} break;
		}
	}

	void write(int index, uint8_t value) {
		Channel &channel = channels_[size_t(index)];
		switch(channel.access) {
		case Access::LowOnly:
			channel.reload = uint16_t((channel.reload & 0xff00) | value);
			break;
		case Access::HighOnly:
			channel.reload = uint16_t((channel.reload & 0x00ff) | (value << 8));
			break;
		case Access::LowHigh:
			channel.next_is_high = !channel.next_is_high;
			if(channel.next_is_high) {
				channel.reload = uint16_t((channel.reload & 0xff00) | value);
				channel.latch = channel.reload;
				channel.awaiting_reload = true;
				return;
			}
			channel.reload = uint16_t((channel.reload & 0x00ff) | (value << 8));
			break;
		}

		channel.latch = channel.reload;
		channel.awaiting_reload = false;
		switch(channel.mode) {
		case 0:
		case 1:
			channel.counter = channel.reload;
			set_output(index, false);
			break;
		case 3:
			channel.counter = uint16_t(channel.reload & ~1);
			break;
		default:
			channel.counter = channel.reload;
			break;
		}
	}

	uint8_t read(int index) {
		Channel &channel = channels_[size_t(index)];
		switch(channel.access) {
		case Access::LowOnly:
			return uint8_t(channel.latch);
		case Access::HighOnly:
			return uint8_t(channel.latch >> 8);
		default:
			channel.next_is_high = !channel.next_is_high;
			return channel.next_is_high ? uint8_t(channel.latch) : uint8_t(channel.latch >> 8);
		}
	}

	// One input clock, to channels 0, 1 and 2 in that order.
	void tick() {
		tick_channel<0>();
		tick_channel<1>();
		tick_channel<2>();
	}

	// Test and debugging inspection.
	bool output(int index) const { return channels_[size_t(index)].output; }
	uint16_t counter(int index) const { return channels_[size_t(index)].counter; }

private:
	enum class Access { LowOnly, HighOnly, LowHigh };
	struct Channel {
		Access access = Access::LowHigh;
		int mode = 0;
		bool awaiting_reload = true;
		uint16_t counter = 0;
		uint16_t reload = 0;
		uint16_t latch = 0;
		bool output = false;
		bool next_is_high = false;
	};

	template <int index> VYBRM_HOT_INLINE void tick_channel() {
		Channel &channel = channels_[index];
		if(channel.awaiting_reload) return;

		switch(channel.mode) {
		case 0:
		case 1:
			// Counting goes on past the terminal count; the output stays high until reprogrammed.
			if(channel.counter <= 1) set_output(index, true);
			--channel.counter;
			break;
		case 2:
			// Low for one clock in every `reload`; a count of 0 means 65,536.
			if(channel.counter == 2) {
				set_output(index, false);
				channel.counter = 1;
			} else if(channel.counter == 1) {
				set_output(index, true);
				channel.counter = channel.reload;
			} else {
				--channel.counter;
			}
			break;
		case 3:
			// Counts down by two; an odd reload gives the high half the extra clock.
			if(channel.counter == 1 || channel.counter == 2) {
				set_output(index, !channel.output);
				channel.counter = channel.output ? channel.reload : uint16_t(channel.reload & ~1);
			} else {
				channel.counter = uint16_t(channel.counter - 2);
			}
			break;
		default:
			break;
		}
	}

	void set_output(int index, bool output) {
		Channel &channel = channels_[size_t(index)];
		if(channel.output == output) return;
		channel.output = output;
		observer_.update_output(index, output);
	}

	Observer &observer_;
	std::array<Channel, 3> channels_{};
};

} // namespace Intel::i8253
