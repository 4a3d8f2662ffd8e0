#pragma once

// The MO keyboard is a 64-key matrix that the ROM scans one key at a time: it writes a key number
// to system PIA port B bits 1-6 and reads bit 7 back, low while that key is down.

#include "inputs/Keyboard.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "machines/thomsonmo/ThomsonMO.hpp"

#include <cstdint>

namespace Thomson::MO::Keyboard {

class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override;
	MachineTypes::NamedKeys named_keys() const override { return Machine::named_keys; }
};

} // namespace Thomson::MO::Keyboard
