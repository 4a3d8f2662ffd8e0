#include "machines/MappedKeyboardMachine.hpp"
#include "utility/Typer.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// A toy machine whose ROM scans an eight-key matrix every ScanPeriod half-cycles and prints a
// character for each key it sees go down, shifted when Shift is held, much as a real keyboard routine
// does. It types through a TypeRecipient, so text reaches its screen only if the typer presses and
// releases keys in a way that a scanning ROM can see; host keys reach the same matrix through its
// keyboard mapper.
namespace Toy {

enum Key : uint16_t { H, E, L, O, One, Space, Shift, Return };

class CharacterMapper : public Utility::CharacterMapper {
public:
	Sequence sequence_for(char32_t character) const override {
		static const KeySequences sequences{
		    {U'h', {H}},   {U'e', {E}},          {U'l', {L}},     {U'o', {O}},
		    {U'1', {One}}, {U'!', {Shift, One}}, {U' ', {Space}}, {U'\n', {Return}},
		};
		return lookup_sequence(sequences, character);
	}
	// Releasing keys and pressing the next goes in one step; the typer must still let a repeated
	// letter be seen to come up.
	bool pause_after_release_all() const override { return false; }
	bool pause_after_key(uint16_t key) const override { return key != Shift; }
};

class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override {
		using HostKey = Inputs::Keyboard::Key;
		switch(key) {
		case HostKey::H:
			return H;
		case HostKey::E:
			return E;
		case HostKey::k1:
			return One;
		case HostKey::LeftShift:
			return Shift;
		default:
			return MachineTypes::MappedKeyboardMachine::KeyNotMapped;
		}
	}
};

class Machine : public MachineTypes::MappedKeyboardMachine, public Utility::TypeRecipient<CharacterMapper> {
public:
	static constexpr int ScanPeriod = 10;

	// KeyboardMachine.
	void type_string(const std::u32string &string) override { add_typer(string); }
	bool can_type(char32_t character) override { return has_sequence_for(character); }

	void run_for(int half_cycles) {
		for(int c = 0; c < half_cycles; ++c) {
			if(typer_) typer_->run_for(HalfCycles(1));
			if(++time_ == ScanPeriod) {
				time_ = 0;
				scan();
			}
		}
	}

	bool is_typing() const { return bool(typer_); }

	std::string screen;
	int clears = 0;

private:
	KeyboardMapper *get_keyboard_mapper() override { return &mapper_; }
	Toy::KeyboardMapper mapper_;

	// KeyActions, for both the keyboard and the typer.
	void set_key_state(uint16_t key, bool is_pressed) override {
		if(is_pressed) {
			down_.insert(key);
		} else {
			down_.erase(key);
		}
	}
	void clear_all_keys() override {
		down_.clear();
		++clears;
	}

	// Typer::Delegate: start after the ROM has had time to come up; press keys slower than it scans.
	HalfCycles get_typer_delay(const std::u32string &) const override { return HalfCycles(100); }
	HalfCycles get_typer_frequency() const override { return HalfCycles(25); }

	void scan() {
		static const char plain[] = "HELO1 \0\n";
		for(const uint16_t key : down_) {
			if(key == Shift || seen_.contains(key)) continue;
			screen.push_back(key == One && down_.contains(Shift) ? '!' : plain[key]);
		}
		seen_ = down_;
	}

	std::set<uint16_t> down_, seen_;
	int time_ = 0;
};

} // namespace Toy

} // namespace

TEST(TypeRecipient, TypesIntoAMachineThatScansItsKeyboard) {
	Toy::Machine machine;
	EXPECT_TRUE(machine.can_type(U'H'));
	EXPECT_FALSE(machine.can_type(U'Z'));

	machine.type_string(U"HELLO");
	machine.run_for(99);
	EXPECT_EQ(machine.screen, "") << "nothing is typed before the delay runs out";

	// Text typed while the typer runs joins the end of it; characters the machine lacks are skipped.
	machine.run_for(60);
	ASSERT_TRUE(machine.is_typing());
	EXPECT_EQ(machine.screen, "HE");
	machine.type_string(U" 1 Z!\n");
	machine.run_for(1000);
	EXPECT_EQ(machine.screen, "HELLO 1 !\n");
	EXPECT_FALSE(machine.is_typing());
	EXPECT_GT(machine.clears, 0);

	// After the typer retires, new text gets a new typer with the full delay again.
	const int clears = machine.clears;
	machine.type_string(U"OH");
	machine.run_for(99);
	EXPECT_EQ(machine.screen, "HELLO 1 !\n");
	machine.run_for(200);
	EXPECT_EQ(machine.screen, "HELLO 1 !\nOH");
	EXPECT_GT(machine.clears, clears);

	// Empty text starts nothing.
	machine.type_string(U"");
	EXPECT_FALSE(machine.is_typing());
}

TEST(TypeRecipient, HostKeysAndTypingShareTheMachinesKeys) {
	Toy::Machine machine;
	MachineTypes::KeyboardMachine &keyboard_machine = machine;
	Inputs::Keyboard &keyboard = keyboard_machine.get_keyboard();
	using HostKey = Inputs::Keyboard::Key;

	EXPECT_TRUE(keyboard.set_key_pressed(HostKey::LeftShift, 0, true, false));
	EXPECT_TRUE(keyboard.set_key_pressed(HostKey::k1, 0, true, false));
	EXPECT_FALSE(keyboard.set_key_pressed(HostKey::Z, 0, true, false)) << "the toy has no Z";
	machine.run_for(Toy::Machine::ScanPeriod);
	EXPECT_EQ(machine.screen, "!");

	// The host's release-all reaches the machine as a release of every key.
	keyboard.reset_all_keys();
	machine.run_for(Toy::Machine::ScanPeriod);
	keyboard_machine.type_string(U"EH");
	machine.run_for(200);
	EXPECT_EQ(machine.screen, "!EH");
}
