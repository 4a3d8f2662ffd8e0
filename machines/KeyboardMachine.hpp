#pragma once

#include <cstdint>
#include <string>

namespace Inputs {
class Keyboard;
}

namespace MachineTypes {

// Pressing and releasing the machine's own keys, by codes of the machine's choosing (0xfffd to 0xffff
// are reserved by the typer and the key mapper).
class KeyActions {
public:
	virtual void set_key_state(uint16_t key, bool is_pressed) {
		(void)key;
		(void)is_pressed;
	}
	virtual void clear_all_keys() {}
	virtual bool key_query() { return false; }

protected:
	~KeyActions() = default;
};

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
