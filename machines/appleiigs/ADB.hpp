#pragma once

// The Apple IIgs's keyboard and mouse interface: the ADB GLU, the glue between the 65C816, the M50740
// microcontroller that runs the keyboard firmware, and the Apple Desktop Bus with its keyboard and mouse.
//
// Both sides share a file of sixteen byte registers. The 65C816 reaches a few through C000, C010 and
// C024..C027; the microcontroller reaches all of them through its ports, for which this GLU is the port
// handler:
//	port 0  the data byte, both ways (reads the data latch)
//	port 1  reads 0x06
//	port 2  bits 0..3 the register number, bit 4 the strobe: its falling edge moves a byte, into the
//	        register when port 0 is an output at that moment, else out of it into the data latch;
//	        bit 7 reads the ADB line (1 high)
//	port 3  bit 3 pulls the ADB line low; bits 4 and 5 are the Option and Command button lines;
//	        reads 0x00
// Registers: 0 keyboard data, 1 command from the 65C816, 2 and 3 mouse data, 4 flags to the
// microcontroller (bit 6: a command waits), 5 key-down indicator, 6 modifiers, 7 data; 8..15 are the
// microcontroller's own.
//
// C027, the 65C816's status register:
//	bit 7 mouse data full       bit 6 mouse interrupt enable
//	bit 5 data register full    bit 4 data interrupt enable
//	bit 3 keyboard data full    bit 2 keyboard interrupt enable
//	bit 1 the next C024 read gives register 3   bit 0 a command waits for the microcontroller
// Each full flag raises the interrupt line while the enable beside it is set.
//
// What the firmware does with all this (polling the devices, turning key codes into characters) is its
// own business: the GLU only moves bytes and flags.

#include "components/ADB/Bus.hpp"
#include "components/ADB/Keyboard.hpp"
#include "components/ADB/Mouse.hpp"
#include "instruction_sets/m50740/Executor.hpp"
#include "utility/ClockReceiver.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace Apple::IIgs::ADB {

class GLU : public InstructionSet::M50740::PortHandler {
public:
	GLU();

	// MARK: - For the machine.

	// Loads the microcontroller's ROM and starts it at its reset vector.
	void set_microcontroller_rom(const std::vector<uint8_t> &rom) { executor_.set_rom(rom); }
	// Runs for `cycles` of a quarter of the master clock; the microcontroller performs one machine
	// cycle per four of them.
	void run_for(Cycles cycles) { executor_.run_for(cycles); }
	// The video's vertical blank, which reaches the microcontroller's external interrupt input.
	void set_vertical_blank(bool is_blank);
	bool get_vertical_blank() const { return vertical_blank_; }

	Apple::ADB::Keyboard &keyboard() { return keyboard_; }
	Apple::ADB::Mouse &mouse() { return mouse_; }
	const InstructionSet::M50740::Executor &executor() const { return executor_; }

	// MARK: - The 65C816's registers.

	uint8_t get_keyboard_data() const { return uint8_t((registers_[0] & 0x7f) | ((status_ & 0x08) << 4)); }
	uint8_t get_any_key_down() const { return registers_[5] ? 0x80 : 0x00; }
	void clear_key_strobe() { status_ &= ~0x08; }
	uint8_t get_mouse_data();
	uint8_t get_modifier_status() const { return registers_[6]; }
	uint8_t get_data();
	void set_command(uint8_t value);
	uint8_t get_status() const { return uint8_t(status_ | (mouse_read_position_ == 3 ? 0x02 : 0x00)); }
	void set_status(uint8_t value) { status_ = uint8_t((status_ & 0xab) | (value & 0x54)); }
	bool get_command_button() const { return button_lines_ & 0x20; }
	bool get_option_button() const { return button_lines_ & 0x10; }

	bool get_interrupt_line() const { return ((status_ >> 1) & status_ & 0x54) != 0; }
	// False while every interrupt is disabled, so the line cannot rise until C027 is next written.
	bool may_interrupt() const { return (status_ & 0x54) != 0; }

	// Side-effect-free view of the register file, for tests and debugging.
	uint8_t peek_register(int index) const { return registers_[size_t(index & 0x0f)]; }

private:
	// MARK: - PortHandler.
	void run_ports_for(int64_t cycles) override { bus_.run_for(HalfCycles(cycles * 2)); }
	void set_port_output(int port, uint8_t value) override;
	uint8_t get_port_input(int port) override;

	InstructionSet::M50740::Executor executor_;

	// The register file and the microcontroller's view of it.
	std::array<uint8_t, 16> registers_{};
	uint8_t register_address_ = 0;
	uint8_t data_latch_ = 0xff;
	bool strobe_ = false;

	// The 65C816's view.
	uint8_t status_ = 0;

	// The bus, two half-cycles per microcontroller cycle, with the GLU as one of its participants.
	Apple::ADB::Bus bus_;
	size_t device_id_;

	uint8_t button_lines_ = 0;
	bool vertical_blank_ = false;
	int mouse_read_position_ = 2;

	Apple::ADB::Mouse mouse_;
	Apple::ADB::Keyboard keyboard_;
};

} // namespace Apple::IIgs::ADB
