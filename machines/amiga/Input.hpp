#pragma once

// The Amiga's input devices as the machine sees them: the mouse in game port 0, a joystick in game
// port 1, and the keyboard, which sends each key change as one byte over CIA-A's serial input.
//
// Game ports. JOY0DAT and JOY1DAT hold two 8-bit counters each, vertical in the high byte; a mouse moves
// them directly, a joystick's switches show as the low two bits of each counter (the quadrature phases a
// mouse would make), counting on as a phase wraps. The left mouse button and the joystick's fire button
// reach CIA-A's port A, active low. The right mouse button sits on a pot line that is not wired here.
//
// Keyboard bytes are the 7-bit key code shifted up, with bit 0 set for a release, then inverted; the
// keyboard sends them most significant bit first at one bit per 60 units of the line (about 59 µs).

#include "components/Serial/Line.hpp"
#include "inputs/Joystick.hpp"
#include "inputs/Mouse.hpp"
#include "machines/MappedKeyboardMachine.hpp"

#include <array>
#include <atomic>
#include <cstdint>

namespace Amiga {

class MouseJoystickInput {
public:
	virtual ~MouseJoystickInput() = default;
	// The port's JOYxDAT word: vertical counter in bits 15..8, horizontal in 7..0.
	virtual uint16_t get_position() = 0;
	// The port's part of CIA-A port A, active low: bit 6 clear while the button is held.
	virtual uint8_t get_cia_button() const = 0;
};

class Mouse final : public Inputs::Mouse, public MouseJoystickInput {
public:
	// May be called on any thread.
	void move(int x, int y) override {
		pending_motion_[0] += x;
		pending_motion_[1] += y;
	}
	int get_number_of_buttons() const override { return 2; }
	void set_button_pressed(int index, bool is_pressed) override;
	void reset_all_buttons() override { cia_state_ = 0xff; }

	uint16_t get_position() override;
	uint8_t get_cia_button() const override { return cia_state_; }

private:
	std::array<uint8_t, 2> position_{};
	uint8_t cia_state_ = 0xff;
	std::array<std::atomic<int32_t>, 2> pending_motion_{};
};

class Joystick final : public Inputs::ConcreteJoystick, public MouseJoystickInput {
public:
	Joystick();

	uint16_t get_position() override { return position_; }
	uint8_t get_cia_button() const override { return input_states_[Input::Fire] ? 0xbf : 0xff; }

private:
	void did_set_input(const Input &input, bool is_active) override;

	std::array<bool, 7> input_states_{};
	uint16_t position_ = 0;
};

class Keyboard {
public:
	explicit Keyboard(Serial::Line<true> &output);

	// `key` is an Amiga key code, 0x00 to 0x7F.
	void set_key_state(uint16_t key, bool is_pressed);
	// Releases every key held, lowest code first.
	void clear_all_keys();

private:
	void send(int code, bool is_release);
	Serial::Line<true> &output_line_;
	std::array<bool, 128> keys_down_{};
};

class KeyboardMapper final : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override;
};

} // namespace Amiga
