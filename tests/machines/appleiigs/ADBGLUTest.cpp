// The IIgs ADB GLU: its register file between the 65C816 and the keyboard microcontroller, driven from
// the microcontroller's side through the port handler, and whole: the M50740 running firmware that polls
// the ADB keyboard and mouse and hands what they say to the GLU, where the 65C816 reads it.

#include "TestInputs.hpp"
#include "instruction_sets/m50740/TestFirmware.hpp"

#include "inputs/Keyboard.hpp"
#include "machines/appleiigs/ADB.hpp"
#include "machines/appleiigs/ADBKeyboardMapper.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using GLU = Apple::IIgs::ADB::GLU;

// Port 2 values: the register number, with or without the strobe.
constexpr uint8_t strobe(int reg) { return uint8_t(0x10 | reg); }
constexpr uint8_t settle(int reg) { return uint8_t(reg); }

// The microcontroller's side, played by the test through the GLU's port-handler face. Port 0's
// direction, which decides which way a strobe moves a byte, is the executor's own: a two-instruction
// program sets it.
struct Microcontroller {
	GLU &glu;
	InstructionSet::M50740::PortHandler &ports;

	explicit Microcontroller(GLU &glu, bool drives_port_0) : glu(glu), ports(glu) {
		M50740Test::Image image;
		// LDM #direction, P0D; JMP * (the loop).
		image.at(0x1000, {0x3c, uint8_t(drives_port_0 ? 0xff : 0x00), 0xe1, 0x4c, 0x03, 0x10}).reset_to(0x1000);
		glu.set_microcontroller_rom(image.bytes);
		glu.run_for(Cycles(4 * 20));
	}

	void write(int reg, uint8_t value) {
		ports.set_port_output(0, value);
		ports.set_port_output(2, strobe(reg));
		ports.set_port_output(2, settle(reg));
	}
	uint8_t read(int reg) {
		ports.set_port_output(2, strobe(reg));
		ports.set_port_output(2, settle(reg));
		return ports.get_port_input(0);
	}
};

} // namespace

TEST(IIgsADBGLU, KeyboardRegisterAndStrobe) {
	GLU glu;
	Microcontroller micro(glu, true);
	micro.write(5, 0x01); // a key is down
	micro.write(0, 0xc1);
	EXPECT_EQ(glu.get_keyboard_data(), 0xc1);
	EXPECT_TRUE(glu.get_status() & 0x08);

	// C010's bit 7 reports register 5, not the strobe; reading or writing it clears the strobe.
	EXPECT_EQ(glu.get_any_key_down(), 0x80);
	glu.clear_key_strobe();
	EXPECT_EQ(glu.get_keyboard_data(), 0x41);
	EXPECT_EQ(glu.get_any_key_down(), 0x80);
	micro.write(5, 0x00);
	EXPECT_EQ(glu.get_any_key_down(), 0x00);
}

TEST(IIgsADBGLU, MouseRegistersAlternate) {
	GLU glu;
	Microcontroller micro(glu, true);
	micro.write(2, 0x05);
	micro.write(3, 0x7d);
	EXPECT_EQ(glu.get_status() & 0x82, 0x80) << "mouse data full; the next read is register 2";
	EXPECT_EQ(glu.get_mouse_data(), 0x05);
	EXPECT_EQ(glu.get_status() & 0x82, 0x82) << "register 3 next";
	EXPECT_EQ(glu.get_mouse_data(), 0x7d);
	EXPECT_EQ(glu.get_status() & 0x82, 0x00) << "reading register 3 empties it";

	// A new write starts the pair again at register 2, wherever the reads had got to.
	glu.get_mouse_data();
	micro.write(3, 0x11);
	EXPECT_EQ(glu.get_mouse_data(), 0x05);
}

