#pragma once

// Included by 6526.hpp: the register file, the cycle loop, time of day and the serial input.

#include <algorithm>
#include <limits>

namespace MOS::MOS6526 {

template <typename PortHandlerT, int personality>
void MOS6526<PortHandlerT, personality>::write(int address, uint8_t value) {
	address &= 0x0f;
	switch(address) {
	case 0x0:
	case 0x1:
		output[address] = value;
		update_port(address);
		break;
	case 0x2:
	case 0x3:
		data_direction[address - 2] = value;
		update_port(address - 2);
		break;

	// A latch write made just after a cycle that reloaded the counter lands in the counter too.
	case 0x4:
	case 0x6: {
		Counter &counter = counters[(address - 4) >> 1];
		counter.reload = uint16_t((counter.reload & 0xff00) | value);
		if(counter.pending & Counter::ReloadNow) counter.value = counter.reload;
	} break;
	case 0x5:
	case 0x7: {
		// Writing the high byte starts the timer and asks for a reload.
		Counter &counter = counters[(address - 5) >> 1];
		counter.reload = uint16_t((counter.reload & 0x00ff) | (value << 8));
		counter.control |= 0x01;
		const bool reloading = counter.pending & Counter::ReloadNow;
		counter.pending |= Counter::ReloadRequested;
		if(reloading) counter.value = counter.reload;
	} break;

	// Time of day: writing the top bytes halts the clock until the bottom byte follows.
	case 0x8:
	case 0x9:
	case 0xa: {
		const int shift = (address - 8) * 8;
		uint32_t &target = tod_writes_alarm ? tod_alarm : tod_value;
		target = (target & ~(0xffu << shift)) | (uint32_t(value) << shift);
		if(!tod_writes_alarm) tod_increment_mask = address == 0x8 ? ~uint32_t(0) : 0;
	} break;
	case 0xb:
	case 0xc:
		break; // unused, and a serial port that never transmits

	case 0xd:
		if(value & 0x80) {
			interrupt_mask |= value & 0x7f;
		} else {
			interrupt_mask &= ~value;
		}
		interrupt_mask &= 0x1f;
		if(interrupt_mask & interrupt_flags) interrupt_delay |= 1;
		break;

	case 0xe:
		counters[0].control = value;
		tod_input_flag = value & 0x80;
		if(bool(value & 0x40) != shift_is_output) {
			shift_is_output = value & 0x40;
			shift_bits = 0;
		}
		break;
	case 0xf:
		counters[1].control = value;
		tod_writes_alarm = value & 0x80;
		break;
	}
}

template <typename PortHandlerT, int personality> uint8_t MOS6526<PortHandlerT, personality>::read(int address) {
	address &= 0x0f;
	switch(address) {
	case 0x0:
	case 0x1: {
		const uint8_t direction = data_direction[address];
		if(direction == 0xff) return output[address];
		return uint8_t((port_handler_.get_port_input(Port(address)) & ~direction) | (output[address] & direction));
	}
	case 0x2:
	case 0x3:
		return data_direction[address - 2];
	case 0x4:
		return uint8_t(counters[0].value);
	case 0x5:
		return uint8_t(counters[0].value >> 8);
	case 0x6:
		return uint8_t(counters[1].value);
	case 0x7:
		return uint8_t(counters[1].value >> 8);

	// Reading the top byte freezes what the lower two read until the bottom byte has been read; the tag in
	// the top byte tells a latched zero from no latch.
	case 0x8: {
		const uint32_t time = tod_latch ? tod_latch : tod_value;
		tod_latch = 0;
		return uint8_t(time);
	}
	case 0x9:
		return uint8_t((tod_latch ? tod_latch : tod_value) >> 8);
	case 0xa:
		tod_latch = tod_value | 0xff00'0000;
		return uint8_t(tod_value >> 16);
	case 0xb:
		return 0xff;
	case 0xc:
		return shift_data;
	case 0xd: {
		const uint8_t result = interrupt_flags;
		interrupt_flags = 0;
		interrupt_delay &= ~3;
		return result;
	}
	case 0xe:
		return counters[0].control;
	default:
		return counters[1].control;
	}
}

template <typename PortHandlerT, int personality>
void MOS6526<PortHandlerT, personality>::run_for(HalfCycles half_cycles) {
	half_cycle_carry += half_cycles.as_integral();
	int64_t cycles = half_cycle_carry >> 1;
	half_cycle_carry &= 1;
	cycles = std::min<int64_t>(cycles, std::numeric_limits<int32_t>::max());

	while(cycles) {
		// Stretches in which neither counter's pipeline moves and neither can underflow pass at once: each
		// counter then either holds or counts down by one a cycle.
		if(!interrupt_delay && !cnt_edge) {
			const int64_t quiet =
			    std::min(counters[0].template quiet_cycles<false>(), counters[1].template quiet_cycles<true>());
			if(quiet) {
				const int64_t skipped = std::min(cycles, quiet);
				counters[0].skip(skipped);
				counters[1].skip(skipped);
				cycles -= skipped;
				continue;
			}
		}
		--cycles;

		if(interrupt_delay & 1) interrupt_flags |= 0x80;
		interrupt_delay = (interrupt_delay << 1) & ~3;

		const bool underflow_a = counters[0].template advance<false>(false, cnt_state, cnt_edge);
		const bool underflow_b = counters[1].template advance<true>(underflow_a, cnt_state, cnt_edge);
		if(underflow_a || underflow_b) raise(uint8_t((underflow_a ? 1 : 0) | (underflow_b ? 2 : 0)));
		cnt_edge = false;
	}
}

template <typename PortHandlerT, int personality> void MOS6526<PortHandlerT, personality>::advance_tod(int ticks) {
	const uint32_t increment = uint32_t(ticks) & tod_increment_mask;
	const bool alarm = tod_would_alarm(ticks);
	tod_value = (tod_value + increment) & 0xff'ffff;
	if(alarm) raise(0x04);
}

template <typename PortHandlerT, int personality> void MOS6526<PortHandlerT, personality>::set_flag_input(bool level) {
	if(!level) raise(0x10);
	flag_state = level;
}

template <typename PortHandlerT, int personality>
bool MOS6526<PortHandlerT, personality>::serial_line_did_produce_bit(Serial::Line<true> *, int bit) {
	if(shift_is_output) return true;
	shift_register = uint8_t((shift_register << 1) | (bit & 1));
	if(++shift_bits == 8) {
		shift_bits = 0;
		shift_data = shift_register;
		raise(0x08);
	}
	return true;
}

} // namespace MOS::MOS6526
