/*
 * Converts host mouse, joystick and keyboard events into the counter words, button bits and serial
 * bytes that the machine reads. Mouse motion accumulates in atomics and is drained into the 8-bit
 * counters only when the position is read, whereas the joystick recomputes its word at each switch
 * change. The keyboard remembers which codes are down, so that only real changes reach the serial
 * line. The mapper supplies those codes from host keys.
 */
#include "machines/amiga/Input.hpp"

#include <algorithm>

using namespace Amiga;

// MARK: - Mouse.

void Mouse::set_button_pressed(int index, bool is_pressed) {
	// Only button 0 has a line here; other buttons are accepted and ignored.
	if(index != 0) return;
	cia_state_ = is_pressed ? uint8_t(cia_state_ & ~0x40) : uint8_t(cia_state_ | 0x40);
}

uint16_t Mouse::get_position() {
	// The counters move by at most a byte's signed range per read; the rest of the motion waits, as if the
	// mouse had been sampled sooner.
	for(size_t axis = 0; axis < 2; ++axis) {
		// A pending motion of 300 is delivered over three reads as 127, 127 and 46.
		const int32_t motion = std::clamp<int32_t>(pending_motion_[axis].load(), -128, 127);
		// Subtracting what was taken, rather than storing zero, keeps any motion that another
		// thread adds after the load.
		pending_motion_[axis] -= motion;
		position_[axis] = uint8_t(position_[axis] + motion);
	}
	return uint16_t((position_[1] << 8) | position_[0]);
}

// MARK: - Joystick.

Joystick::Joystick()
    : ConcreteJoystick(
          {Input(Input::Up), Input(Input::Down), Input(Input::Left), Input(Input::Right), Input(Input::Fire, 0)}) {}

void Joystick::did_set_input(const Input &input, bool is_active) {
	if(size_t(input.type) >= input_states_.size()) return;
	input_states_[size_t(input.type)] = is_active;

	// Each axis shows two quadrature phases; the six bits above count the phases' wraps, as a mouse's
	// counter would.
	const auto update = [](uint16_t pair_and_count, int value) {
		// Right alone gives phase 3 and down alone phase 1. From a horizontal byte of 0, pressing
		// right is a 0 to 3 wrap, so the count drops to 63 and the byte becomes 0xff; releasing it
		// wraps back to 0.
		const int previous = pair_and_count & 3;
		int count = pair_and_count >> 2;
		if(previous == 3 && value == 0) ++count;
		if(previous == 0 && value == 3) --count;
		return uint16_t(((count & 0x3f) << 2) | value);
	};
	const int right = input_states_[Input::Right], down = input_states_[Input::Down];
	const int left = input_states_[Input::Left], up = input_states_[Input::Up];
	const uint16_t x = update(position_ & 0xff, (right << 1) | (right ^ down));
	const uint16_t y = update(position_ >> 8, (left << 1) | (left ^ up));
	position_ = uint16_t((y << 8) | x);
}

// MARK: - Keyboard.

namespace {
constexpr int UnitsPerBit = 60;
}

Keyboard::Keyboard(Serial::Line<true> &output) : output_line_(output) {
	output_line_.set_writer_clock_rate(HalfCycles(1'000'000));
}

void Keyboard::send(int code, bool is_release) {
	// Code 0x45 goes out as 0x75 when pressed and 0x74 when released. Codes must stay below 0x80
	// for the shifted value to fit the byte.
	output_line_.write(HalfCycles(UnitsPerBit), uint8_t(~((code << 1) | (is_release ? 1 : 0))));
}

void Keyboard::set_key_state(uint16_t key, bool is_pressed) {
	// A repeated press or release of the same code sends nothing, and codes past the table are
	// dropped.
	if(key >= keys_down_.size() || keys_down_[key] == is_pressed) return;
	keys_down_[key] = is_pressed;
	send(key, !is_pressed);
}

void Keyboard::clear_all_keys() {
	for(size_t code = 0; code < keys_down_.size(); ++code) {
		if(!keys_down_[code]) continue;
		// Marking the key up here means that the host's own release, if it comes later, sends no
		// second byte.
		keys_down_[code] = false;
		send(int(code), true);
	}
}

// MARK: - Key mapping.

uint16_t KeyboardMapper::mapped_key_for_key(Inputs::Keyboard::Key key) const {
	// The table is indexed by the host key's enum value, so its order must follow that enum. An
	// entry left off the end would read as 0x00, a real key code, not as None. Some host keys
	// share a code, such as both Control keys with 0x63; the keyboard tracks codes, so pressing
	// the second while the first is held sends nothing.
	constexpr uint16_t None = MachineTypes::MappedKeyboardMachine::KeyNotMapped;
	// clang-format off
	static constexpr uint16_t table[Inputs::Keyboard::KeyCount] = {
		0x45, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, None, None, None, None, None, // Escape..Pause
		0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x41,             // BackTick..Backspace
		0x42, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x0d,             // Tab..Backslash
		0x62, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, None, 0x44,             // CapsLock..Enter
		0x60, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x61,                         // LeftShift..RightShift
		0x63, 0x64, 0x66, 0x40, 0x67, 0x64, 0x63,                                                       // LeftControl..RightControl
		0x4f, 0x4e, 0x4c, 0x4d,                                                                         // Left, Right, Up, Down
		0x5f, 0x5f, None, 0x46, 0x5f, None,                                                             // Insert..PageDown
		None, None, None, None,                                                                         // NumLock..KeypadClear
		0x3d, 0x3e, 0x3f, None,                                                                         // Keypad7..KeypadPlus
		0x2d, 0x2e, 0x2f, 0x4a,                                                                         // Keypad4..KeypadMinus
		0x1d, 0x1e, 0x1f, 0x43,                                                                         // Keypad1..KeypadEnter
		0x0f, 0x3c, None,                                                                               // Keypad0..KeypadEquals
		0x5f,                                                                                           // Help
	};
	// clang-format on
	const size_t index = size_t(key);
	return index < Inputs::Keyboard::KeyCount ? table[index] : None;
}
