#pragma once

#include "inputs/Keyboard.hpp"
#include "utility/KeyActions.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace MachineTypes {

// The keys that hosts ask for by purpose rather than by place (program key codes 336 to 345, and
// joystick control 8 on a console whose front-panel button is a key), as one machine's keyboard names
// them: each is the host key that reaches the machine's own such key through its mapper.
struct NamedKeys {
	using Key = Inputs::Keyboard::Key;
	static constexpr int FirstCode = 336;

	// The host keys of codes 336 to 345, in code order; what most machines answer.
	std::array<Key, 10> by_code{Key::Help, Key::LeftMeta, Key::RightMeta, Key::LeftAlt, Key::RightAlt,
	                            Key::F12,  Key::End,      Key::Escape,    Key::PageUp,  Key::Hash};
	// The key that joystick control 8 presses in place of fire button 0, where there is one.
	std::optional<Key> console_button;

	constexpr Key for_code(int code) const { return by_code[size_t(code - FirstCode)]; }

	// The defaults with some codes answered otherwise.
	static constexpr NamedKeys with(std::initializer_list<std::pair<int, Key>> overrides,
	                                std::optional<Key> console_button = std::nullopt) {
		NamedKeys keys;
		for(const auto &[code, key] : overrides)
			keys.by_code[size_t(code - FirstCode)] = key;
		keys.console_button = console_button;
		return keys;
	}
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
	// The host keys that stand for the keys hosts name by purpose; machines with a key mapper answer
	// their mapper's.
	virtual NamedKeys named_keys() { return {}; }

	// The host keys that, held down together (pressed in this order), make the machine as it stands
	// take `character`: its own symbol and case rules and its current caps state included. Empty when
	// no host key leads to the keys the machine needs for it.
	virtual std::vector<Inputs::Keyboard::Key> host_keys_for(char32_t character) {
		(void)character;
		return {};
	}
	// The host keys to press and release on their own, before those of `character`, so that the machine
	// as it stands takes it: the key that puts caps lock out before a lower-case letter on a keyboard
	// whose shift gives no lower case while it is in. Empty for most characters and machines.
	virtual std::vector<Inputs::Keyboard::Key> host_keys_before(char32_t character) {
		(void)character;
		return {};
	}
	// How many frames a key must stay up before the machine takes its next press as a new one: the
	// ROM's keyboard scan must see it released, and some remember a key for a while after.
	virtual int key_release_frames() { return 3; }
	// Whether the machine is still typing text of its own, such as the command that loads its media.
	virtual bool is_typing() { return false; }

protected:
	~KeyboardMachine() = default;
};

} // namespace MachineTypes
