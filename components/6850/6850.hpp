#pragma once

#include "components/Serial/Line.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"

#include <cstdint>

// The Motorola 6850 asynchronous communications interface adapter: a control and a status register,
// a transmit and a receive data register, a transmitter that frames bytes onto a serial line and a
// receiver that rebuilds them from another.
//
// Time is counted in half-cycles of the chip's clock input; one bit lasts divider × 2 of them, the
// divider being 1, 16 or 64 as the control register selects. The peer writes into `receive` (and
// advances it) and reads `transmit` and `request_to_send`.
//
// Limits: the DCD and CTS inputs are not modelled and their status bits read 0; framing and parity
// errors are never detected, so their status bits read 0 too.
namespace Motorola::ACIA {

class ACIA : public ClockingHint::Source, private Serial::Line<false>::ReadDelegate {
public:
	// `receive_clock_rate` 0 means the same as the transmit clock.
	explicit ACIA(HalfCycles transmit_clock_rate, HalfCycles receive_clock_rate = HalfCycles(0));
	ACIA(const ACIA &) = delete;
	ACIA &operator=(const ACIA &) = delete;

	// Address bit 0 clear: status (read) or control (write); set: receive (read) or transmit (write)
	// data.
	uint8_t read(int address);
	void write(int address, uint8_t value);

	// Clocks the transmitter; at most one further waiting byte starts per call, so callers keep their
	// lengths short (a bit or less).
	void run_for(HalfCycles length) {
		if(transmit.transmission_data_time_remaining() <= HalfCycles(0)) return;
		const HalfCycles queued = transmit.write_data_time_remaining();
		if(length < queued) {
			transmit.advance_writer(length);
		} else if(next_transmission_ == NoValue) {
			transmit.advance_writer(length);
			notify_clocking_observer();
			update_interrupt_line();
		} else {
			// The waiting byte starts as the previous frame ends, emptying the transmit data register.
			transmit.advance_writer(queued);
			consider_transmission();
			update_interrupt_line();
			transmit.advance_writer(length - queued);
		}
	}

	// Sends the waiting byte if the transmitter is free; the transmit data register is then empty.
	void consider_transmission();

	class InterruptDelegate {
	public:
		virtual void acia6850_did_change_interrupt_status(ACIA *acia) = 0;

	protected:
		~InterruptDelegate() = default;
	};
	void set_interrupt_delegate(InterruptDelegate *delegate) { interrupt_delegate_ = delegate; }
	bool get_interrupt_line() const { return interrupt_line_; }

	// Real time while a frame is going out, or coming in with receive interrupts enabled; otherwise the
	// chip can be caught up when touched.
	ClockingHint::Preference get_clocking_preference() const override;

	// MARK: - Lines.
	Serial::Line<false> receive;
	Serial::Line<false> transmit;
	Serial::Line<false> request_to_send;

private:
	enum class Parity { Even = 0, Odd = 1, None = 2 };
	static constexpr int NoValue = 0x100;

	bool serial_line_did_produce_bit(Serial::Line<false> *line, int bit) override;
	void update_interrupt_line();
	void master_reset();
	int frame_length() const { return 1 + data_bits_ + (parity_ != Parity::None ? 1 : 0) + stop_bits_; }
	bool transmit_empty() const { return next_transmission_ == NoValue; }
	bool receive_full() const { return !(received_data_ & NoValue); }

	// MARK: - Format.
	int divider_ = 1;
	Parity parity_ = Parity::None;
	int data_bits_ = 7;
	int stop_bits_ = 2;

	// MARK: - Data.
	int next_transmission_ = NoValue; // the byte waiting for the transmitter
	int received_data_ = NoValue;     // bit 8 set once read
	int bits_received_ = 0;           // of the frame coming in
	int bits_incoming_ = 0;           // each bit enters at bit 10 as the register shifts right
	bool overrun_ = false;

	// MARK: - Interrupts and clocks.
	bool receive_interrupt_enabled_ = false;
	bool transmit_interrupt_enabled_ = false;
	HalfCycles transmit_clock_rate_;
	HalfCycles receive_clock_rate_;
	bool interrupt_line_ = false;
	InterruptDelegate *interrupt_delegate_ = nullptr;
};

} // namespace Motorola::ACIA
