#pragma once

// The MOS 6526 complex interface adapter, in its 8520 form: two 8-bit ports with data-direction
// registers, two 16-bit interval timers (timer B may count timer A's underflows), a 24-bit binary
// time-of-day counter with an alarm, a serial shift register that receives from a serial line, and an
// interrupt control register whose IR output the host folds into its own interrupt logic.
//
// Timing. The timers advance once per chip cycle (one E-clock period) through a small pipeline of flags,
// so that a write takes effect a fixed number of cycles later just as on the chip: a write of the high
// latch byte reloads the counter in the first following cycle and the counter first moves in the third; a
// LOAD and START through the control register reload in the second and count from the fourth. A
// free-running timer with latch N underflows every N + 1 cycles. An interrupt sets IR at the start of the
// cycle after the event that caused it.
//
// The time-of-day counter is ticked from outside (`advance_tod`); the serial input is a bit stream
// delivered through `serial_input`'s read delegate, most significant bit first. CNT has no driver in
// this form, so the CNT-counting modes never count.
//
// The port handler supplies `get_port_input(Port)` and `set_port_output(Port, uint8_t)`; output pins set
// as inputs are reported high.

#include "components/Serial/Line.hpp"
#include "utility/ClockReceiver.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace MOS::MOS6526 {

enum class Port { A = 0, B = 1 };

enum Personality {
	P6526 = 0, // the 6526's BCD clock; not built
	P8520 = 1, // a 24-bit binary time-of-day counter; register 0x0B unused
};

struct MOS6526Storage {
	bool cnt_state = false;
	bool cnt_edge = false;
	bool flag_state = false;
	int64_t half_cycle_carry = 0;

	uint8_t output[2]{};
	uint8_t data_direction[2]{};

	uint8_t interrupt_mask = 0;
	uint8_t interrupt_flags = 0; // bit 0 TA, 1 TB, 2 ALRM, 3 SP, 4 FLG, 7 IR

	uint8_t shift_data = 0;
	uint8_t shift_register = 0;
	int shift_bits = 0;
	bool shift_is_output = false;

	struct Counter {
		uint16_t reload = 0;
		uint16_t value = 0;
		uint8_t control = 0;
		int pending = 0;

		// The pipeline's flags, after a cycle's shift.
		static constexpr int ReloadRequested = 0x001;
		static constexpr int ReloadNow = 0x002;
		static constexpr int OneShotNow = 0x004;
		static constexpr int OneShotBefore = 0x008;
		static constexpr int CountAccepted = 0x010;
		static constexpr int CountSecondStage = 0x020;
		static constexpr int DecrementNow = 0x040;
		static constexpr int CNTEdgeSeen = 0x080;
		static constexpr int CountPulse = 0x100;

		// How many cycles from now on are certain to leave the pipeline as it is and not to underflow, with no
		// CNT edge and, for timer B, no underflow of timer A; each of them decrements the counter when
		// `DecrementNow` is set. 0 when the next cycle must be run as it comes.
		template <bool is_timer_b> int64_t quiet_cycles() const {
			if(control & 0x10) return 0;
			const int mode = is_timer_b ? (control >> 5) & 3 : (control >> 5) & 1;
			int p = ((pending & ~(ReloadNow | OneShotBefore | DecrementNow)) << 1) & 0x1ff;
			if(control & 0x08) p |= OneShotNow;
			if(!mode) p |= CountPulse;
			if((p & CountPulse) && (control & 0x01)) p |= CountAccepted;
			if(p != pending) return 0;
			// A counting pipeline decrements every cycle: it underflows in the cycle that takes it to 0.
			if(!(p & DecrementNow)) return std::numeric_limits<int64_t>::max();
			return value > 1 ? value - 1 : 0;
		}
		// Passes `cycles` of those quiet ones.
		void skip(int64_t cycles) {
			if(pending & DecrementNow) value = uint16_t(value - cycles);
		}