TEST(IIgsADBGLU, CommandsAndDataBetweenTheSides) {
	GLU glu;
	{
		Microcontroller micro(glu, false);
		glu.set_command(0x73);
		EXPECT_EQ(glu.get_status() & 0x01, 0x01);
		EXPECT_EQ(glu.peek_register(4) & 0x40, 0x40);
		// Nothing the 65C816 does clears it; the microcontroller's read of register 1 does.
		glu.get_status();
		glu.set_status(0xff);
		EXPECT_EQ(glu.get_status() & 0x01, 0x01);
		EXPECT_EQ(micro.read(1), 0x73);
		EXPECT_EQ(glu.get_status() & 0x01, 0x00);
		EXPECT_EQ(glu.peek_register(4) & 0x40, 0x00);
	}
	{
		Microcontroller micro(glu, true);
		micro.write(7, 0x9a);
		EXPECT_EQ(glu.get_status() & 0x20, 0x20);
		EXPECT_EQ(glu.get_data(), 0x9a);
		EXPECT_EQ(glu.get_status() & 0x20, 0x00);
	}
}

// Only the strobe's falling edge moves a byte.
TEST(IIgsADBGLU, OnlyTheStrobesFallingEdgeMovesData) {
	GLU glu;
	Microcontroller micro(glu, true);
	micro.ports.set_port_output(0, 0x55);
	micro.ports.set_port_output(2, settle(0));
	micro.ports.set_port_output(2, settle(0));
	EXPECT_EQ(glu.peek_register(0), 0x00) << "low, held low";
	micro.ports.set_port_output(2, strobe(0));
	micro.ports.set_port_output(2, strobe(0));
	EXPECT_EQ(glu.peek_register(0), 0x00) << "raised, held high";
	micro.ports.set_port_output(2, settle(0));
	EXPECT_EQ(glu.peek_register(0), 0x55) << "dropped";

	EXPECT_EQ(micro.ports.get_port_input(1), 0x06);
	EXPECT_EQ(micro.ports.get_port_input(3), 0x00);
	EXPECT_EQ(micro.ports.get_port_input(2), 0x80) << "the ADB line idles high";
}

// C027 writes change only the enables; each full flag raises the line only with its enable.
TEST(IIgsADBGLU, StatusWritesAndTheInterruptLine) {
	GLU glu;
	glu.set_status(0xff);
	EXPECT_EQ(glu.get_status(), 0x54);
	EXPECT_FALSE(glu.get_interrupt_line());
	glu.set_status(0x00);

	struct Case {
		int reg;
		uint8_t enable;
	};
	for(const Case test : {Case{0, 0x04}, Case{7, 0x10}, Case{3, 0x40}}) {
		SCOPED_TRACE(test.reg);
		GLU fresh;
		Microcontroller side(fresh, true);
		side.write(test.reg, 0x01);
		EXPECT_FALSE(fresh.get_interrupt_line());
		fresh.set_status(uint8_t(0x54 & ~test.enable));
		EXPECT_FALSE(fresh.get_interrupt_line()) << "the other enables";
		fresh.set_status(test.enable);
		EXPECT_TRUE(fresh.get_interrupt_line());
	}
}

TEST(IIgsADBGLU, ButtonLinesAndTheBusLine) {
	GLU glu;
	Microcontroller micro(glu, true);
	micro.ports.set_port_output(3, 0x30);
	EXPECT_TRUE(glu.get_command_button());
	EXPECT_TRUE(glu.get_option_button());
	micro.ports.set_port_output(3, 0x08); // pulls the line low
	EXPECT_FALSE(glu.get_command_button());
	EXPECT_EQ(micro.ports.get_port_input(2), 0x00);
	micro.ports.set_port_output(3, 0x00);
	EXPECT_EQ(micro.ports.get_port_input(2), 0x80);
}

