#pragma once

// The Vic-20's keyboard: an 8 x 8 matrix that the kernel scans through the keyboard VIA, driving port B
// low one column line at a time and reading the rows on port A. A key's code names its line (the byte of
// the matrix it lives in) and its bit: (mask << 3) | line. Codes from 0xFE00 are keys the Vic-20 types
// with a combination: cursor up and left, the even function keys (each a shifted odd one), and Restore,
// which is wired to the user-port VIA's CA1 rather than the matrix.

#include "machines/KeyboardMachine.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "utility/Typer.hpp"

#include <cstdint>

namespace Commodore::Vic20 {

// (mask << 3) | line.
constexpr uint16_t key(int line, int mask) { return uint16_t((mask << 3) | line); }

enum Key : uint16_t {
	Key1 = key(0, 0x01),
	Key3 = key(0, 0x02),
	Key5 = key(0, 0x04),
	Key7 = key(0, 0x08),
	Key9 = key(0, 0x10),
	KeyPlus = key(0, 0x20),
	KeyPound = key(0, 0x40),
	KeyDelete = key(0, 0x80),

	KeyLeftArrow = key(1, 0x01),
	KeyW = key(1, 0x02),
	KeyR = key(1, 0x04),
	KeyY = key(1, 0x08),
	KeyI = key(1, 0x10),
	KeyP = key(1, 0x20),
	KeyAsterisk = key(1, 0x40),
	KeyReturn = key(1, 0x80),

	KeyControl = key(2, 0x01),
	KeyA = key(2, 0x02),
	KeyD = key(2, 0x04),
	KeyG = key(2, 0x08),
	KeyJ = key(2, 0x10),
	KeyL = key(2, 0x20),
	KeySemicolon = key(2, 0x40),
	KeyCursorRight = key(2, 0x80),

	KeyRunStop = key(3, 0x01),
	KeyLeftShift = key(3, 0x02),
	KeyX = key(3, 0x04),
	KeyV = key(3, 0x08),
	KeyN = key(3, 0x10),
	KeyComma = key(3, 0x20),
	KeySlash = key(3, 0x40),
	KeyCursorDown = key(3, 0x80),

	KeySpace = key(4, 0x01),
	KeyZ = key(4, 0x02),
	KeyC = key(4, 0x04),
	KeyB = key(4, 0x08),
	KeyM = key(4, 0x10),
	KeyFullStop = key(4, 0x20),
	KeyRightShift = key(4, 0x40),
	KeyF1 = key(4, 0x80),

	KeyCBM = key(5, 0x01),
	KeyS = key(5, 0x02),
	KeyF = key(5, 0x04),
	KeyH = key(5, 0x08),
	KeyK = key(5, 0x10),
	KeyColon = key(5, 0x20),
	KeyEquals = key(5, 0x40),
	KeyF3 = key(5, 0x80),

	KeyQ = key(6, 0x01),
	KeyE = key(6, 0x02),
	KeyT = key(6, 0x04),
	KeyU = key(6, 0x08),
	KeyO = key(6, 0x10),
	KeyAt = key(6, 0x20),
	KeyUpArrow = key(6, 0x40),
	KeyF5 = key(6, 0x80),

	Key2 = key(7, 0x01),
	Key4 = key(7, 0x02),
	Key6 = key(7, 0x04),
	Key8 = key(7, 0x08),
	Key0 = key(7, 0x10),
	KeyMinus = key(7, 0x20),
	KeyHome = key(7, 0x40),
	KeyF7 = key(7, 0x80),

	// Combinations.
	KeyUp = 0xfe00,
	KeyLeft = 0xfe01,
	KeyF2 = 0xfe02,
	KeyF4 = 0xfe03,
	KeyF6 = 0xfe04,
	KeyF8 = 0xfe05,

	// Not in the matrix: the user-port VIA's CA1.
	KeyRestore = 0xfe06,
};

// The matrix key that a combination adds to shift, or 0 for a key that is no combination.
constexpr uint16_t shifted_partner(uint16_t key) {
	switch(key) {
	case KeyUp:
		return KeyCursorDown;
	case KeyLeft:
		return KeyCursorRight;
	case KeyF2:
		return KeyF1;
	case KeyF4:
		return KeyF3;
	case KeyF6:
		return KeyF5;
	case KeyF8:
		return KeyF7;
	default:
		return 0;
	}
}

class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override;
	MachineTypes::NamedKeys named_keys() const override;
};

class CharacterMapper : public Utility::CharacterMapper {
public:
	Sequence sequence_for(char32_t character) const override;
};

} // namespace Commodore::Vic20
