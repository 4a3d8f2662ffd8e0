#pragma once

#include "inputs/Keyboard.hpp"
#include "machines/KeyboardMachine.hpp"
#include "utility/Typer.hpp"

#include <algorithm>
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

	// The host keys of a character: the machine's own key sequence for it, from the table it types from,
	// each machine key reached through the first host key that the mapper turns into it.
	std::vector<Inputs::Keyboard::Key> host_keys_for(char32_t character) override {
		const auto *const typist = dynamic_cast<const Utility::Typer::Delegate *>(this);
		const Utility::CharacterMapper *const characters = typist ? typist->typing_character_mapper() : nullptr;
		const KeyboardMapper *const mapper = get_keyboard_mapper();
		if(!characters || !mapper) return {};

		const bool is_letter = (character >= U'a' && character <= U'z') || (character >= U'A' && character <= U'Z');
		if(is_letter && typing_swaps_case()) character ^= 0x20;

		std::vector<Inputs::Keyboard::Key> keys;
		for(const uint16_t machine_key : characters->sequence_for(character)) {
			if(machine_key == Utility::Typer::DelaySlot) continue;
			bool found = false;
			for(int index = 0; index <= int(Inputs::Keyboard::Key::Help) && !found; ++index) {
				const auto key = Inputs::Keyboard::Key(index);
				if(mapper->mapped_key_for_key(key) != machine_key) continue;
				found = true;
				if(std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
			}
			if(!found) return {};
		}
		return keys;
	}
	bool is_typing() override {
		const auto *const typist = dynamic_cast<const Utility::Typer::Delegate *>(this);
		return typist && typist->is_typing_text();
	}

protected:
	// Whether, as the machine stands now, its typing table gives each letter in the other case: a table
	// written for one caps-lock state, read while the machine is in the other.
	virtual bool typing_swaps_case() { return false; }

	// For machines whose keys carry a US PC keyboard's legends (and which type text into their ROM's
	// buffer rather than by keys): a character's keys on such a keyboard, Shift first where it takes
	// it, capitals shifted unless `caps_lock` is on, when lower case is. Empty when the keyboard has no
	// such key, or when the machine's mapper takes any of the keys nowhere.
	std::vector<Inputs::Keyboard::Key> us_layout_keys_for(char32_t character, bool caps_lock);

public:
public:
	Inputs::Keyboard &get_keyboard() override { return keyboard_; }
	NamedKeys named_keys() override {
		const KeyboardMapper *const mapper = get_keyboard_mapper();
		return mapper ? mapper->named_keys() : NamedKeys{};
	}

private:
	Inputs::Keyboard keyboard_;
};

} // namespace MachineTypes
