/*
 * Follows a key press from the host's keyboard to the machine. The machine's Keyboard reports the
 * press, the mapper turns the host key into a 16-bit code, and set_key_state receives that code.
 * The path ends early, with an answer of false, when there is no mapper or the mapper has no code
 * for the key. The mapper also supplies the named keys, with a default set used in its absence.
 */
#include "machines/MappedKeyboardMachine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using HostKey = Inputs::Keyboard::Key;

class Mapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	uint16_t mapped_key_for_key(HostKey key) const override {
		switch(key) {
		case HostKey::A:
			return 0x0041;
		case HostKey::Help:
			// Too large for a byte, so its arrival as "+256" shows that codes keep their full 16
			// bits.
			return 0x0100;
		default:
			return MachineTypes::MappedKeyboardMachine::KeyNotMapped;
		}
	}
	MachineTypes::NamedKeys named_keys() const override {
		// Only 341 is replaced; other codes keep their usual names, so 336 still gives Help.
		return MachineTypes::NamedKeys::with({{341, HostKey::Pause}});
	}
};

// Writes down the machine-side key actions: "+65", "-65", "clear".
class Machine : public MachineTypes::MappedKeyboardMachine {
public:
	explicit Machine(bool has_mapper, const std::set<HostKey> &modifiers = {})
	    : MappedKeyboardMachine(modifiers), has_mapper_(has_mapper) {}

	std::vector<std::string> actions;

private:
	void set_key_state(uint16_t key, bool is_pressed) override {
		actions.push_back((is_pressed ? "+" : "-") + std::to_string(key));
	}
	void clear_all_keys() override { actions.push_back("clear"); }
	KeyboardMapper *get_keyboard_mapper() override { return has_mapper_ ? &mapper_ : nullptr; }

	// Held by value, so the pointer handed out by get_keyboard_mapper stays valid as long as the
	// machine does.
	Mapper mapper_;
	bool has_mapper_;
};

} // namespace

TEST(MappedKeyboardMachine, MapsHostKeysToMachineKeys) {
	Machine machine(true, {HostKey::LeftShift, HostKey::RightShift});
	MachineTypes::KeyboardMachine &as_keyboard_machine = machine;
	Inputs::Keyboard &keyboard = as_keyboard_machine.get_keyboard();
	EXPECT_EQ(&keyboard, &machine.get_keyboard());
	EXPECT_TRUE(keyboard.is_exclusive());
	EXPECT_EQ(keyboard.get_essential_modifiers(), (std::set<HostKey>{HostKey::LeftShift, HostKey::RightShift}));

	EXPECT_TRUE(keyboard.set_key_pressed(HostKey::A, 0, true, false));
	// A second press without a release is not filtered out: it gives a second "+65".
	EXPECT_TRUE(keyboard.set_key_pressed(HostKey::A, 0, true, false));
	EXPECT_TRUE(keyboard.set_key_pressed(HostKey::Help, 0, true, false));
	EXPECT_TRUE(keyboard.set_key_pressed(HostKey::A, 0, false, false));

	// A key the machine lacks is recorded by the keyboard but goes no further.
	EXPECT_FALSE(keyboard.set_key_pressed(HostKey::F1, 0, true, false));
	EXPECT_TRUE(keyboard.get_key_state(HostKey::F1));

	keyboard.reset_all_keys();
	// Codes appear in decimal, so 0x0041 is 65. F1 leaves no entry, and Help, still down at the
	// reset, gets no "-256", just the single "clear".
	const std::vector<std::string> expected{"+65", "+65", "+256", "-65", "clear"};
	EXPECT_EQ(machine.actions, expected);
}

TEST(MappedKeyboardMachine, WithoutAMapperNothingReachesTheMachine) {
	Machine machine(false);
	EXPECT_FALSE(machine.get_keyboard().set_key_pressed(HostKey::A, 0, true, false));
	EXPECT_TRUE(machine.actions.empty());
	EXPECT_EQ(machine.named_keys().for_code(341), HostKey::F12) << "without a mapper, the keys most machines have";
}

TEST(MappedKeyboardMachine, NamedKeysAreTheMappers) {
	Machine machine(true);
	MachineTypes::KeyboardMachine &as_keyboard_machine = machine;
	EXPECT_EQ(as_keyboard_machine.named_keys().for_code(341), HostKey::Pause);
	EXPECT_EQ(as_keyboard_machine.named_keys().for_code(336), HostKey::Help);
	EXPECT_FALSE(as_keyboard_machine.named_keys().console_button);
}
