#include "components/6850/6850.hpp"

#include <algorithm>
#include <bit>
#include <climits>

using namespace Motorola::ACIA;

namespace {

// Status register bits.
constexpr uint8_t ReceiveDataFull = 0x01;
constexpr uint8_t TransmitDataEmpty = 0x02;
constexpr uint8_t Overrun = 0x20;
constexpr uint8_t InterruptRequest = 0x80;

} // namespace

ACIA::ACIA(HalfCycles transmit_clock_rate, HalfCycles receive_clock_rate)
    : transmit_clock_rate_(transmit_clock_rate),
      receive_clock_rate_(receive_clock_rate.as_integral() ? receive_clock_rate : transmit_clock_rate) {
	transmit.set_writer_clock_rate(transmit_clock_rate);
	request_to_send.set_writer_clock_rate(transmit_clock_rate);
}

// MARK: - Registers.

uint8_t ACIA::read(int address) {
	if(address & 1) {
		overrun_ = false;
		received_data_ |= NoValue;
		update_interrupt_line();
		return uint8_t(received_data_);
	}

	return uint8_t((receive_full() ? ReceiveDataFull : 0) | (transmit_empty() ? TransmitDataEmpty : 0) |
	               (overrun_ ? Overrun : 0) | (interrupt_line_ ? InterruptRequest : 0));
}

void ACIA::write(int address, uint8_t value) {
	if(address & 1) {
		next_transmission_ = value;
		consider_transmission();
		update_interrupt_line();
		notify_clocking_observer();
		return;
	}

	// Bits 1..0: the clock divider, or master reset.
	switch(value & 3) {
	case 0:
		divider_ = 1;
		break;
	case 1:
		divider_ = 16;
		break;
	case 2:
		divider_ = 64;
		break;
	default:
		master_reset();
		return;
	}

	// Bits 4..2: the word format.
	static constexpr struct {
		int data_bits, stop_bits;
		Parity parity;
	} formats[8] = {
	    {7, 2, Parity::Even}, {7, 2, Parity::Odd},  {7, 1, Parity::Even}, {7, 1, Parity::Odd},
	    {8, 2, Parity::None}, {8, 1, Parity::None}, {8, 1, Parity::Even}, {8, 1, Parity::Odd},
	};
	const auto &format = formats[(value >> 2) & 7];
	data_bits_ = format.data_bits;
	stop_bits_ = format.stop_bits;
	parity_ = format.parity;

	// Bits 6..5: request to send and the transmit interrupt, or a break.
	switch((value >> 5) & 3) {
	case 0:
		request_to_send.write(false);
		transmit_interrupt_enabled_ = false;
		break;
	case 1:
		request_to_send.write(false);
		transmit_interrupt_enabled_ = true;
		break;
	case 2:
		request_to_send.write(true);
		transmit_interrupt_enabled_ = false;
		break;
	default:
		request_to_send.write(false);
		transmit_interrupt_enabled_ = false;
		transmit.reset_writing();
		transmit.write(false);
		break;
	}

	const auto rate = std::clamp<int64_t>(receive_clock_rate_.as_integral(), 0, INT_MAX);
	receive.set_read_delegate(this, Storage::Time(uint32_t(divider_ * 2), uint32_t(rate)));

	receive_interrupt_enabled_ = value & 0x80;
	update_interrupt_line();
	notify_clocking_observer();
}

void ACIA::master_reset() {
	transmit.reset_writing();
	transmit.write(true);
	request_to_send.reset_writing();
	overrun_ = false;
	receive_interrupt_enabled_ = transmit_interrupt_enabled_ = false;
	bits_received_ = 0;
	next_transmission_ = NoValue;
	received_data_ = NoValue;
	if(interrupt_line_) {
		interrupt_line_ = false;
		if(interrupt_delegate_) interrupt_delegate_->acia6850_did_change_interrupt_status(this);
	}
	notify_clocking_observer();
}

// MARK: - Transmitter.

// A frame is a start bit (0), the data bits least significant first, a parity bit if any and the
// stop bits (1).
void ACIA::consider_transmission() {
	if(next_transmission_ == NoValue || transmit.write_data_time_remaining() > HalfCycles(0)) return;

	const int data = next_transmission_ & (data_bits_ == 7 ? 0x7f : 0xff);
	int frame = data << 1;
	int position = 1 + data_bits_;
	if(parity_ != Parity::None) {
		const bool odd_ones = std::popcount(unsigned(data)) & 1;
		frame |= int(parity_ == Parity::Even ? odd_ones : !odd_ones) << position;
		++position;
	}
	for(int stop = 0; stop < stop_bits_; stop++)
		frame |= 1 << position++;

	transmit.write(HalfCycles(divider_ * 2), position, frame);
	next_transmission_ = NoValue;
}

// MARK: - Receiver.

bool ACIA::serial_line_did_produce_bit(Serial::Line<false> *, int bit) {
	++bits_received_;
	bits_incoming_ = (bits_incoming_ >> 1) | (bit << 10);

	const int length = frame_length();
	if(bits_received_ < length) {
		if(bits_received_ == 1) notify_clocking_observer();
		return true;
	}

	// The data bits now lie from bit 12 - length upward; with seven of them the parity bit, or the
	// first stop bit, lands in bit 7 of the received byte.
	bits_received_ = 0;
	overrun_ |= receive_full();
	received_data_ = (bits_incoming_ >> (12 - length)) & 0xff;
	update_interrupt_line();
	notify_clocking_observer();
	return false;
}

// MARK: - Interrupts and clocking.

void ACIA::update_interrupt_line() {
	const bool line = (receive_interrupt_enabled_ && (receive_full() || overrun_)) ||
	                  (transmit_interrupt_enabled_ && transmit_empty());
	if(line == interrupt_line_) return;
	interrupt_line_ = line;
	if(interrupt_delegate_) interrupt_delegate_->acia6850_did_change_interrupt_status(this);
}

ClockingHint::Preference ACIA::get_clocking_preference() const {
	if(transmit.transmission_data_time_remaining() > HalfCycles(0)) return ClockingHint::Preference::RealTime;

	// A frame coming in needs its interrupt on time; between frames nothing is due.
	if(receive_interrupt_enabled_ && bits_received_) return ClockingHint::Preference::RealTime;
	return ClockingHint::Preference::JustInTime;
}
