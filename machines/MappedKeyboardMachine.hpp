#pragma once

#include "inputs/Keyboard.hpp"
#include "machines/KeyboardMachine.hpp"

#include <cstdint>
#include <set>

namespace MachineTypes {

// A keyboard machine whose host keys reach it through a table: it owns a keyboard, listens to it, and
// turns each host key into one of its own keys with its mapper before pressing it.
class MappedKeyboardMachine : public Inputs::Keyboard::Delegate, public KeyboardMachine {
public:
	// What a mapper answers for a host key the machine lacks. Never a machine key.
	static constexpr uint16_t KeyNotMapped = 0xfffe;

	class KeyboardMapper {
	public:
		virtual ~KeyboardMapper() = default;
		virtual uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const = 0;
		// Which host keys reach the machine's keys that hosts ask for by purpose.
		virtual NamedKeys named_keys() const { return {}; }
	};

	// `essential_modifiers` are the modifier keys the machine wants as keys in their own right.
	explicit MappedKeyboardMachine(const std::set<Inputs::Keyboard::Key> &essential_modifiers = {})
	    : keyboard_(essential_modifiers) {
		keyboard_.set_delegate(this);
	}

	// The keyboard's delegate is this object; a copy would leave it pointing at the original.
	MappedKeyboardMachine(const MappedKeyboardMachine &) = delete;
	MappedKeyboardMachine &operator=(const MappedKeyboardMachine &) = delete;

	// Inputs::Keyboard::Delegate: a mapped key is pressed or released through set_key_state; an
	// unmapped one goes no further.
	bool keyboard_did_change_key(Inputs::Keyboard *, Inputs::Keyboard::Key key, bool is_pressed) override {
		const KeyboardMapper *const mapper = get_keyboard_mapper();
		if(!mapper) return false;

		const uint16_t mapped_key = mapper->mapped_key_for_key(key);
		if(mapped_key == KeyNotMapped) return false;

		set_key_state(mapped_key, is_pressed);
		return true;
	}
	void reset_all_keys(Inputs::Keyboard *) override { clear_all_keys(); }

	// The machine's table from host keys to its own; none by default.
	virtual KeyboardMapper *get_keyboard_mapper() { return nullptr; }

	Inputs::Keyboard &get_keyboard() override { return keyboard_; }
	NamedKeys named_keys() override {
		const KeyboardMapper *const mapper = get_keyboard_mapper();
		return mapper ? mapper->named_keys() : NamedKeys{};
	}

private:
	Inputs::Keyboard keyboard_;
};

} // namespace MachineTypes
