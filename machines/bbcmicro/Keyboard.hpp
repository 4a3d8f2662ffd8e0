#pragma once

// The BBC Micro's keys: codes 0x00 to 0x7F are the keyboard matrix (column in bits 0 to 3, row in bits 4
// to 6); Break is wired to the processor's reset instead, and two codes bracket typed text.

#include "machines/KeyboardMachine.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "utility/Typer.hpp"

#include <cstdint>

namespace BBCMicro {

enum Key : uint16_t {
	Shift = 0x00,
	Control = 0x01,
	CapsLock = 0x40,
	Return = 0x49,
	Delete = 0x59,
	Space = 0x62,
	Escape = 0x70,
	Break = 0xfe00,
	BeginTyping = 0xfe01,
	EndTyping = 0xfe02,
};

class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override;
	MachineTypes::NamedKeys named_keys() const override;
};

class CharacterMapper : public Utility::CharacterMapper {
public:
	Sequence sequence_for(char32_t character) const override;
	bool pause_after_key(uint16_t key) const override { return key != Shift && key != Control; }
};

} // namespace BBCMicro
