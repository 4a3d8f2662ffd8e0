// The Apple II keyboards: the character each key latches on the II/II+ and on the IIe, with shift and
// control, from the host's character or from the key's own legend; any-key-down and releases; REPT
// and the IIe's repeats; RESET; text typed by the machine; and the host keys that type a character.

#include "AppleIIFixture.hpp"

#include "machines/appleii/Keyboard.hpp"

#include <gtest/gtest.h>

namespace {

using Key = Inputs::Keyboard::Key;

struct Resets : public Apple::II::Keyboard::ResetDelegate {
	std::vector<bool> changes;
	virtual ~Resets() = default;
	void keyboard_did_change_reset(bool is_pressed) override { changes.push_back(is_pressed); }
};

struct KeyboardFixture {
	Resets resets;
	Apple::II::Keyboard keyboard;
	explicit KeyboardFixture(bool is_iie) : keyboard(is_iie, resets) {}

	bool press(Key key, char value = 0, bool repeat = false) {
		return keyboard.set_key_pressed(key, value, true, repeat);
	}
	bool release(Key key, char value = 0) { return keyboard.set_key_pressed(key, value, false, false); }
	uint8_t data() const { return keyboard.keyboard_data(); }
};

} // namespace

TEST(AppleIIKeyboard, EachModelsCharacterForAKey) {
	struct Case {
		bool is_iie;
		std::vector<Key> modifiers;
		Key key;
		char value;   // what the host says the key made; 0 for nothing
		int expected; // the latch; -1 when the key is not taken
	};
	const Case cases[] = {
	    // II and II+: capitals; control gives the control codes; shift the digit row's symbols.
	    {false, {}, Key::A, 0, 0xc1},
	    {false, {}, Key::A, 'a', 0xc1},
	    {false, {Key::LeftShift}, Key::A, 0, 0xc1},
	    {false, {Key::LeftControl}, Key::A, 0, 0x81},
	    {false, {Key::LeftControl}, Key::A, 'a', 0x81},
	    {false, {Key::LeftShift}, Key::k2, 0, 0xc0},
	    {false, {Key::LeftShift}, Key::k2, '2', 0xc0},
	    {false, {Key::LeftShift}, Key::Hyphen, 0, 0xad},
	    {false, {Key::LeftShift}, Key::Semicolon, 0, 0xba},
	    {false, {Key::LeftShift}, Key::Quote, 0, 0xa2},
	    {false, {Key::LeftShift}, Key::Equals, 0, 0xab},
	    {false, {}, Key::Left, 0, 0x88},
	    {false, {}, Key::Right, 0, 0x95},
	    {false, {}, Key::Enter, 0, 0x8d},
	    {false, {}, Key::Escape, 0, 0x9b},
	    {false, {}, Key::Backspace, 0, -1},
	    {false, {}, Key::Tab, 0, -1},
	    {false, {}, Key::LeftAlt, 0, -1},
	    {false, {}, Key::RightMeta, 0, -1},
	    {false, {}, Key::Help, 0, -1},
	    // IIe: lower case; shift by the key's legend; control on letters of either case.
	    {true, {}, Key::A, 0, 0xe1},
	    {true, {Key::LeftShift}, Key::A, 0, 0xc1},
	    {true, {Key::LeftControl}, Key::A, 0, 0x81},
	    {true, {Key::LeftControl}, Key::A, 'A', 0x81},
	    {true, {Key::LeftShift}, Key::k2, 0, 0xc0},
	    {true, {Key::LeftShift}, Key::k2, '@', 0xc0},
	    {true, {Key::LeftShift}, Key::Hyphen, 0, 0xdf},
	    {true, {}, Key::Backspace, 0, 0xff},
	    {true, {}, Key::Tab, 0, 0x89},
	    {true, {}, Key::Up, 0, 0x8b},
	    {true, {}, Key::Down, 0, 0x8a},
	    {true, {}, Key::Keypad7, 0, 0xb7},
	    {true, {}, Key::Delete, 0, -1},
	};
	for(const auto &test : cases) {
		KeyboardFixture fixture(test.is_iie);
		for(const auto modifier : test.modifiers)
			fixture.press(modifier);
		const bool taken = fixture.press(test.key, test.value);
		EXPECT_EQ(taken, test.expected >= 0) << test.is_iie << " key " << int(test.key);
		EXPECT_EQ(int(fixture.data()), std::max(test.expected, 0))
		    << test.is_iie << " key " << int(test.key) << " value " << int(test.value);
	}
}

TEST(AppleIIKeyboard, AnyKeyDownFollowsTheKeysThatWentDown) {
	KeyboardFixture fixture(true);
	fixture.press(Key::A);
	fixture.press(Key::B);
	fixture.release(Key::A);
	EXPECT_TRUE(fixture.keyboard.key_is_down());
	fixture.release(Key::B);
	EXPECT_FALSE(fixture.keyboard.key_is_down());

	// A release is matched by what its press latched, whatever the modifiers did since: a control
	// or shift let go first leaves no key stuck down.
	for(const Key modifier : {Key::LeftControl, Key::LeftShift}) {
		KeyboardFixture held(true);
		held.press(modifier);
		held.press(Key::A);
		held.release(modifier);
		held.release(Key::A);
		EXPECT_FALSE(held.keyboard.key_is_down()) << int(modifier);
	}
}

