#pragma once

#include "utility/ClockReceiver.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>

// The MOS 6522 versatile interface adapter (VIA): two 8-bit ports with data-direction registers, four
// control lines (CA1, CA2, CB1, CB2), two 16-bit timers, an 8-bit shift register and an interrupt
// flag/enable pair driving one interrupt output.
//
// The chip is a template over its machine's port handler, which it calls directly: every port read,
// output change, control-line change and interrupt change is a plain (inlinable) call. Time runs in
// half-cycles of the chip's clock: each cycle is a phase-1 half, in which timer expiries take effect,
// then a phase-2 half, in which the counters count. The handler hears of time lazily: the chip only
// counts the half-cycles that pass and hands them over just before a call whose timing matters.
//
// The shift register's timer-2 modes (1, 4 and 5) take their clock from T2's low byte, which then
// runs free: each time it counts down past zero it reloads from the low latch N at the next phase 2,
// N + 2 cycles apart, and the shift clock changes level. A bit goes out as the clock falls and comes in
// as it rises, so one bit takes 2(N + 2) cycles, the first starting at the first count-down after an SR
// access. The borrow of each count-down still reaches T2's high byte, and T2 raises its own flag once
// the whole counter passes zero, as in its one-shot mode. Shifting in (modes 1, 2 and 3) and out
// (modes 5, 6 and 7) stops after eight bits, with the SR flag, until SR is read or written.
//
// Limits: timer 2's pulse-counting input is PB6 as given to `set_pb6_input`, not the level the port
// handler reports for bit 6; while T2 counts pulses the timer-2 shift modes get no clock. The shift
// clock is not reported on CB1.
namespace MOS::MOS6522 {

enum class Port { A = 0, B = 1 };

enum class Line {
	One = 0, // CA1, CB1
	Two = 1, // CA2, CB2
};

// The default port handler: a machine's handler derives from this and hides whichever of these members
// it needs. The chip calls them statically, so nothing here is virtual.
//
// Contract:
//  - `run_for` receives, in order and without gaps, every half-cycle the chip has run; it is called
//    just before `get_port_input`, before `set_port_output` for writes of ORA/ORB and for PB7 toggles,
//    before every CA2 change and before every `set_interrupt_status`, so at each of those calls the
//    handler has seen exactly the time that passed up to it.
//  - `get_port_input` gives the levels on a port's pins; unconnected pins read 1. Bits that are
//    outputs are ignored.
//  - `set_port_output` gives the output register and the direction mask (set bits drive their pin).
//    While timer 1 drives PB7 (ACR bit 7), bit 7 of the mask is set and bit 7 of the value is timer
//    1's output level.
//  - `set_control_line_output` reports CA2 only when it changes to a driven level; CB2 is reported each
//    time the chip re-evaluates it, changed or not.
//  - `set_interrupt_status` is called only when the interrupt output changes.
//  - `flush` is called only from the chip's own `flush`.
class PortHandler {
public:
	void run_for(HalfCycles) {}
	uint8_t get_port_input(Port) { return 0xff; }
	void set_port_output(Port, uint8_t, uint8_t) {}
	void set_control_line_output(Port, Line, bool) {}
	void set_interrupt_status(bool) {}
	void flush() {}
};

// A port handler that reports interrupt changes to a delegate, which then asks the chip for its
// interrupt line. Machines with several interrupt sources to combine use this.
class IRQDelegatePortHandler : public PortHandler {
public:
	class Delegate {
	public:
		virtual void mos6522_did_change_interrupt_status(IRQDelegatePortHandler *handler) = 0;

	protected:
		~Delegate() = default;
	};

	void set_interrupt_delegate(Delegate *delegate) { delegate_ = delegate; }

