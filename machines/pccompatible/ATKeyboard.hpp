#pragma once

// The AT's 8042 keyboard controller, with the keyboard behind it.
//
// The processor reaches the controller at port 0x60 (data both ways) and 0x64 (commands, and status when
// read). Besides the keyboard it owns two lines of the board: the A20 gate, set through its output port
// (command 0xD1), and the processor's reset, pulsed by commands 0xF0-0xFE with bit 0 clear. It also takes
// the writes of port 0x61, the speaker's gate and data, which the XT's 8255 had.
//
// The keyboard is modelled as far as a BIOS asks of it: it sends set-1 scan codes (the controller passes
// them on untranslated) and acknowledges every byte it is sent with 0xFA, a byte every 50 timer clocks:
// after reset (0xFF) follows its self-test's 0xAA, after identify (0xF2) its 0xAB, 0x83; echo (0xEE) is
// answered with 0xEE instead; the lights (0xED) and the typematic rate (0xF3) are followed by a parameter
// byte, acknowledged in turn. A BIOS sends these at start-up and waits for each answer. There are no lock
// lights to show, and the host's own repeat stands in for the typematic one.
//
// The controller's firmware takes a few timer clocks to act on a command: three for those that take a
// parameter, fifteen for its self-test. Its replies never raise IRQ 1; the BIOS polls status bit 0 for
// them. Keyboard bytes raise IRQ 1 when command byte bit 0 enables it.

#include "components/8259/i8259.hpp"
#include "machines/pccompatible/ByteQueue.hpp"
#include "machines/pccompatible/Speaker.hpp"
#include "utility/HotInline.hpp"

#include <cstdint>

namespace PCCompatible {

// The two lines of the processor that the controller drives.
class ProcessorLines {
public:
	virtual void reset_processor() = 0;
	virtual void set_a20(bool open) = 0;

protected:
	~ProcessorLines() = default;
};

class ATKeyboardController {
public:
	using PIC = Intel::i8259::i8259;

	ATKeyboardController(PIC &pic, Speaker &speaker) : pic_(pic), speaker_(speaker) {}
	void set_processor(ProcessorLines *processor) { processor_ = processor; }

	// MARK: - Ports.

	void write(uint16_t port, uint8_t value) {
		switch(port) {
		case 0x60:
			parameter_received_ = true;
			input_ = value;
			data_pending_ = true;
			perform();
			break;
		case 0x61:
			speaker_.set_control(value & 0x01, value & 0x02);
			break;
		case 0x64:
			command_ = value;
			data_pending_ = false;
			command_pending_ = true;
			command_delay_ = takes_parameter(value) ? 3 : value == 0xaa ? 15 : 0;
			perform();
			break;
		default:
			break;
		}
	}

	// Port 0x60: the oldest byte waiting, or again the last one read when none waits.
	uint8_t read() {
		if(output_.empty()) return last_read_;
		last_read_ = output_.pop();
		keyboard_delay_ = KeyboardByteTime;
		pic_.set_line(1, false);
		return last_read_;
	}

	// Port 0x64.
	uint8_t status() const {
		return uint8_t((output_.empty() ? 0x00 : 0x01) | (data_pending_ ? 0x02 : 0x00) | (system_flag_ ? 0x04 : 0x00) |
		               (parameter_received_ ? 0x00 : 0x08) | 0x10);
	}

	// Bit 4 of port 0x61 is the DRAM refresh request flip-flop, which changes every 200 timer clocks. The
	// count is unsigned and 64 bits wide, so that it does so for ever.
	uint8_t refresh_toggle() const { return uint8_t(((elapsed_ticks_ / 200) & 1) << 4); }
	uint64_t elapsed_ticks() const { return elapsed_ticks_; }

	// A key from the host: the keyboard sends its scan code once its previous byte has been taken. Keys
	// pressed while the controller has the keyboard disabled wait in the keyboard's own buffer.
	void post_keyboard(uint8_t code) {
		if(keyboard_queue_.empty()) keyboard_delay_ = KeyboardByteTime;
		keyboard_queue_.push(code);
		update_output();
	}

	// Once per timer clock.
	VYBRM_HOT_INLINE void run_for(int clocks) {
		if(keyboard_delay_) {
			keyboard_delay_ = keyboard_delay_ > clocks ? keyboard_delay_ - clocks : 0;
			if(!keyboard_delay_ && !keyboard_queue_.empty()) update_output();
		}
		elapsed_ticks_ += uint64_t(clocks);
		if(command_delay_) {
			command_delay_ -= clocks;
			if(command_delay_ <= 0) {
				command_delay_ = 0;
				perform();
			}
		}
	}

	uint8_t command_byte() const { return command_byte_; }

private:
	static constexpr int KeyboardByteTime = 50;

