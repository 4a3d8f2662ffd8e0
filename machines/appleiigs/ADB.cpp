#include "machines/appleiigs/ADB.hpp"

namespace Apple::IIgs::ADB {

namespace {

// C027 bits.
constexpr uint8_t MouseDataFull = 0x80;
constexpr uint8_t DataRegisterFull = 0x20;
constexpr uint8_t KeyboardDataFull = 0x08;
constexpr uint8_t CommandRegisterFull = 0x01;

// Register 4's bit telling the microcontroller that a command waits.
constexpr uint8_t CommandWaiting = 0x40;

} // namespace

// The ADB's half-cycles run at twice the microcontroller's 894886 Hz.
GLU::GLU()
    : executor_(*this), bus_(HalfCycles(1'789'772)), device_id_(bus_.next_device_id()), mouse_(bus_), keyboard_(bus_) {}

void GLU::set_vertical_blank(bool is_blank) {
	vertical_blank_ = is_blank;
	executor_.set_external_interrupt_input(is_blank);
}

uint8_t GLU::get_mouse_data() {
	// Registers 2 and 3 alternate; reading the second empties the mouse data.
	const uint8_t result = registers_[size_t(mouse_read_position_)];
	if(mouse_read_position_ == 3) status_ &= ~MouseDataFull;
	mouse_read_position_ ^= 1;
	return result;
}

uint8_t GLU::get_data() {
	status_ &= ~DataRegisterFull;
	return registers_[7];
}

void GLU::set_command(uint8_t value) {
	registers_[1] = value;
	registers_[4] |= CommandWaiting;
	status_ |= CommandRegisterFull;
}

void GLU::set_port_output(int port, uint8_t value) {
	switch(port) {
	case 0:
		data_latch_ = value;
		break;

	case 2: {
		register_address_ = value & 0x0f;
		const bool strobe = value & 0x10;
		if(strobe == strobe_) break;
		strobe_ = strobe;
		if(strobe) break;

		// The strobe's falling edge: port 0's direction at this moment says which way the byte goes.
		if(executor_.get_port_direction(0)) {
			registers_[register_address_] = data_latch_;
			switch(register_address_) {
			case 0:
				status_ |= KeyboardDataFull;
				break;
			case 2:
			case 3:
				status_ |= MouseDataFull;
				mouse_read_position_ = 2;
				break;
			case 7:
				status_ |= DataRegisterFull;
				break;
			default:
				break;
			}
		} else {
			data_latch_ = registers_[register_address_];
			if(register_address_ == 1) {
				registers_[4] &= ~CommandWaiting;
				status_ &= ~CommandRegisterFull;
			}
		}
	} break;

	case 3:
		button_lines_ = value & 0x30;
		bus_.set_device_output(device_id_, !(value & 0x08));
		break;

	default:
		break;
	}
}

uint8_t GLU::get_port_input(int port) {
	switch(port) {
	case 0:
		return data_latch_;
	case 1:
		return 0x06;
	case 2:
		return bus_.get_state() ? 0x80 : 0x00;
	case 3:
		return 0x00;
	default:
		return 0xff;
	}
}

} // namespace Apple::IIgs::ADB
