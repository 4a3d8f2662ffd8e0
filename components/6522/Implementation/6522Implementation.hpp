#pragma once

#include "utility/HotInline.hpp"

// Included by 6522.hpp only.
//
// How the chip keeps time.
//
// Every cycle is two steps. Phase 1 applies what the previous count produced: a counter that has just
// gone from 0 to 0xFFFF expires there, raising its flag, reloading (timer 1 free-running) or toggling
// PB7. Phase 2 counts: each counter decrements, or takes a value written to T1C-H/T2C-H during the
// cycle, which therefore wins over that cycle's decrement; pulse outputs on CA2/CB2 end; the φ2 shift
// modes shift.
//
// Machines access the chip before running it for the access's cycle, so a write of T1C-H with latch
// N loads N in that cycle's phase 2; reads in the following cycles see N, N-1, ... 0, 0xFFFF; the
// flag rises in phase 1 of cycle N + 2, which is N + 1.5 cycles after the write, as the datasheet's
// one-shot timing gives. A free-running timer then reloads in that cycle's phase 2 and counts the
// latch down again, so it interrupts every N + 2 cycles. In the timer-2 shift modes T2's low byte
// does the same with T2's low latch: each count-down past zero is one edge of the shift clock.
//
// Expiry is detected by remembering each counter's value before the latest phase 2 rather than by a
// second countdown, so an idle cycle costs two comparisons per timer.

