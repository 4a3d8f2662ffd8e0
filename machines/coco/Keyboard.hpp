#pragma once

#include "machines/MappedKeyboardMachine.hpp"
#include "utility/Typer.hpp"

#include <cstdint>

// The CoCo and Dragon keyboard: an eight-column by seven-row matrix, read through the first PIA by
// strobing columns on port B and reading rows on port A (or the other way round).
//
// A key code is column x 256 + row, always in the Tandy row order:
//
//	row 0  @ A B C D E F G        row 4  0 1 2 3 4 5 6 7
//	row 1  H I J K L M N O        row 5  8 9 : ; , - . /
//	row 2  P Q R S T U V W        row 6  ENTER CLEAR BREAK - - - - SHIFT
//	row 3  X Y Z up down left right space
//
// The Dragon wires the same keys to other rows (Tandy rows 0-3 are its rows 2-5, rows 4-5 its 0-1);
// the machine applies that when it stores a key.
namespace Tandy::CoCo::Keyboard {

constexpr uint16_t key(int column, int row) { return uint16_t((column << 8) | row); }

constexpr uint16_t KeyEnter = key(0, 6);
constexpr uint16_t KeyClear = key(1, 6);
constexpr uint16_t KeyBreak = key(2, 6);
constexpr uint16_t KeyShift = key(7, 6);

// Host keys to matrix keys.
class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override;
};

// Characters to key sequences, for typing.
class CharacterMapper : public Utility::CharacterMapper {
public:
	Sequence sequence_for(char32_t character) const override;
};

} // namespace Tandy::CoCo::Keyboard
