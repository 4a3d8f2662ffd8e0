/*
 * Turns control and data accesses and DCD changes into register state and a single interrupt
 * output. Both channels share one register pointer, so a WR0 write through either channel selects
 * the register for the next control access through whichever channel; data accesses leave it
 * alone. Each public entry point ends by recomputing the output, which reaches the delegate only
 * when it differs from the last one.
 */
#include "components/Z8530/z8530.hpp"

using namespace Zilog::SCC;

namespace {
constexpr uint8_t MasterInterruptEnable = 0x08;
constexpr uint8_t StatusHigh = 0x10;
constexpr uint8_t DCDInterruptEnable = 0x08;
} // namespace

uint8_t z8530::read(int address) {
	Channel &channel = channels_[address & 1];
	if(address & 2) return channel.data;

	uint8_t result = 0;
	switch(pointer_) {
	case 0:
		result = channel.dcd ? 0x08 : 0x00;
		break;
	case 1:
		result = 0x01;
		break;
	case 2:
		if(address & 1) break; // RR2 through channel A reads 0.
		{
			// The status code says which source is asking: channel B's external/status first (1),
			// then channel A's (5); with neither, the vector reads as written.
			int code = -1;
			// Master enable is not consulted here, so the status code appears even while WR9 holds
			// the output low.
			if(channels_[0].interrupt_requested())
				code = 1;
			else if(channels_[1].interrupt_requested())
				code = 5;
			result = wr2_;
			if(code >= 0) {
				// With WR2 0xf0 and code 5, status low gives 0xfa and status high gives 0xd0.
				result = (wr9_ & StatusHigh) ? uint8_t((result & ~0x70) | (code << 4))
				                             : uint8_t((result & ~0x0e) | (code << 1));
			}
		}
		break;
	case 15:
		result = channel.external_status_latch;
		break;
	default:
		break;
	}
	pointer_ = 0;
	update_interrupt_line();
	return result;
}

void z8530::write(int address, uint8_t value) {
	Channel &channel = channels_[address & 1];
	if(address & 2) {
		channel.data = value;
	} else {
		switch(pointer_) {
		case 2:
			wr2_ = value;
			pointer_ = 0;
			break;
		case 9:
			wr9_ = value;
			pointer_ = 0;
			break;
		default: {
			const int reg = pointer_;
			write_channel_register(channel, reg, value);
			if(reg == 0) {
				// 0x0f selects register 15: low bits 7, plus 8 for point high.
				pointer_ = (value & 7) | (((value & 0x38) == 0x08) ? 8 : 0);
			} else {
				pointer_ = 0;
			}
		} break;
		}
	}
	update_interrupt_line();
}

void z8530::write_channel_register(Channel &channel, int reg, uint8_t value) {
	switch(reg) {
	case 0:
		// Command 2: reset external/status interrupts. The other commands concern transmission and
		// reception, which are not modelled.
		if(((value >> 3) & 7) == 2) {
			channel.external_status_pending = false;
			channel.external_status_latch = 0;
		}
		break;
	case 1:
		channel.wr1 = value;
		break;
	case 15:
		channel.wr15 = value;
		break;
	default:
		break;
	}
}

void z8530::set_dcd(int channel_index, bool level) {
	Channel &channel = channels_[channel_index & 1];
	if(channel.dcd != level) {
		channel.dcd = level;
		// WR15 is consulted only at the moment of change: enabling it later does not latch an
		// earlier edge.
		if(channel.wr15 & DCDInterruptEnable) {
			channel.external_status_pending = true;
			channel.external_status_latch |= 0x08;
		}
	}
	update_interrupt_line();
}

void z8530::update_interrupt_line() {
	const bool line =
	    (wr9_ & MasterInterruptEnable) && (channels_[0].interrupt_requested() || channels_[1].interrupt_requested());
	if(line == interrupt_line_) return;
	// Stored before the call, so a delegate that reads the line sees the new level.
	interrupt_line_ = line;
	if(delegate_) delegate_->did_change_interrupt_status(this, line);
}
