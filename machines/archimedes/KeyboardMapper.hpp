#pragma once

// Host keys to Archimedes key numbers (row in bits 6..4, column in bits 3..0), by physical position.
// The keyboard has no Hash, Meta, keypad Clear, keypad Equals or Help key.

#include "machines/MappedKeyboardMachine.hpp"
#include "machines/archimedes/Archimedes.hpp"

#include <array>
#include <cstdint>

namespace Archimedes {

class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override {
		const size_t index = size_t(key);
		return index < table.size() ? table[index] : MachineTypes::MappedKeyboardMachine::KeyNotMapped;
	}
	MachineTypes::NamedKeys named_keys() const override { return Machine::named_keys; }

private:
	static constexpr uint16_t None = MachineTypes::MappedKeyboardMachine::KeyNotMapped;

	// Indexed by Inputs::Keyboard::Key, Escape to KeypadDecimalPoint.
	static constexpr std::array<uint16_t, 105> table = {
	    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, // Escape..Pause
	    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1e, // BackTick..Backspace
	    0x26, 0x27, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f, 0x30, 0x31, 0x32, 0x33, // Tab..Backslash
	    0x5d, 0x3c, 0x3d, 0x3e, 0x3f, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, None, 0x47, // CapsLock..Enter
	    0x4c, 0x4e, 0x4f, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,             // LeftShift..RightShift
	    0x3b, 0x5e, None, 0x5f, None, 0x60, 0x61,                                           // LeftControl..RightControl
	    0x62, 0x64, 0x59, 0x63,                                                             // Left, Right, Up, Down
	    0x1f, 0x20, 0x21, 0x34, 0x35, 0x36,                                                 // Insert..PageDown
	    0x22, 0x23, 0x24, None,                                                             // NumLock..KeypadClear
	    0x37, 0x38, 0x39, 0x4b,                                                             // Keypad7..KeypadPlus
	    0x48, 0x49, 0x4a, 0x3a,                                                             // Keypad4..KeypadMinus
	    0x5a, 0x5b, 0x5c, 0x67,                                                             // Keypad1..KeypadEnter
	    0x65, 0x66, // Keypad0, KeypadDecimalPoint
	};
	static_assert(size_t(Inputs::Keyboard::Key::KeypadDecimalPoint) + 1 == 105, "the table ends at the keypad's point");
};

} // namespace Archimedes
