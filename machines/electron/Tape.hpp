#pragma once

// The cassette half of the Electron's gate array: a tape player whose pulses are decoded into 1200-baud
// bits, a serial shift register that the bits pass through, and the three cassette interrupt
// conditions: receive data full, transmit data empty and high tone.
//
// A byte travels as a 0 start bit, eight data bits (least significant first) and a 1 stop bit. Bits
// enter the 11-bit shift register at the top; a frame is recognised when a stop bit arrives with a 0
// start bit beneath the data and a 1 before that. The gate array then holds off looking for another
// frame for eight bits, clearing receive full at the first of them, so the condition lasts one bit
// time unless the processor reads the byte earlier.
//
// Writing to tape produces no signal here: in the output direction only the timing of transmit empty
// is kept, one bit period being 1664 cycles of the 2 MHz clock.

#include "storage/tape/TapePlayer.hpp"
#include "storage/tape/parsers/Acorn.hpp"

#include <algorithm>
#include <cstdint>

namespace Electron {

namespace TapeInterrupt {
constexpr uint8_t ReceiveFull = 0x10;
constexpr uint8_t TransmitEmpty = 0x20;
constexpr uint8_t HighTone = 0x40;
} // namespace TapeInterrupt

class Tape : public Storage::Tape::TapePlayer, public Storage::Tape::Acorn::Shifter::Delegate {
public:
	static constexpr int ClockRate = 2'000'000;
	static constexpr uint32_t CyclesPerOutputBit = 1664;

	class Delegate {
	public:
		virtual void tape_did_change_interrupt_status(Tape *tape) = 0;

	protected:
		~Delegate() = default;
	};

	Tape() : TapePlayer(ClockRate) { shifter_.set_delegate(this); }

	void set_delegate(Delegate *delegate) { delegate_ = delegate; }

	uint8_t get_interrupt_status() const { return status_; }
	void clear_interrupts(uint8_t mask) {
		status_ &= uint8_t(~mask);
		report_status();
	}

	// Register 4.
	uint8_t get_data_register() const { return uint8_t(shift_register_ >> 2); }
	void set_data_register(uint8_t value) {
		shift_register_ = uint16_t(value * 4 + 1);
		transmit_countdown_ = 9;
	}

	// Register 6 restarts the output bit timing.
	void set_counter(uint8_t) {
		output_cycles_ = 0;
		transmit_countdown_ = 0;
	}

	// Register 7: communications mode and motor.
	void set_is_enabled(bool enabled) { enabled_ = enabled; }
	void set_is_in_input_mode(bool input_mode) { input_mode_ = input_mode; }
	void set_is_running(bool running) { running_ = running; }
	bool is_running() const { return running_; }
	bool is_in_input_mode() const { return input_mode_; }

	void run_for(int64_t cycles) {
		if(!enabled_) return;
		if(input_mode_) {
			if(running_) TapePlayer::run_for(Cycles(cycles));
			return;
		}
		output_cycles_ += uint32_t(std::clamp<int64_t>(cycles, 0, 0xffff'ffff));
		while(output_cycles_ > CyclesPerOutputBit) {
			output_cycles_ -= CyclesPerOutputBit;
			const uint16_t old = shift_register_;
			shift_register_ = uint16_t((shift_register_ >> 1) | 0x400);
			receive_and_transmit(old);
			status_ &= uint8_t(~TapeInterrupt::HighTone);
			report_status();
		}
	}

	// One bit from the cassette, as the Shifter recognised it.
	void acorn_shifter_output_bit(int bit) override {
		const uint16_t old = shift_register_;
		shift_register_ = uint16_t((old >> 1) | ((bit & 1) << 10));
		receive_and_transmit(old);
		if(shift_register_ == 0x3ff) {
			status_ |= TapeInterrupt::HighTone;
		} else {
			status_ &= uint8_t(~TapeInterrupt::HighTone);
		}
		report_status();
	}

protected:
	void process_input_pulse(const Storage::Tape::Tape::Pulse &pulse) override { shifter_.process_pulse(pulse); }

private:
	// `old` is the register before the latest bit entered.
	void receive_and_transmit(uint16_t old) {
		const int countdown = receive_countdown_;
		if(countdown) --receive_countdown_;
		if(countdown == 9) status_ &= uint8_t(~TapeInterrupt::ReceiveFull);
		if(countdown < 2 && (old & 6) == 2) {
			status_ |= TapeInterrupt::ReceiveFull;
			if(input_mode_) receive_countdown_ = 9;
		}

		if(transmit_countdown_) --transmit_countdown_;
		if(!transmit_countdown_) status_ |= TapeInterrupt::TransmitEmpty;
	}

	void report_status() {
		if(status_ == last_reported_status_) return;
		last_reported_status_ = status_;
		if(delegate_) delegate_->tape_did_change_interrupt_status(this);
	}

	int receive_countdown_ = 0;
	uint32_t output_cycles_ = 0;
	int transmit_countdown_ = 0;
	bool running_ = false, enabled_ = false, input_mode_ = false;
	uint16_t shift_register_ = 0;
	uint8_t status_ = 0, last_reported_status_ = 0;
	Delegate *delegate_ = nullptr;
	Storage::Tape::Acorn::Shifter shifter_;
};

} // namespace Electron
