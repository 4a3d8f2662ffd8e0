// The Amiga's mouse, joystick and keyboard as the emulated machine reads them.

#include "machines/amiga/Input.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Inputs::Joystick;

TEST(AmigaInput, MouseCountersMoveAByteAtMostPerRead) {
	Amiga::Mouse mouse;
	// The counters are 8 bits wide and wrap, and a read passes on only part of a large movement
	// while the rest waits for later reads. Here 300 comes out as 127, 127 and 46, so the third
	// read gives 300 & 0xff = 0x2c.
	mouse.move(300, 0);
	EXPECT_EQ(mouse.get_position(), 127);
	EXPECT_EQ(mouse.get_position(), 254);
	EXPECT_EQ(mouse.get_position(), uint16_t((254 + 46) & 0xff));
	mouse.move(-200, 3);
	// Backwards the limit is 128, not 127: -200 is released as -128 and then -72. The vertical
	// count sits in the high byte, and its 3 fits in one read.
	EXPECT_EQ(mouse.get_position(), uint16_t(0x0300 | ((300 - 128) & 0xff)));
	EXPECT_EQ(mouse.get_position(), uint16_t(0x0300 | ((300 - 200) & 0xff)));

	EXPECT_EQ(mouse.get_cia_button(), 0xff);
	mouse.set_button_pressed(1, true); // the right button is not wired
	EXPECT_EQ(mouse.get_cia_button(), 0xff);
	mouse.set_button_pressed(0, true);
	EXPECT_EQ(mouse.get_cia_button(), 0xbf);
	mouse.reset_all_buttons();
	EXPECT_EQ(mouse.get_cia_button(), 0xff);
}

// The low two bits of each byte hold a Gray-coded direction pair, but the whole byte moves like a
// counter, so the order of presses shows. Down then Right counts 0, 1, 2; Right then Down counts
// 0, 0xff, 0xfe. Both end with low bits 10.
TEST(AmigaInput, JoystickQuadratureWords) {
	struct Case {
		std::vector<Joystick::Input::Type> pressed; // in order
		uint16_t position;
	};
	const Case cases[] = {
	    {{}, 0x0000},
	    {{Joystick::Input::Right}, 0x00ff},
	    {{Joystick::Input::Left}, 0xff00},
	    {{Joystick::Input::Down}, 0x0001},
	    {{Joystick::Input::Up}, 0x0100},
	    {{Joystick::Input::Down, Joystick::Input::Right}, 0x0002},
	    {{Joystick::Input::Right, Joystick::Input::Down}, 0x00fe},
	};
	for(const Case &test : cases) {
		// A fresh joystick per case, since the position depends on the path taken to it.
		Amiga::Joystick joystick;
		for(const auto type : test.pressed)
			joystick.set_input(Joystick::Input(type), true);
		EXPECT_EQ(joystick.get_position(), test.position);
	}

	Amiga::Joystick joystick;
	joystick.set_input(Joystick::Input(Joystick::Input::Right), true);
	joystick.set_input(Joystick::Input(Joystick::Input::Right), false);
	EXPECT_EQ(joystick.get_position(), 0x0000);
	EXPECT_EQ(joystick.get_cia_button(), 0xff);
	joystick.set_input(Joystick::Input(Joystick::Input::Fire), true);
	EXPECT_EQ(joystick.get_cia_button(), 0xbf);
}

struct ByteCatcher final : public Serial::Line<true>::ReadDelegate {
	bool serial_line_did_produce_bit(Serial::Line<true> *, int bit) override {
		// The first bit to arrive ends up as bit 7.
		current = (current << 1) | bit;
		if(++bits == 8) {
			bytes.push_back(uint8_t(current));
			bits = current = 0;
		}
		return true;
	}
	int bits = 0, current = 0;
	std::vector<uint8_t> bytes;
};

TEST(AmigaInput, KeyboardSendsInvertedKeyBytes) {
	Serial::Line<true> line;
	ByteCatcher catcher;
	line.set_read_delegate(&catcher);
	Amiga::Keyboard keyboard(line);

	// A byte is the inverse of the key code shifted left, with bit 0 set before inversion for a
	// release: 0x45 gives ~0x8a = 0x75 down and ~0x8b = 0x74 up.
	keyboard.set_key_state(0x45, true);
	keyboard.set_key_state(0x45, true); // already down
	keyboard.set_key_state(0x45, false);
	keyboard.set_key_state(0x45, true);
	keyboard.set_key_state(0x20, true);
	// Releases go out in ascending key code, not in the order pressed: 0x20 (0xbe) before 0x45
	// (0x74).
	keyboard.clear_all_keys();
	keyboard.clear_all_keys(); // nothing held
	// This must span all 48 expected bits before the bytes are compared.
	line.advance_writer(HalfCycles(60 * 8 * 10));
	EXPECT_EQ(catcher.bytes, (std::vector<uint8_t>{0x75, 0x74, 0x75, 0xbf, 0xbe, 0x74}));

	const Amiga::KeyboardMapper mapper;
	using Key = Inputs::Keyboard::Key;
	for(const Key key : {Key::Home, Key::End, Key::Insert, Key::Help})
		EXPECT_EQ(mapper.mapped_key_for_key(key), 0x5f);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::LeftAlt), mapper.mapped_key_for_key(Key::RightAlt));
	EXPECT_EQ(mapper.mapped_key_for_key(Key::RightControl), 0x63);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::Escape), 0x45);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::M), 0x37);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::KeypadDecimalPoint), 0x3c);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::F12), MachineTypes::MappedKeyboardMachine::KeyNotMapped);
	EXPECT_EQ(mapper.mapped_key_for_key(Key(200)), MachineTypes::MappedKeyboardMachine::KeyNotMapped);
}

} // namespace
