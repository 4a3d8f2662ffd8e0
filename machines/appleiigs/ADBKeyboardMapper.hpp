#pragma once

#include "machines/MappedKeyboardMachine.hpp"

// Host keys to the key codes of an Apple Desktop Bus keyboard (the codes `Apple::ADB::Keyboard` takes).
// Both Meta keys are the Command (Apple) key; keys the ADB keyboard lacks are not mapped.
namespace Apple::ADB {

class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override;
};

} // namespace Apple::ADB
