#pragma once

#include "machines/MappedKeyboardMachine.hpp"

#include <array>
#include <cstdint>

namespace PCCompatible {

// Host keys to the set-1 scan codes of the 83-key PC keyboard, plus F11 and F12. That keyboard has no
// separate cursor or editing block: the arrows send the keypad's codes, and Insert, Delete, Home, End,
// Page Up and Page Down are left unmapped, their codes reached through the keypad with Num Lock off.
// No key sends an 0xE0-prefixed sequence; right Control and Alt are the left ones.
class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override {
		const auto index = size_t(key);
		return index < Table.size() ? Table[index] : MachineTypes::MappedKeyboardMachine::KeyNotMapped;
	}

private:
	static constexpr uint16_t X = MachineTypes::MappedKeyboardMachine::KeyNotMapped;

	// Indexed by Inputs::Keyboard::Key, Escape to KeypadDecimalPoint.
	static constexpr std::array<uint16_t, 105> Table = {
	    // Escape, F1-F12, PrintScreen, ScrollLock, Pause
	    0x01,
	    0x3b,
	    0x3c,
	    0x3d,
	    0x3e,
	    0x3f,
	    0x40,
	    0x41,
	    0x42,
	    0x43,
	    0x44,
	    0x57,
	    0x58,
	    X,
	    0x46,
	    X,
	    // BackTick, 1-0, Hyphen, Equals, Backspace
	    0x29,
	    0x02,
	    0x03,
	    0x04,
	    0x05,
	    0x06,
	    0x07,
	    0x08,
	    0x09,
	    0x0a,
	    0x0b,
	    0x0c,
	    0x0d,
	    0x0e,
	    // Tab, Q-P, [, ], Backslash
	    0x0f,
	    0x10,
	    0x11,
	    0x12,
	    0x13,
	    0x14,
	    0x15,
	    0x16,
	    0x17,
	    0x18,
	    0x19,
	    0x1a,
	    0x1b,
	    0x2b,
	    // CapsLock, A-L, Semicolon, Quote, Hash, Enter
	    0x3a,
	    0x1e,
	    0x1f,
	    0x20,
	    0x21,
	    0x22,
	    0x23,
	    0x24,
	    0x25,
	    0x26,
	    0x27,
	    0x28,
	    X,
	    0x1c,
	    // LeftShift, Z-M, Comma, FullStop, ForwardSlash, RightShift
	    0x2a,
	    0x2c,
	    0x2d,
	    0x2e,
	    0x2f,
	    0x30,
	    0x31,
	    0x32,
	    0x33,
	    0x34,
	    0x35,
	    0x36,
	    // LeftControl, LeftAlt, LeftMeta, Space, RightMeta, RightAlt, RightControl
	    0x1d,
	    0x38,
	    X,
	    0x39,
	    X,
	    0x38,
	    0x1d,
	    // Left, Right, Up, Down
	    0x4b,
	    0x4d,
	    0x48,
	    0x50,
	    // Insert, Home, PageUp, Delete, End, PageDown
	    X,
	    X,
	    X,
	    X,
	    X,
	    X,
	    // NumLock, KeypadSlash, KeypadAsterisk, KeypadClear
	    0x45,
	    X,
	    0x37,
	    X,
	    // Keypad 7, 8, 9, +
	    0x47,
	    0x48,
	    0x49,
	    0x4e,
	    // Keypad 4, 5, 6, -
	    0x4b,
	    0x4c,
	    0x4d,
	    0x4a,
	    // Keypad 1, 2, 3, Enter
	    0x4f,
	    0x50,
	    0x51,
	    X,
	    // Keypad 0, DecimalPoint
	    0x52,
	    0x53,
	};
	static_assert(Table.size() == size_t(Inputs::Keyboard::Key::KeypadEquals),
	              "the table runs to the key before KeypadEquals");
};

} // namespace PCCompatible