	static constexpr bool takes_parameter(uint8_t command) {
		return (command >= 0x60 && command <= 0x7f) || command == 0xc1 || command == 0xc2 ||
		       (command >= 0xd1 && command <= 0xd4);
	}

	bool keyboard_enabled() const { return !(command_byte_ & 0x10); }

	void update_output() {
		if(output_.empty() && keyboard_enabled() && !keyboard_delay_ && !keyboard_queue_.empty()) {
			output_.push(keyboard_queue_.pop());
			keyboard_delay_ = KeyboardByteTime;
			pic_.set_line(1, command_byte_ & 0x01);
			return;
		}
		pic_.set_line(1, false);
	}

	void post_controller(uint8_t value) {
		output_.push(value);
		update_output();
	}

	void post_from_keyboard(uint8_t value) {
		if(keyboard_queue_.empty()) keyboard_delay_ = KeyboardByteTime;
		keyboard_queue_.push(value);
	}

	void perform() {
		parameter_received_ = true;
		if(command_delay_) return;
		if(!data_pending_ && !command_pending_) return;

		if(command_pending_) {
			if(takes_parameter(command_)) {
				if(!data_pending_) {
					parameter_received_ = false;
					return;
				}
				command_pending_ = data_pending_ = false;
			} else {
				command_pending_ = false;
				if(command_ >= 0xf0) {
					// Output port bit 0 is the processor's reset; these commands pulse the output port's low
					// bits, and bit 0 clear in the command pulses the reset.
					if(!(command_ & 1) && processor_) processor_->reset_processor();
					return;
				}
			}

			switch(command_) {
			case 0x20: // Controller RAM byte 0, the command byte.
				post_controller(command_byte_);
				break;
			case 0x60:
				command_byte_ = input_;
				update_output();
				break;
			case 0xaa: // Self-test passed.
				system_flag_ = true;
				post_controller(0x55);
				break;
			case 0xab: // Keyboard interface test: no fault.
				post_controller(0x00);
				break;
			case 0xad:
				command_byte_ |= 0x10;
				update_output();
				break;
			case 0xae:
				command_byte_ &= ~0x10;
				update_output();
				break;
			case 0xc0: // The input port: keyboard not inhibited, no manufacturing jumper, colour display.
				post_controller(InputPort);
				break;
			case 0xd0:
				post_controller(output_port_);
				break;
			case 0xd1: // The output port; bit 1 is the A20 gate.
				output_port_ = input_;
				if(processor_) processor_->set_a20(input_ & 0x02);
				break;
			case 0xe0: // The test inputs: the keyboard clock line.
				post_controller(keyboard_enabled() ? 1 : 0);
				break;
			default:
				break;
			}
			return;
		}

		// A byte for the keyboard, which sending enables.
		command_byte_ &= ~0x10;
		if(keyboard_parameter_due_) {
			keyboard_parameter_due_ = false;
			post_from_keyboard(0xfa);
		} else {
			switch(input_) {
			case 0xee:
				post_from_keyboard(0xee);
				break;
			case 0xff:
				post_from_keyboard(0xfa);
				post_from_keyboard(0xaa);
				break;
			case 0xf2:
				post_from_keyboard(0xfa);
				post_from_keyboard(0xab);
				post_from_keyboard(0x83);
				break;
			case 0xed:
			case 0xf3:
				keyboard_parameter_due_ = true;
				post_from_keyboard(0xfa);
				break;
			default:
				post_from_keyboard(0xfa);
				break;
			}
		}
		data_pending_ = false;
		update_output();
	}

	static constexpr uint8_t InputPort = 0xf0;
	// The output port as command 0xD0 reads it and 0xD1 writes it: bit 0 the processor's reset (high:
	// running), bit 1 the A20 gate (open at power-on), bits 2 and 3 unused, bits 4 and 5 the buffer-full
	// lines (low: empty), bits 6 and 7 the keyboard's clock and data lines, idle high.
	uint8_t output_port_ = 0xcf;

	PIC &pic_;
	Speaker &speaker_;
	ProcessorLines *processor_ = nullptr;

	uint8_t command_byte_ = 0;
	uint64_t elapsed_ticks_ = 0;
	uint8_t input_ = 0, command_ = 0;
	ByteQueue output_;
	uint8_t last_read_ = 0xff;
	bool data_pending_ = false, command_pending_ = false;
	int command_delay_ = 0;
	bool system_flag_ = false;
	bool parameter_received_ = true;
	ByteQueue keyboard_queue_;
	int keyboard_delay_ = 0;
	// The keyboard has taken 0xED or 0xF3 and waits for its parameter.
	bool keyboard_parameter_due_ = false;
};

} // namespace PCCompatible
