/*
 * Numbers the matrix keys and declares the two mappers that produce those numbers. The enumeration
 * lists the matrix line by line, eight keys to each, so a wrong line or mask here moves the key
 * for host input and typed text alike. The mappers hold no state of their own.
 */
#pragma once

// The Plus/4's keyboard: an 8 x 8 matrix. The program selects lines by writing the keyboard column latch
// at 0xFD30 (a 0 bit selects its line) and reads the pressed keys of the selected lines, active low, at
// TED register 0xFF08. A key's code is (bit << 3) | line.

#include "machines/KeyboardMachine.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "utility/Typer.hpp"

#include <cstdint>

namespace Commodore::Plus4 {

constexpr uint16_t key(int line, int bit) { return uint16_t((bit << 3) | line); }

enum Key : uint16_t {
	KeyInsDel = key(0, 0x01),
	KeyReturn = key(0, 0x02),
	KeyPound = key(0, 0x04),
	KeyHelp = key(0, 0x08),
	KeyF1 = key(0, 0x10),
	KeyF2 = key(0, 0x20),
	KeyF3 = key(0, 0x40),
	KeyAt = key(0, 0x80),

	Key3 = key(1, 0x01),
	KeyW = key(1, 0x02),
	KeyA = key(1, 0x04),
	Key4 = key(1, 0x08),
	KeyZ = key(1, 0x10),
	KeyS = key(1, 0x20),
	KeyE = key(1, 0x40),
	// There is a single Shift code, so typed sequences and both host Shift keys act on the same
	// matrix position.
	KeyShift = key(1, 0x80),

	Key5 = key(2, 0x01),
	KeyR = key(2, 0x02),
	KeyD = key(2, 0x04),
	Key6 = key(2, 0x08),
	KeyC = key(2, 0x10),
	KeyF = key(2, 0x20),
	KeyT = key(2, 0x40),
	KeyX = key(2, 0x80),

	Key7 = key(3, 0x01),
	KeyY = key(3, 0x02),
	KeyG = key(3, 0x04),
	Key8 = key(3, 0x08),
	KeyB = key(3, 0x10),
	KeyH = key(3, 0x20),
	KeyU = key(3, 0x40),
	KeyV = key(3, 0x80),

	Key9 = key(4, 0x01),
	KeyI = key(4, 0x02),
	KeyJ = key(4, 0x04),
	Key0 = key(4, 0x08),
	KeyM = key(4, 0x10),
	KeyK = key(4, 0x20),
	KeyO = key(4, 0x40),
	KeyN = key(4, 0x80),

	KeyDown = key(5, 0x01),
	KeyP = key(5, 0x02),
	KeyL = key(5, 0x04),
	KeyUp = key(5, 0x08),
	KeyFullStop = key(5, 0x10),
	KeyColon = key(5, 0x20),
	KeyMinus = key(5, 0x40),
	KeyComma = key(5, 0x80),

	KeyLeft = key(6, 0x01),
	KeyAsterisk = key(6, 0x02),
	KeySemicolon = key(6, 0x04),
	KeyRight = key(6, 0x08),
	KeyEscape = key(6, 0x10),
	KeyEquals = key(6, 0x20),
	KeyPlus = key(6, 0x40),
	KeySlash = key(6, 0x80),

	Key1 = key(7, 0x01),
	KeyClear = key(7, 0x02),
	KeyControl = key(7, 0x04),
	Key2 = key(7, 0x08),
	KeySpace = key(7, 0x10),
	KeyCommodore = key(7, 0x20),
	KeyQ = key(7, 0x40),
	KeyRunStop = key(7, 0x80),
};

class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override;
	MachineTypes::NamedKeys named_keys() const override;
};

class CharacterMapper : public Utility::CharacterMapper {
public:
	Sequence sequence_for(char32_t character) const override;
	bool pause_after_release_all() const override { return false; }
	// No pause is asked for after a modifier, so in a sequence such as {KeyShift, Key0} the second
	// key can follow at once while the first is held.
	bool pause_after_key(uint16_t key) const override {
		return key != KeyShift && key != KeyControl && key != KeyCommodore;
	}
};

} // namespace Commodore::Plus4