TEST(AppleIIKeyboard, REPTOnTheIIAndRepeatsOnTheIIe) {
	KeyboardFixture ii(false);
	ii.press(Key::A);
	ii.keyboard.clear_strobe();
	ii.press(Key::A, 0, true);
	EXPECT_EQ(ii.data(), 0x41) << "a host repeat without REPT is ignored";
	ii.press(Key::F1);
	EXPECT_EQ(ii.data(), 0xc1) << "REPT types the last character again";
	ii.keyboard.clear_strobe();
	ii.press(Key::A, 0, true);
	EXPECT_EQ(ii.data(), 0xc1) << "and with REPT held, host repeats count";

	// REPT with no key down still retypes the last character once; a repeat of REPT alone does not.
	ii.release(Key::A);
	ii.release(Key::F1);
	ii.keyboard.clear_strobe();
	ii.press(Key::F1);
	EXPECT_EQ(ii.data(), 0xc1);
	ii.keyboard.clear_strobe();
	ii.press(Key::F1, 0, true);
	EXPECT_EQ(ii.data(), 0x41);

	// Released after control, the key leaves REPT with nothing to repeat.
	KeyboardFixture stuck(false);
	stuck.press(Key::LeftControl);
	stuck.press(Key::A);
	stuck.release(Key::LeftControl);
	stuck.release(Key::A);
	stuck.press(Key::F1);
	stuck.keyboard.clear_strobe();
	stuck.press(Key::F1, 0, true);
	EXPECT_EQ(stuck.data(), 0x01);

	KeyboardFixture iie(true);
	iie.press(Key::A);
	iie.keyboard.clear_strobe();
	iie.press(Key::A, 0, true);
	EXPECT_EQ(iie.data(), 0xe1);
}

TEST(AppleIIKeyboard, ResetKeysAndReleasingEverything) {
	for(const Key key : {Key::F12, Key::Home, Key::End, Key::PageUp, Key::PageDown, Key::Insert, Key::PrintScreen,
	                     Key::ScrollLock, Key::Pause}) {
		KeyboardFixture fixture(false);
		EXPECT_TRUE(fixture.press(key));
		EXPECT_TRUE(fixture.release(key));
		EXPECT_EQ(fixture.resets.changes, (std::vector<bool>{true, false})) << int(key);
	}

	KeyboardFixture fixture(true);
	fixture.press(Key::LeftAlt);
	fixture.press(Key::LeftMeta);
	fixture.press(Key::LeftShift);
	fixture.press(Key::Q);
	fixture.keyboard.reset_all_keys();
	EXPECT_FALSE(fixture.keyboard.key_is_down());
	EXPECT_FALSE(fixture.keyboard.open_apple_is_pressed());
	EXPECT_FALSE(fixture.keyboard.closed_apple_is_pressed());
	EXPECT_EQ(fixture.data(), 0xd1) << "the latch keeps its character and strobe";
	fixture.press(Key::Q);
	EXPECT_EQ(fixture.data(), 0xf1) << "shift was let go";
}

TEST(AppleIIKeyboard, TypedTextGoesOneCharacterAStrobe) {
	KeyboardFixture fixture(false);
	fixture.press(Key::Z);
	fixture.keyboard.type_string(U"AB\n");
	EXPECT_EQ(fixture.data(), 0xc1);
	EXPECT_EQ(fixture.data(), 0xc1);
	fixture.keyboard.clear_strobe();
	EXPECT_EQ(fixture.data(), 0xc2);
	fixture.keyboard.clear_strobe();
	EXPECT_EQ(fixture.data(), 0x8d);
	fixture.keyboard.clear_strobe();
	EXPECT_FALSE(fixture.keyboard.is_typing());
	EXPECT_EQ(fixture.data(), 0x5a) << "the latch again, its strobe cleared along the way";

	// An empty text types nothing at all, not even a character 0.
	fixture.keyboard.type_string(U"");
	EXPECT_FALSE(fixture.keyboard.is_typing());
	EXPECT_EQ(fixture.data(), 0x5a);
}

TEST(AppleIIKeyboard, TheHostKeysThatTypeACharacter) {
	using Keys = std::vector<Key>;
	KeyboardFixture ii(false), iie(true);
	EXPECT_EQ(ii.keyboard.host_keys_for(U'A'), Keys{Key::A});
	EXPECT_EQ(ii.keyboard.host_keys_for(U'a'), Keys{}) << "the II has no lower case";
	EXPECT_EQ(ii.keyboard.host_keys_for(U'"'), (Keys{Key::LeftShift, Key::Quote}));
	EXPECT_EQ(ii.keyboard.host_keys_for(U'\n'), Keys{Key::Enter});
	EXPECT_EQ(iie.keyboard.host_keys_for(U'A'), (Keys{Key::LeftShift, Key::A}));
	EXPECT_EQ(iie.keyboard.host_keys_for(U'a'), Keys{Key::A});
	EXPECT_EQ(iie.keyboard.host_keys_for(U'{'), (Keys{Key::LeftShift, Key::OpenSquareBracket}));

	// Every printable character each keyboard can type comes out as itself through its keys.
	for(auto *fixture : {&ii, &iie}) {
		for(char32_t character = 0x20; character < 0x7f; ++character) {
			const auto keys = fixture->keyboard.host_keys_for(character);
			if(keys.empty()) continue;
			for(const auto key : keys)
				fixture->press(key);
			EXPECT_EQ(fixture->data(), uint8_t(character | 0x80)) << char(character);
			for(auto key = keys.rbegin(); key != keys.rend(); ++key)
				fixture->release(*key);
		}
	}
}
