#pragma once

#include "machines/MappedKeyboardMachine.hpp"
#include "utility/Typer.hpp"

#include <cstdint>

// The Electron's keyboard: a matrix of 14 columns by 4 rows, read through the keyboard's ROM slot. A key
// code is (column << 4) | row bit, row bits 1, 2, 4 and 8. The ten function keys are Func with a digit and
// have compound codes of their own; Break is not in the matrix at all but drives the processor's reset.
namespace Electron {

namespace Key {
constexpr uint16_t Shift = 0xd8;
constexpr uint16_t Control = 0xd4;
constexpr uint16_t Func = 0xd2;
constexpr uint16_t Escape = 0xd1;
constexpr uint16_t Space = 0x08;
constexpr uint16_t Return = 0x14;

constexpr uint16_t F1 = 0xfe00; // F1..F10 are F1 + 0..9: Func with 1..9, 0.
constexpr uint16_t Break = 0xfe0a;
} // namespace Key

class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override;
	MachineTypes::NamedKeys named_keys() const override;
};

// Characters to key sequences, modifier first. Func, Control and Shift go down in the same typing step as
// the key they modify.
class CharacterMapper : public Utility::CharacterMapper {
public:
	Sequence sequence_for(char32_t character) const override;
	bool pause_after_release_all() const override { return false; }
	bool pause_after_key(uint16_t key) const override {
		return key != Key::Func && key != Key::Control && key != Key::Shift;
	}
};

} // namespace Electron