// The whole path: a key pressed on the ADB keyboard and a mouse move, polled over the bus by firmware
// on the microcontroller, reach the registers the 65C816 reads.
TEST(IIgsADBGLU, FirmwareCarriesKeysAndMouseToTheRegisters) {
	const auto rom = M50740Test::firmware("adbglu");
	if(rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the M50740 test firmware was not assembled (ca65 missing)";

	GLU glu;
	glu.set_microcontroller_rom(rom);
	const auto run_until = [&](auto &&done) {
		// In slices of a millisecond of the GLU's 3.58 MHz clock, for at most half a second.
		for(int slice = 0; slice < 500 && !done(); slice++)
			glu.run_for(Cycles(3580));
		return done();
	};
	run_until([&] { return glu.executor().peek(0x20) >= 2; });
	EXPECT_FALSE(glu.get_status() & 0x88) << "nothing to report yet";

	const Apple::ADB::KeyboardMapper mapper;
	const uint16_t key = mapper.mapped_key_for_key(Inputs::Keyboard::Key::J);
	glu.keyboard().set_key_pressed(key, true);
	ASSERT_TRUE(run_until([&] { return glu.get_keyboard_data() & 0x80; })) << "the key never arrived";
	EXPECT_EQ(glu.get_keyboard_data(), 0x80 | key) << "key down, its ADB code";
	glu.clear_key_strobe();

	glu.keyboard().set_key_pressed(key, false);
	ASSERT_TRUE(run_until([&] { return glu.get_keyboard_data() & 0x80; }));
	EXPECT_EQ(glu.peek_register(0), 0x80 | key) << "key up";

	// The mouse moves between two rounds of polling, as the firmware starts its next round.
	const uint8_t polls = glu.executor().peek(0x20);
	for(int slice = 0; slice < 100'000 && glu.executor().peek(0x20) == polls; slice++)
		glu.run_for(Cycles(8));
	glu.set_status(0x40);
	glu.mouse().move(5, -3);
	// Each mouse report is read as the 65C816 reads it, two C024 reads; the first report after a move
	// may be one the firmware's receiver took early, so look through a few for the move itself.
	bool moved = false;
	for(int report = 0; report < 8 && !moved; report++) {
		ASSERT_TRUE(run_until([&] { return glu.get_status() & 0x80; })) << "the mouse was never heard";
		EXPECT_TRUE(glu.get_interrupt_line());
		const uint8_t x = glu.get_mouse_data(), y = glu.get_mouse_data();
		EXPECT_FALSE(glu.get_interrupt_line()) << "the second read empties the mouse data";
		moved = (x & 0x7f) == 5 && (y & 0x7f) == (-3 & 0x7f);
	}
	EXPECT_TRUE(moved) << "the move never reached the mouse registers";
}

// With the real microcontroller ROM, which only its user can supply: a key typed reaches C000.
TEST(IIgsADBGLU, RealMicrocontrollerROMCarriesAKey) {
	const auto folder = std::filesystem::path(VYBRM_TESTDATA) / "roms" / "AppleIIgs";
	std::ifstream file(folder / "341s0632-2", std::ios::binary);
	const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	if(rom.size() != 4096)
		VYBRM_SKIP_WITHOUT_USER_ROM() << "no ADB microcontroller ROM 341s0632-2 in " << folder.string();

	GLU glu;
	glu.set_microcontroller_rom(rom);
	bool vertical_blank = false;
	// Sixty frames' worth of time, with the vertical blank the video would give it.
	const auto run_frames = [&](int frames) {
		for(int frame = 0; frame < frames; frame++) {
			for(int half = 0; half < 2; half++) {
				vertical_blank = !vertical_blank;
				glu.set_vertical_blank(vertical_blank);
				glu.run_for(Cycles(3579545 / 120));
			}
		}
	};
	run_frames(60);
	const Apple::ADB::KeyboardMapper mapper;
	glu.keyboard().set_key_pressed(mapper.mapped_key_for_key(Inputs::Keyboard::Key::A), true);
	run_frames(10);
	glu.keyboard().set_key_pressed(mapper.mapped_key_for_key(Inputs::Keyboard::Key::A), false);
	run_frames(10);
	const uint8_t data = glu.get_keyboard_data();
	EXPECT_TRUE(data & 0x80) << "no key reached C000";
	EXPECT_EQ(data & 0x5f, 'A');
}