	void set_interrupt_status(bool) {
		if(delegate_) delegate_->mos6522_did_change_interrupt_status(this);
	}

private:
	Delegate *delegate_ = nullptr;
};

template <typename PortHandlerT> class MOS6522 {
public:
	explicit MOS6522(PortHandlerT &handler) noexcept : handler_(handler) {}
	MOS6522(const MOS6522 &) = delete;
	MOS6522 &operator=(const MOS6522 &) = delete;

	// Registers 0 to 15; only the low four bits of the address are decoded. Where the handler keeps the default
	// `run_for`, a read of IRB (register 0) depends on no time still owed to the chip by `run_for`, so it may
	// come before the chip is brought up to date, as long as all that time is quiet.
	uint8_t read(int address);
	void write(int address, uint8_t value);

	// Runs half-cycles, resuming with a phase 2 if the previous call ended after a phase 1. Whole cycles
	// in which the chip is known to do nothing but count are only counted here; the counters catch up
	// with them just before anything looks at the chip or anything else can happen.
	void run_for(HalfCycles half_cycles) {
		const auto count = half_cycles.as_integral();
		if(count >= 0 && quiet_half_cycles_ - deferred_half_cycles_ >= count) {
			deferred_half_cycles_ += count;
			return;
		}
		run_for_stepping(count);
	}

	// Whole cycles are the same as twice as many half-cycles.
	void run_for(Cycles cycles) { run_for(HalfCycles(cycles)); }

	// How far ahead the chip is known to do nothing but count, so that `run_for` up to that much changes nothing
	// outside it (no port, control-line or interrupt output) and costs only the count. Answers 0 where it does not
	// know, as after a register write; the next `run_for` then finds out afresh.
	HalfCycles quiet_time() const { return HalfCycles(quiet_half_cycles_ - deferred_half_cycles_); }

	// The two halves of a cycle, for machines that step the chip themselves.
	void do_phase1() {
		catch_up();
		phase1();
	}
	void do_phase2() {
		catch_up();
		phase2();
	}

	// Levels on CA1, CA2, CB1 and CB2 when they are inputs; only a change of level does anything.
	void set_control_line_input(Port port, Line line, bool level);

	// The level on PB6, counted by timer 2 in its pulse-counting mode (ACR bit 5): each falling edge
	// decrements timer 2 at the next phase 2.
	void set_pb6_input(bool level) {
		if(pb6_input_ && !level) {
			catch_up();
			pb6_pulse_pending_ = true;
		}
		pb6_input_ = level;
	}

	// Half-cycles from now in which the chip is known to do nothing but count: no output, control line or
	// interrupt changes, so a machine that watches none of its pins every cycle may hold back that much
	// time and hand it over in one call. 0 when the next half-cycle may do more, or when nothing has been
	// worked out since the chip was last accessed.
	int64_t quiet_half_cycles() const { return quiet_half_cycles_ - deferred_half_cycles_; }

	// True while any enabled interrupt flag is set.
	bool get_interrupt_line() const { return ifr_ & ier_ & 0x7f; }

	// Hands the handler all time run so far, then calls its `flush`.
	void flush() {
		catch_up();
		hand_over_time();
		handler_.flush();
	}

private:
	enum class Cx2State { High = 0, Low = 1, Input = 2 };
	enum class Cx2Mode { Plain = 0, Handshake = 1, Pulse = 2 };

	// Interrupt flag bits.
	enum Flag : uint8_t {
		CA2 = 0x01,
		CA1 = 0x02,
		ShiftRegister = 0x04,
		CB2 = 0x08,
		CB1 = 0x10,
		Timer2 = 0x20,
		Timer1 = 0x40,
	};

	// MARK: - Time in closed form.
	void run_for_stepping(int64_t half_cycles);
	void phase1();
	void phase2();
	// Whole cycles from a phase 1 onwards in which nothing happens but counting; 0 when the next
	// cycle may do something more.
	int64_t quiet_cycles() const;
	// Counts `cycles` quiet cycles into the counters at once.
	void count_quietly(int64_t cycles);
	void count_timer2_shift_quietly(int64_t cycles);
	// Counts in the quiet half-cycles run but not yet counted, and forgets how many more there will be:
	// the caller may be about to change what that depends on. An odd half-cycle is a quiet phase 1.
	void catch_up() {
		if(deferred_half_cycles_) {
			count_quietly(deferred_half_cycles_ >> 1);
			if(deferred_half_cycles_ & 1) {
				++pending_half_cycles_;
				phase2_next_ = true;
			}
		}
		deferred_half_cycles_ = quiet_half_cycles_ = 0;
	}

	// As catch_up, but the caller changes nothing the quiet count depends on, so what remains of it holds. An
	// odd half-cycle deferred leaves the chip mid-cycle, from where the count is taken afresh.
	void catch_up_keeping_quiet() {
		if(deferred_half_cycles_ & 1) {
			catch_up();
			return;
		}
		const auto remaining = quiet_half_cycles_ - deferred_half_cycles_;
		catch_up();
		quiet_half_cycles_ = remaining;
	}

	// MARK: - Steps shared by the registers, the phases and the control lines.
	void hand_over_time() { handler_.run_for(pending_half_cycles_.flush()); }
	void set_flags(uint8_t flags) {
		ifr_ |= flags;
		evaluate_interrupt();
	}
	void evaluate_interrupt();
	void set_ca2_state(Cx2State state);
	void set_cb2_state(Cx2State state) {
		cb2_state_ = state;
		evaluate_cb2();
	}
	void evaluate_cb2();
	void output_port_a() { handler_.set_port_output(Port::A, ora_, ddra_); }
	void output_port_b();
	uint8_t read_port_a();
	uint8_t read_port_b();
	void decode_pcr();
	void expire_timer2();

	// In the independent-interrupt input modes (Cx2 control 001 or 011) a port access leaves the Cx2
	// flag set; only a write of IFR clears it.
	uint8_t ca2_flag_cleared_by_access() const { return (pcr_ & 0x0a) == 0x02 ? 0 : CA2; }
	uint8_t cb2_flag_cleared_by_access() const { return (pcr_ & 0xa0) == 0x20 ? 0 : CB2; }

	// MARK: - Shift register.
	int shift_mode() const { return (acr_ >> 2) & 7; }
	// Modes 1, 4 and 5.
	bool shifts_under_timer2() const { return (0x32 >> shift_mode()) & 1; }
	// A handler that keeps the default `set_control_line_output` does not hear CB2.
	static constexpr bool handler_hears_cb2 = !std::is_same_v<decltype(&PortHandlerT::set_control_line_output),
	                                                          decltype(&PortHandler::set_control_line_output)>;
	// A handler that keeps the default `run_for` does not hear time.
	static constexpr bool handler_hears_time =
	    !std::is_same_v<decltype(&PortHandlerT::run_for), decltype(&PortHandler::run_for)>;
	// In a timer-2 shift mode, whether each count-down of T2's low byte now changes nothing outside the chip:
	// the eight bits after the last SR access have gone, so modes 1 and 5 stand still and mode 4 only
	// rotates SR onto a CB2 nobody hears, and T2 itself will raise no flag.
	bool timer2_shift_edges_silent() const {
		return !sr_bits_left_ && !t2_armed_ && (shift_mode() != 4 || !handler_hears_cb2);
	}
	void shift_in();
	void shift_out();
	void shift_out_bit(bool free_running);
	void count_shift();
	void timer2_shift_clock();

	// MARK: - Ports.
	uint8_t ora_ = 0, orb_ = 0;
	uint8_t ddra_ = 0, ddrb_ = 0;

	// MARK: - Timers. A pending load is applied at the next phase 2; -1 means none.
	uint16_t t1_counter_ = 0, t2_counter_ = 0;
	uint16_t t1_latch_ = 0, t2_latch_ = 0;       // T2's latch only ever holds a low byte
	uint16_t t1_previous_ = 0, t2_previous_ = 0; // counters before the latest phase 2
	int32_t t1_pending_load_ = -1, t2_pending_load_ = -1;
	bool t1_reload_due_ = false;
	bool t1_armed_ = false, t2_armed_ = false; // will raise the flag at the next expiry
	uint8_t pb7_output_ = 0xff;                // timer 1's PB7 level, in bit 7
	bool pb6_input_ = true;
	bool pb6_pulse_pending_ = false;
	bool t2_counted_to_zero_ = false; // pulse counting reached zero at the latest phase 2

	// MARK: - Shift register.
	uint8_t sr_ = 0;
	int sr_bits_left_ = 8;         // stops at 0
	bool shift_clock_low_ = false; // the timer-2 modes' shift clock, high at rest

	// MARK: - Control registers and interrupts.
	uint8_t acr_ = 0, pcr_ = 0;
	uint8_t ifr_ = 0, ier_ = 0;
	bool interrupt_posted_ = false; // the level last given to the handler

	// MARK: - Control lines.
	bool ca1_input_ = false, ca2_input_ = false, cb1_input_ = false, cb2_input_ = false;
	Cx2State ca2_state_ = Cx2State::Input, cb2_state_ = Cx2State::Input;
	Cx2Mode ca2_mode_ = Cx2Mode::Plain, cb2_mode_ = Cx2Mode::Plain;

	// MARK: - Time.
	bool phase2_next_ = false;
	// From the end of the last stepped run, always between cycles: how many half-cycles after it are
	// known to be quiet, and how many of those have run but are not yet counted.
	int64_t quiet_half_cycles_ = 0;
	int64_t deferred_half_cycles_ = 0;
	HalfCycles pending_half_cycles_;
	PortHandlerT &handler_;
};

} // namespace MOS::MOS6522

#include "components/6522/Implementation/6522Implementation.hpp"
