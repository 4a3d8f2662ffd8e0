#pragma once

// The Enterprise's keyboard: ten rows of eight keys, scanned through port 0xb5. A key code holds the row
// in its high byte and the key's bit within the row in its low byte.

#include "machines/MappedKeyboardMachine.hpp"
#include "utility/Typer.hpp"

#include <cstdint>

namespace Enterprise {

constexpr uint16_t key(int row, uint8_t mask) { return uint16_t((row << 8) | mask); }
constexpr uint16_t KeyLeftShift = 0x0080;
constexpr uint16_t KeySpace = 0x0840;

struct KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override;
};

struct CharacterMapper : public Utility::CharacterMapper {
	Sequence sequence_for(char32_t character) const override;
};

} // namespace Enterprise
