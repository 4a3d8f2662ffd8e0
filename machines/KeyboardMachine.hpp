#pragma once

#include "utility/KeyActions.hpp"

#include <cstdint>
#include <string>

namespace Inputs {
class Keyboard;
}

namespace MachineTypes {

// A machine with a keyboard.
class KeyboardMachine : public KeyActions {
public:
	// Queues text to be typed, where the machine can type.
	virtual void type_string(const std::u32string &text) { (void)text; }
	// Whether the machine has a key sequence for `character`.
	virtual bool can_type(char32_t character) {
		(void)character;
		return false;
	}
	virtual Inputs::Keyboard &get_keyboard() = 0;

protected:
	~KeyboardMachine() = default;
};

} // namespace MachineTypes
