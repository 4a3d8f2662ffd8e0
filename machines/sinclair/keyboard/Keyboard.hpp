#pragma once

#include "machines/MappedKeyboardMachine.hpp"
#include "utility/Typer.hpp"

#include <array>
#include <cstdint>

namespace Sinclair::ZX::Keyboard {

// The three machines that share this keyboard; they differ in one key's legend and a few mappings.
enum class Machine : int32_t {
	ZX80 = 0,
	ZX81 = 1,
	ZXSpectrum = 2,
};

// A matrix key is (half-row << 8) | bit mask. Half-row r is selected by address line A(8 + r) being low.
enum Key : uint16_t {
	KeyShift = 0x0000 | 0x01,
	KeyZ = 0x0000 | 0x02,
	KeyX = 0x0000 | 0x04,
	KeyC = 0x0000 | 0x08,
	KeyV = 0x0000 | 0x10,
	KeyA = 0x0100 | 0x01,
	KeyS = 0x0100 | 0x02,
	KeyD = 0x0100 | 0x04,
	KeyF = 0x0100 | 0x08,
	KeyG = 0x0100 | 0x10,
	KeyQ = 0x0200 | 0x01,
	KeyW = 0x0200 | 0x02,
	KeyE = 0x0200 | 0x04,
	KeyR = 0x0200 | 0x08,
	KeyT = 0x0200 | 0x10,
	Key1 = 0x0300 | 0x01,
	Key2 = 0x0300 | 0x02,
	Key3 = 0x0300 | 0x04,
	Key4 = 0x0300 | 0x08,
	Key5 = 0x0300 | 0x10,
	Key0 = 0x0400 | 0x01,
	Key9 = 0x0400 | 0x02,
	Key8 = 0x0400 | 0x04,
	Key7 = 0x0400 | 0x08,
	Key6 = 0x0400 | 0x10,
	KeyP = 0x0500 | 0x01,
	KeyO = 0x0500 | 0x02,
	KeyI = 0x0500 | 0x04,
	KeyU = 0x0500 | 0x08,
	KeyY = 0x0500 | 0x10,
	KeyEnter = 0x0600 | 0x01,
	KeyL = 0x0600 | 0x02,
	KeyK = 0x0600 | 0x04,
	KeyJ = 0x0600 | 0x08,
	KeyH = 0x0600 | 0x10,
	KeySpace = 0x0700 | 0x01,
	KeyDot = 0x0700 | 0x02,
	KeyM = 0x0700 | 0x04,
	KeyN = 0x0700 | 0x08,
	KeyB = 0x0700 | 0x10,

	// The Spectrum's legend for the ZX80/ZX81 full-stop key.
	KeySymbolShift = KeyDot,

	// Keys that the matrix presses as two at once.
	KeyDelete = 0x0801,
	KeyBreak,
	KeyLeft,
	KeyRight,
	KeyUp,
	KeyDown,
	KeyEdit,
	KeySpectrumDot,
	KeyComma,
};

// The key matrix: eight half-rows of five keys, active low.
class Keyboard {
public:
	explicit Keyboard(Machine machine) : machine_(machine) { clear_all_keys(); }

	void set_key_state(uint16_t key, bool is_pressed);
	void clear_all_keys() { rows_.fill(0xff); }

	// The keyboard's contribution to a port read at `address`: every half-row whose address line is low
	// is ANDed in. Bits 5..7 are always 1; the machine supplies its own signals there.
	uint8_t read(uint16_t address) const {
		uint8_t value = 0xff;
		const uint8_t selected = uint8_t(~(address >> 8));
		for(int row = 0; row < 8; ++row) {
			if(selected & (1 << row)) value &= rows_[size_t(row)];
		}
		return value;
	}

private:
	void set_bits(size_t row, uint8_t mask, bool is_pressed) {
		if(is_pressed) {
			rows_[row] &= uint8_t(~mask);
		} else {
			rows_[row] |= mask;
		}
	}

	std::array<uint8_t, 8> rows_{};
	Machine machine_;
};

// Host keys to matrix keys.
class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	explicit KeyboardMapper(Machine machine) : machine_(machine) {}
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override;

private:
	Machine machine_;
};

// Characters to key sequences, for typing.
class CharacterMapper : public Utility::CharacterMapper {
public:
	explicit CharacterMapper(Machine machine) : machine_(machine) {}
	Sequence sequence_for(char32_t character) const override;
	bool pause_after_key(uint16_t key) const override;

private:
	Machine machine_;
};

} // namespace Sinclair::ZX::Keyboard