namespace MOS::MOS6522 {

// MARK: - Registers.

template <typename T> uint8_t MOS6522<T>::read(int address) {
	// IRB holds the pins and ORB, whose levels quiet time does not move; only a handler that hears time needs the
	// counters brought up to date for it.
	if constexpr(!handler_hears_time) {
		if(!(address & 0xf)) return read_port_b();
	}

	// A read moves nothing the quiet count depends on, except IRA's handshake on CA2 and the shift register's
	// restart: for the others the cycles known to be quiet stay known, and a processor polling the chip does
	// not cost a fresh look at its timers each time.
	if((address & 0xf) == 0x1 || (address & 0xf) == 0xa) {
		catch_up();
	} else {
		catch_up_keeping_quiet();
	}
	switch(address & 0xf) {
	case 0x0:
		return read_port_b();
	case 0x1: // IRA
		if(ca2_mode_ != Cx2Mode::Plain) set_ca2_state(Cx2State::Low);
		ifr_ &= uint8_t(~(CA1 | ca2_flag_cleared_by_access()));
		evaluate_interrupt();
		return read_port_a();
	case 0x2:
		return ddrb_;
	case 0x3:
		return ddra_;
	case 0x4:
		ifr_ &= uint8_t(~Timer1);
		evaluate_interrupt();
		return uint8_t(t1_counter_);
	case 0x5:
		return uint8_t(t1_counter_ >> 8);
	case 0x6:
		return uint8_t(t1_latch_);
	case 0x7:
		return uint8_t(t1_latch_ >> 8);
	case 0x8:
		ifr_ &= uint8_t(~Timer2);
		evaluate_interrupt();
		return uint8_t(t2_counter_);
	case 0x9:
		return uint8_t(t2_counter_ >> 8);
	case 0xa:
		sr_bits_left_ = 8;
		ifr_ &= uint8_t(~ShiftRegister);
		evaluate_interrupt();
		return sr_;
	case 0xb:
		return acr_;
	case 0xc:
		return pcr_;
	case 0xd:
		return uint8_t(ifr_ | (get_interrupt_line() ? 0x80 : 0x00));
	case 0xe:
		return uint8_t(ier_ | 0x80);
	default: // 0xf: IRA without handshake
		evaluate_interrupt();
		return read_port_a();
	}
}

template <typename T> void MOS6522<T>::write(int address, uint8_t value) {
	catch_up();
	switch(address & 0xf) {
	case 0x0: // ORB
		if(cb2_mode_ != Cx2Mode::Plain) set_cb2_state(Cx2State::Low);
		orb_ = value;
		hand_over_time();
		output_port_b();
		ifr_ &= uint8_t(~(CB1 | cb2_flag_cleared_by_access()));
		evaluate_interrupt();
		break;
	case 0x1: // ORA
		if(ca2_mode_ != Cx2Mode::Plain) set_ca2_state(Cx2State::Low);
		ora_ = value;
		hand_over_time();
		output_port_a();
		ifr_ &= uint8_t(~(CA1 | ca2_flag_cleared_by_access()));
		evaluate_interrupt();
		break;
	case 0x2:
		ddrb_ = value;
		break;
	case 0x3:
		ddra_ = value;
		break;
	case 0x4:
	case 0x6:
		t1_latch_ = uint16_t((t1_latch_ & 0xff00) | value);
		break;
	case 0x5: // T1C-H
		t1_latch_ = uint16_t((t1_latch_ & 0x00ff) | (value << 8));
		t1_pending_load_ = t1_latch_;
		t1_armed_ = true;
		if(acr_ & 0x80) {
			// The datasheet: PB7 goes low when T1C-H is written and returns high at time-out.
			pb7_output_ &= 0x7f;
			output_port_b();
		}
		ifr_ &= uint8_t(~Timer1);
		evaluate_interrupt();
		break;
	case 0x7:
		t1_latch_ = uint16_t((t1_latch_ & 0x00ff) | (value << 8));
		break;
	case 0x8:
		t2_latch_ = value;
		break;
	case 0x9: // T2C-H
		ifr_ &= uint8_t(~Timer2);
		t2_pending_load_ = (value << 8) | t2_latch_;
		t2_armed_ = true;
		evaluate_interrupt();
		break;
	case 0xa:
		sr_ = value;
		sr_bits_left_ = 8;
		ifr_ &= uint8_t(~ShiftRegister);
		evaluate_interrupt();
		break;
	case 0xb:
		acr_ = value;
		t2_counted_to_zero_ = false; // a count that reached zero is news only to pulse counting
		evaluate_cb2();
		if(!(acr_ & 0x80)) pb7_output_ |= 0x80;
		output_port_b();
		break;
	case 0xc:
		pcr_ = value;
		decode_pcr();
		break;
	case 0xd:
		ifr_ &= uint8_t(~value);
		evaluate_interrupt();
		break;
	case 0xe:
		if(value & 0x80) {
			ier_ |= value;
		} else {
			ier_ &= uint8_t(~value);
		}
		evaluate_interrupt();
		break;
	default: // 0xf: ORA without handshake
		ora_ = value;
		hand_over_time();
		output_port_a();
		evaluate_interrupt();
		break;
	}
}

// IRB: unlike IRA, a read starts no handshake; the datasheet has CB2's only on writes.
template <typename T> uint8_t MOS6522<T>::read_port_b() {
	ifr_ &= uint8_t(~(CB1 | cb2_flag_cleared_by_access()));
	evaluate_interrupt();
	hand_over_time();
	uint8_t result = uint8_t((orb_ & ddrb_) | (handler_.get_port_input(Port::B) & ~ddrb_));
	if(acr_ & 0x80) result = uint8_t((result & 0x7f) | (pb7_output_ & 0x80));
	return result;
}

template <typename T> uint8_t MOS6522<T>::read_port_a() {
	hand_over_time();
	return uint8_t((ora_ & ddra_) | (handler_.get_port_input(Port::A) & ~ddra_));
}

// PCR bits 3..1 control CA2 and bits 7..5 CB2:
//	0xx	input (bit 1: independent interrupt, bit 2: rising active edge)
//	100	handshake output: low on access of the port, high at the next Cx1 transition
//	101	pulse output: low on access of the port, high at the next phase 2
//	110	held low
//	111	held high
template <typename T> void MOS6522<T>::decode_pcr() {
	const auto decode = [](int control, Cx2Mode &mode) {
		mode = Cx2Mode::Plain;
		switch(control) {
		default:
			return Cx2State::Input;
		case 4:
			mode = Cx2Mode::Handshake;
			return Cx2State::Low;
		case 5:
			mode = Cx2Mode::Pulse;
			return Cx2State::High;
		case 6:
			return Cx2State::Low;
		case 7:
			return Cx2State::High;
		}
	};
	set_ca2_state(decode((pcr_ >> 1) & 7, ca2_mode_));
	set_cb2_state(decode((pcr_ >> 5) & 7, cb2_mode_));
}

// MARK: - Shared steps.

template <typename T> void MOS6522<T>::evaluate_interrupt() {
	const bool level = get_interrupt_line();
	if(level == interrupt_posted_) return;
	interrupt_posted_ = level;
	hand_over_time();
	handler_.set_interrupt_status(level);
}

template <typename T> void MOS6522<T>::set_ca2_state(Cx2State state) {
	if(ca2_state_ == state) return;
	ca2_state_ = state;
	if(state == Cx2State::Input) return;
	hand_over_time();
	handler_.set_control_line_output(Port::A, Line::Two, state == Cx2State::High);
}

// While the shift register shifts out, CB2 carries its bit 7; while it shifts in, CB2 is an input and
// is reported high; otherwise it follows the PCR.
template <typename T> void MOS6522<T>::evaluate_cb2() {
	const int mode = shift_mode();
	bool level = true;
	if(mode & 4) {
		level = sr_ & 0x80;
	} else if(!mode) {
		level = cb2_state_ != Cx2State::Low;
	}
	handler_.set_control_line_output(Port::B, Line::Two, level);
}

// While timer 1 drives PB7, the pin is an output whatever DDRB says and carries timer 1's level.
template <typename T> void MOS6522<T>::output_port_b() {
	if(acr_ & 0x80) {
		handler_.set_port_output(Port::B, uint8_t((orb_ & 0x7f) | (pb7_output_ & 0x80)), uint8_t(ddrb_ | 0x80));
	} else {
		handler_.set_port_output(Port::B, orb_, ddrb_);
	}
}

// MARK: - Shift register.

template <typename T> void MOS6522<T>::count_shift() {
	// The count stops at zero: the flag is raised once, at the eighth shift after an SR access.
	if(sr_bits_left_ > 0 && !--sr_bits_left_) set_flags(ShiftRegister);
}

// Shifting in stops after eight bits, until SR is accessed again.
template <typename T> void MOS6522<T>::shift_in() {
	if(!sr_bits_left_) return;
	sr_ = uint8_t((sr_ << 1) | (cb2_input_ ? 1 : 0));
	count_shift();
}

// Mode 4 recirculates bit 7 into bit 0 and never stops; the other shift-out modes stop after eight
// bits until SR is accessed again.
template <typename T> void MOS6522<T>::shift_out() {
	const bool free_running = shift_mode() == 4;
	if(!free_running && !sr_bits_left_) return;
	shift_out_bit(free_running);
	count_shift();
}

// In the shift-out modes CB2 carries bit 7, as evaluate_cb2 has it.
template <typename T> void MOS6522<T>::shift_out_bit(bool free_running) {
	sr_ = uint8_t((sr_ << 1) | (free_running ? sr_ >> 7 : 0));
	handler_.set_control_line_output(Port::B, Line::Two, sr_ & 0x80);
}

// A count-down of T2's low byte in modes 1, 4 and 5: the low byte reloads at the next phase 2, and the
// shift clock changes level while the shifting runs (always in mode 4; for eight bits after an SR
// access in modes 1 and 5). The datasheet: the time between the clock's transitions is N + 2 cycles;
// data goes out on its falling edges and is taken in on its rising edges; the eighth pulse sets the
// SR flag.
template <typename T> [[gnu::noinline]] void MOS6522<T>::timer2_shift_clock() {
	// The reload takes the place of the next phase 2's decrement, as a load from T2C-H would (which
	// wins if one is due).
	if(t2_pending_load_ < 0) t2_pending_load_ = (t2_counter_ & 0xff00) | t2_latch_;
	const int mode = shift_mode();
	if(mode != 4 && !sr_bits_left_) return;

	shift_clock_low_ = !shift_clock_low_;
	if(shift_clock_low_) {
		if(mode != 1) shift_out_bit(mode == 4);
		return;
	}
	if(mode == 1) sr_ = uint8_t((sr_ << 1) | (cb2_input_ ? 1 : 0));
	count_shift();
}

// MARK: - Phases.

template <typename T> void MOS6522<T>::expire_timer2() {
	t2_armed_ = false;
	set_flags(Timer2);
}

template <typename T> VYBRM_HOT_INLINE void MOS6522<T>::phase1() {
	++pending_half_cycles_;

	// Counting PB6 pulses, timer 2 expires as it reaches 0. Counting time, it expires as it passes from 0
	// to 0xFFFF, which its low byte does first: once in every 256 counts, or every N + 2 in the timer-2
	// shift modes.
	if(acr_ & 0x20) [[unlikely]] {
		if(t2_counted_to_zero_ && t2_armed_) expire_timer2();
		t2_counted_to_zero_ = false;
	} else if(uint8_t(t2_counter_) == 0xff && !uint8_t(t2_previous_)) [[unlikely]] {
		if(shifts_under_timer2()) timer2_shift_clock();
		if(t2_counter_ == 0xffff && !t2_previous_ && t2_armed_) expire_timer2();
	}

	if(t1_counter_ == 0xffff && t1_previous_ == 0 && t1_armed_) {
		set_flags(Timer1);
		if(acr_ & 0x40) {
			t1_reload_due_ = true;
		} else {
			t1_armed_ = false;
		}
		if(acr_ & 0x80) {
			pb7_output_ ^= 0x80;
			hand_over_time();
			output_port_b();
		}
	}
}

template <typename T> VYBRM_HOT_INLINE void MOS6522<T>::phase2() {
	++pending_half_cycles_;

	t1_previous_ = t1_counter_;
	t2_previous_ = t2_counter_;

	if(t1_reload_due_) {
		t1_reload_due_ = false;
		t1_counter_ = t1_latch_;
	} else {
		--t1_counter_;
	}

	if(!(acr_ & 0x20)) {
		--t2_counter_;
	} else if(pb6_pulse_pending_) {
		--t2_counter_;
		t2_counted_to_zero_ = !t2_counter_;
	}
	pb6_pulse_pending_ = false;

	if(t1_pending_load_ >= 0) {
		t1_counter_ = uint16_t(t1_pending_load_);
		t1_pending_load_ = -1;
	}
	if(t2_pending_load_ >= 0) {
		// A loaded value is no count-down: whatever it is, it does not expire at the next phase 1.
		t2_counter_ = t2_previous_ = uint16_t(t2_pending_load_);
		t2_pending_load_ = -1;
		t2_counted_to_zero_ = false;
	}

	// A pulse output lasts until the phase 2 of the cycle in which the port was accessed.
	if(cb2_mode_ == Cx2Mode::Pulse && cb2_state_ != Cx2State::High) set_cb2_state(Cx2State::High);
	if(ca2_mode_ == Cx2Mode::Pulse) set_ca2_state(Cx2State::High);

	switch(shift_mode()) {
	case 2:
		shift_in();
		break;
	case 6:
		shift_out();
		break;
	default:
		break;
	}
}

// MARK: - Time in closed form.

// A cycle is quiet when its phase 1 finds no expiry to take effect and its phase 2 only decrements:
// no load, reload or PB6 pulse pending, no pulse output to end and no φ2 shifting. Counting down from
// such a state, timer 1 next expires at the phase 1 after it passes zero, T1 + 1 cycles on; timer 2's
// low byte next passes zero (T2 & 0xff) + 1 cycles on, which in the timer-2 shift modes is an edge of
// the shift clock, and the whole of timer 2 T2 + 1 cycles on. An expiry that is not armed changes
// nothing but the count.
template <typename T> VYBRM_HOT_INLINE int64_t MOS6522<T>::quiet_cycles() const {
	constexpr int64_t Forever = int64_t(1) << 40;
	// Tested without branches first: whatever is pending for the next phase 2.
	if((t1_pending_load_ & t2_pending_load_) >= 0 || (t1_reload_due_ | pb6_pulse_pending_)) return 0;
	const bool counts_pulses = acr_ & 0x20;
	const bool silent_shift_edges = !counts_pulses && shifts_under_timer2() && timer2_shift_edges_silent();
	if(!counts_pulses && !silent_shift_edges && uint8_t(t2_counter_) == 0xff && !uint8_t(t2_previous_)) return 0;
	if(t1_armed_ && t1_counter_ == 0xffff && !t1_previous_) return 0;
	const int mode = shift_mode();
	if((counts_pulses && t2_counted_to_zero_) || (cb2_mode_ == Cx2Mode::Pulse && cb2_state_ != Cx2State::High) ||
	   (ca2_mode_ == Cx2Mode::Pulse && ca2_state_ != Cx2State::High) || ((mode == 2 || mode == 6) && sr_bits_left_)) {
		return 0;
	}

	int64_t quiet = Forever;
	if(t1_armed_) quiet = int64_t(t1_counter_) + 1;
	if(!counts_pulses) {
		if(shifts_under_timer2()) {
			if(!silent_shift_edges) quiet = std::min(quiet, int64_t(t2_counter_ & 0xff) + 1);
		} else if(t2_armed_) {
			quiet = std::min(quiet, int64_t(t2_counter_) + 1);
		}
	}
	return quiet;
}

template <typename T> VYBRM_HOT_INLINE void MOS6522<T>::count_quietly(int64_t cycles) {
	pending_half_cycles_ += HalfCycles(cycles * 2);
	const auto count = uint16_t(cycles);
	t1_previous_ = uint16_t(t1_counter_ - count + 1);
	t1_counter_ = uint16_t(t1_counter_ - count);
	if(acr_ & 0x20) {
		t2_previous_ = t2_counter_;
	} else if((acr_ & 0x1c) && shifts_under_timer2() && timer2_shift_edges_silent()) [[unlikely]] {
		// (ACR bits 4 to 2 clear: no shifting, as most machines leave it, at the cost of one test.)
		count_timer2_shift_quietly(cycles);
	} else {
		t2_previous_ = uint16_t(t2_counter_ - count + 1);
		t2_counter_ = uint16_t(t2_counter_ - count);
	}
}

// T2 in a timer-2 shift mode whose clock edges are silent, as phase 1 and phase 2 would count it. The low
// byte reaches 0xFF (the high byte taking the borrow), the next cycle is an edge, which reloads it with the
// latch N, and from there an edge comes every N + 2 cycles. Mode 4 toggles the shift clock at each edge and
// rotates SR at each fall.
template <typename T> [[gnu::noinline]] void MOS6522<T>::count_timer2_shift_quietly(int64_t cycles) {
	const bool at_edge = uint8_t(t2_counter_) == 0xff && !uint8_t(t2_previous_);
	// The cycle, counting this one as the first, whose phase 1 takes the next count-down.
	const int64_t first = at_edge ? 1 : int64_t(uint8_t(t2_counter_)) + 2;
	if(cycles < first) {
		t2_previous_ = uint16_t(t2_counter_ - cycles + 1);
		t2_counter_ = uint16_t(t2_counter_ - cycles);
		return;
	}

	const int64_t period = int64_t(uint8_t(t2_latch_)) + 2;
	const int64_t edges = 1 + (cycles - first) / period;
	const auto rest = uint16_t((cycles - first) % period);
	const auto high_after_first = uint16_t((at_edge ? t2_counter_ : t2_counter_ - 0x100) & 0xff00);
	t2_counter_ = uint16_t(((high_after_first - ((edges - 1) << 8)) & 0xff00) | uint8_t(t2_latch_));
	t2_previous_ = uint16_t(t2_counter_ - rest + (rest ? 1 : 0));
	t2_counter_ = uint16_t(t2_counter_ - rest);

	if(shift_mode() == 4) {
		const int64_t falls = shift_clock_low_ ? edges >> 1 : (edges + 1) >> 1;
		shift_clock_low_ ^= bool(edges & 1);
		const int rotation = int(falls & 7);
		if(rotation) sr_ = uint8_t((sr_ << rotation) | (sr_ >> (8 - rotation)));
	}
}

template <typename T> [[gnu::noinline]] void MOS6522<T>::run_for_stepping(int64_t count) {
	catch_up();
	if(count <= 0) return;
	if(phase2_next_) {
		phase2();
		phase2_next_ = false;
		--count;
	}
	int64_t quiet = quiet_cycles();
	while(count >= 2) {
		if(quiet) {
			const int64_t cycles = std::min(quiet, count >> 1);
			count_quietly(cycles);
			count -= cycles * 2;
		} else {
			phase1();
			phase2();
			count -= 2;
		}
		quiet = quiet_cycles();
	}

	// What is known to be quiet from here is left to the inline path, a last odd half-cycle included.
	quiet_half_cycles_ = quiet * 2;
	if(count) {
		if(quiet) {
			deferred_half_cycles_ = 1;
		} else {
			phase1();
			phase2_next_ = true;
		}
	}
}

// MARK: - Control-line inputs.

template <typename T> void MOS6522<T>::set_control_line_input(Port port, Line line, bool level) {
	// Machines restate levels far more often than they change them; only a change needs the time.
	const bool one = line == Line::One;
	const bool current = port == Port::A ? (one ? ca1_input_ : ca2_input_) : (one ? cb1_input_ : cb2_input_);
	if(level == current) return;
	catch_up();
	if(port == Port::A) {
		if(line == Line::One) {
			if(level == ca1_input_) return;
			if(ca2_mode_ == Cx2Mode::Handshake) set_ca2_state(Cx2State::High);
			if(level == bool(pcr_ & 0x01)) set_flags(CA1);
			ca1_input_ = level;
		} else {
			if(level == ca2_input_) return;
			if(!(pcr_ & 0x08) && level == bool(pcr_ & 0x04)) set_flags(CA2);
			ca2_input_ = level;
		}
		return;
	}

	if(line == Line::One) {
		if(level == cb1_input_) return;
		if(cb2_mode_ == Cx2Mode::Handshake) set_cb2_state(Cx2State::High);
		if(level == bool(pcr_ & 0x10)) set_flags(CB1);
		// External-clock shifting: out on CB1's falling edge, in on its rising edge.
		if(!level && shift_mode() == 7) shift_out();
		if(level && shift_mode() == 3) shift_in();
		cb1_input_ = level;
	} else {
		if(level == cb2_input_) return;
		if(!(pcr_ & 0x80) && level == bool(pcr_ & 0x40)) set_flags(CB2);
		cb2_input_ = level;
	}
}

} // namespace MOS::MOS6522
