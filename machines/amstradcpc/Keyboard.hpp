#pragma once

#include "machines/MappedKeyboardMachine.hpp"
#include "utility/Typer.hpp"

#include <cstdint>

// The CPC's keyboard as the host reaches it: a key code is line x 16 + bit of the ten-line matrix the
// PPI scans (line 9's low bits carry the first joystick).
namespace AmstradCPC {

constexpr uint16_t key(int line, int bit) { return uint16_t((line << 4) | bit); }
constexpr uint16_t KeyShift = key(2, 5);
constexpr uint16_t KeyControl = key(2, 7);

struct KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override;
	MachineTypes::NamedKeys named_keys() const override;
};

struct CharacterMapper : public Utility::CharacterMapper {
	Sequence sequence_for(char32_t character) const override;
	bool pause_after_release_all() const override { return true; }
	// Shift and Control go down in the same step as the key they modify.
	bool pause_after_key(uint16_t key) const override { return (key & 0xfffd) != KeyShift; }
};

} // namespace AmstradCPC
