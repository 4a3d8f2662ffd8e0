#pragma once

#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"

#include <array>
#include <cstdint>

// The Motorola MC68901 multi-function peripheral: an eight-bit general-purpose I/O port (GPIP) whose
// input edges interrupt, a sixteen-channel interrupt controller, and four eight-bit timers with
// prescalers. The USART is not modelled: its registers (19 to 31) read 0, ignore writes, and its four
// channels never become pending.
//
// Registers, by address & 0x1f (a machine passes its bus address of the register; the ST's are on odd
// bytes, so it passes the byte address >> 1):
//	 0 GPIP  port: reads (output AND DDR) OR (input AND NOT DDR)
//	 1 AER   active edge, a bit per pin: 0 falling, 1 rising
//	 2 DDR   direction, a bit per pin: 1 output
//	 3 IERA  4 IERB   enable      ┐ A is channels 15..8, B channels 7..0; a 1 in IER lets a channel
//	 5 IPRA  6 IPRB   pending     │ latch, a write of 0 to IPR or ISR clears, 1 leaves; IMR masks the
//	 7 ISRA  8 ISRB   in service  │ output, not the latching
//	 9 IMRA 10 IMRB   mask        ┘
//	11 VR    vector: bits 7..4 the vector base, bit 3 S (software end of interrupt)
//	12 TACR 13 TBCR   timer A, B control: low nibble 0 stop, 1..7 delay, 8 event count, 9..15 pulse width
//	14 TCDCR          timer D bits 2..0 and timer C bits 6..4: 0 stop, 1..7 delay
//	15..18 TADR..TDDR timer data: writes the reload value, reads the counter
//
// Channels: GPIP 0..3 are channels 0..3, GPIP 4 and 5 channels 6 and 7, GPIP 6 and 7 channels 14 and
// 15; timer D is 4, C 5, B 8, A 13; 9..12 are the USART's.
//
// Time: `run_for` takes half-cycles of the chip's own timer clock (two per timer input cycle) and
// carries an odd one. The prescalers divide that clock by 4, 10, 16, 50, 64, 100 or 200; a counter of
// 0 counts 256. Pulse-width mode counts exactly as delay mode: the timer inputs are not consulted.
//
// Lazy running: the chip names, as its next sequence point, the half-cycle at which the next timer
// whose channel is enabled reaches zero; nothing else it does can change its outputs without a call
// from the machine. An owner that runs it at its sequence points and on every access therefore sees
// each interrupt at its exact cycle without clocking the chip per cycle. Its clocking preference is
// real time while such a timer runs (a delay or pulse-width timer with its channel enabled), so an
// owner that ignores sequence points must clock it as time passes, or that timer never interrupts.
//
// Interrupt delegate contract: `mfp68901_did_change_interrupt_status` is called, on the thread that
// calls the chip, from inside `write`, `run_for`, `set_port_input`, `set_timer_event_input` and
// `acknowledge_interrupt`, whenever the interrupt output changes, and only then.
namespace Motorola::MFP68901 {

class MFP68901 : public ClockingHint::Source {
public:
	uint8_t read(int address);
	void write(int address, uint8_t value);

	void run_for(HalfCycles time);
	// Half-cycles until the next enabled timer interrupt; the largest value when none is coming.
	HalfCycles get_next_sequence_point() const;

	// The eight GPIP input levels; edges latch interrupts as AER selects.
	void set_port_input(uint8_t value);
	// Timer B's event input (the ST feeds it display enable); the AER bit 3 edge counts one event.
	void set_timer_event_input(bool value);
	// Whether giving timer B's event input `value` would count an event. Any other change only records
	// the level, which the passing of time does not touch, so an owner running the chip lazily need not
	// bring it up to date first.
	bool timer_event_input_counts(bool value) const {
		return timers_[1].mode == TimerMode::EventCount && value != timers_[1].event_input &&
		       value == bool(active_edge_ & 0x08);
	}

	// The vector of the highest pending and unmasked channel, which stops being pending (and, in S
	// mode, goes in service); 256 when there is none.
	int acknowledge_interrupt();
	bool get_interrupt_line() const { return interrupt_line_; }

	class InterruptDelegate {
	public:
		virtual void mfp68901_did_change_interrupt_status(MFP68901 *mfp) = 0;

	protected:
		~InterruptDelegate() = default;
	};
	void set_interrupt_delegate(InterruptDelegate *delegate) { interrupt_delegate_ = delegate; }

	ClockingHint::Preference get_clocking_preference() const override;

	// Side-effect-free looks, for tests and debugging.
	uint16_t peek_pending() const { return uint16_t(pending_); }
	uint16_t peek_in_service() const { return uint16_t(in_service_); }

private:
	enum class TimerMode : int { Stopped = 0, EventCount = 1, Delay = 2, PulseWidth = 3 };
	struct Timer {
		TimerMode mode = TimerMode::Stopped;
		uint8_t value = 0;
		uint8_t reload = 0;
		int prescale = 1;
		int prescale_count = 1; // input cycles counted towards the next step
		bool event_input = false;
	};
	// Timers by index: A 0, B 1, C 2, D 3, and the channel each raises.
	static constexpr std::array<int, 4> TimerChannel{13, 8, 5, 4};

	void set_timer_mode(int timer, TimerMode mode, int prescale, bool reset);
	// Takes `steps` steps of the timer, raising its channel at each expiry.
	void decrement_timer(int timer, int steps);
	bool timer_is_running(int timer) const {
		return (timers_[timer].mode == TimerMode::Delay || timers_[timer].mode == TimerMode::PulseWidth) &&
		       (enable_ & (1 << TimerChannel[timer]));
	}

	void raise(int channels);
	void update_interrupt_line();
	void detect_edges();

	// MARK: - Timers.
	std::array<Timer, 4> timers_{};
	uint8_t timer_a_control_ = 0, timer_b_control_ = 0, timer_cd_control_ = 0;
	int64_t half_cycle_carry_ = 0;

	// MARK: - GPIP.
	uint8_t gpip_input_ = 0;
	uint8_t gpip_output_ = 0;
	uint8_t active_edge_ = 0;
	uint8_t data_direction_ = 0;
	uint8_t edge_state_ = 0;

	// MARK: - Interrupt controller; bit n is channel n.
	int enable_ = 0, pending_ = 0, mask_ = 0, in_service_ = 0;
	uint8_t vector_ = 0;
	bool interrupt_line_ = false;
	InterruptDelegate *interrupt_delegate_ = nullptr;
};

} // namespace Motorola::MFP68901