		// One cycle; returns whether the counter underflowed. `is_timer_b` selects which INMODE bits count.
		template <bool is_timer_b> bool advance(bool chained, bool cnt_state, bool cnt_edge) {
			// Flags shifted past bit 8 carry no meaning and are dropped.
			int p = ((pending & ~(ReloadNow | OneShotBefore | DecrementNow)) << 1) & 0x1ff;
			if(control & 0x10) {
				p |= ReloadRequested;
				control &= ~0x10;
			}
			if(control & 0x08) p |= OneShotNow;

			const int mode = is_timer_b ? (control >> 5) & 3 : (control >> 5) & 1;
			switch(mode) {
			case 0:
				p |= CountPulse;
				break;
			case 1:
				if(cnt_edge) p |= CNTEdgeSeen;
				break;
			case 2:
				if(chained) p |= CountPulse;
				break;
			case 3:
				if(chained && cnt_state) p |= CountPulse;
				break;
			}
			if((p & CountPulse) && (control & 0x01)) p |= CountAccepted;

			pending = p;
			if(p & DecrementNow) --value;

			const bool underflow = !value && (p & CountSecondStage);
			if(underflow) {
				p |= ReloadNow;
				if(p & (OneShotNow | OneShotBefore)) {
					control &= ~0x01;
					p &= ~(CountAccepted | CountSecondStage);
				}
			}
			if(p & ReloadNow) {
				value = reload;
				p &= ~CountSecondStage;
			}
			pending = p;
			return underflow;
		}
	} counters[2];

	int interrupt_delay = 0;

	bool tod_writes_alarm = false;
	bool tod_input_flag = false;
	uint32_t tod_increment_mask = ~uint32_t(0);
	uint32_t tod_latch = 0;
	uint32_t tod_value = 0;
	uint32_t tod_alarm = 0xff'ffff;
};

template <typename PortHandlerT, int personality>
class MOS6526 final : public MOS6526Storage, public Serial::Line<true>::ReadDelegate {
	static_assert(personality == P8520, "only the 8520's binary time of day is built");

public:
	explicit MOS6526(PortHandlerT &port_handler) : port_handler_(port_handler) { serial_input.set_read_delegate(this); }
	MOS6526(const MOS6526 &) = delete;
	MOS6526 &operator=(const MOS6526 &) = delete;

	// The register selected by address & 0x0F.
	void write(int address, uint8_t value);
	uint8_t read(int address);

	// Runs two half-cycles per chip cycle; an odd half-cycle is kept for the next call.
	void run_for(HalfCycles half_cycles);

	// Counts `ticks` time-of-day pulses at once.
	void advance_tod(int ticks);

	// The FLAG pin; a falling edge raises FLG.
	void set_flag_input(bool level);

	// IR.
	bool get_interrupt_line() const { return interrupt_flags & 0x80; }

	// Chip cycles certain to pass before IR can go high, unless a register access, a time-of-day tick, the
	// FLAG pin or the serial input comes first: none while an interrupt is on its way to IR; the quiet
	// stretch of the counters (see `Counter::quiet_cycles`) while a timer interrupt is enabled; otherwise,
	// or with IR already high, as many as there may be.
	int64_t cycles_before_interrupt() const {
		if(get_interrupt_line()) return std::numeric_limits<int64_t>::max();
		if(interrupt_delay || cnt_edge) return 0;
		if(!(interrupt_mask & 0x03)) return std::numeric_limits<int64_t>::max();
		return std::min(counters[0].template quiet_cycles<false>(), counters[1].template quiet_cycles<true>());
	}
	// Whether `advance_tod(ticks)` would reach the alarm.
	bool tod_would_alarm(int ticks) const {
		return ((tod_alarm - tod_value) & 0xff'ffff) <= (uint32_t(ticks) & tod_increment_mask);
	}

	// The line into the serial port's input; whatever writes to it and advances it delivers bits here.
	Serial::Line<true> serial_input;
	bool serial_line_did_produce_bit(Serial::Line<true> *line, int bit) override;

private:
	PortHandlerT &port_handler_;

	void update_port(int port) {
		port_handler_.set_port_output(Port(port), uint8_t(output[port] | ~data_direction[port]));
	}
	void raise(uint8_t flags) {
		interrupt_flags |= flags;
		if(interrupt_flags & interrupt_mask & 0x1f) interrupt_delay |= 1;
	}
};

} // namespace MOS::MOS6526

#include "components/6526/Implementation/6526Implementation.hpp"
