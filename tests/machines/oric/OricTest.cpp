// The Oric running its stand-in BASIC ROM (rom/testrom.s): the screen it draws in text and HIRES with
// serial attributes, its keyboard scan through the VIA and the AY's port, its tone and timer interrupts.

#include "machines/oric/ConcreteMachine.hpp"

#include "../cartridges/CartridgeFixture.hpp"

#include "machines/MachineForTarget.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Target = Analyser::Static::Oric::Target;

const std::vector<uint8_t> &test_rom() {
#ifdef VYBRM_ORIC_TEST_ROM
	static const std::vector<uint8_t> image = [] {
		std::ifstream file(VYBRM_ORIC_TEST_ROM, std::ios::binary);
		return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
	}();
#else
	static const std::vector<uint8_t> image;
#endif
	return image;
}

#define REQUIRE_TEST_ROM()                                                                                             \
	if(test_rom().size() != 16384) GTEST_SKIP() << "the test ROM was not assembled (is cc65 installed?)"

// Answers the test ROM for whichever BASIC the machine asks for.
ROMMachine::ROMFetcher roms() {
	return [](const ROM::Request &) {
		ROM::Map map;
		for(const auto name : {ROM::Name::OricBASIC10, ROM::Name::OricBASIC11, ROM::Name::PravetzBASIC})
			map[name] = test_rom();
		return map;
	};
}

void run_seconds(Oric::ConcreteMachine<> &machine, double seconds) {
	const int slices = int(seconds * 50.0);
	for(int c = 0; c < slices; ++c)
		machine.run_for(0.02);
}

// Expands a line of 6-pixel cells, given as pattern and colours, into the pixels they should show.
std::vector<uint8_t> cells(std::initializer_list<std::array<uint8_t, 3>> list) {
	std::vector<uint8_t> pixels;
	for(const auto &[pattern, ink, paper] : list)
		for(int bit = 0; bit < 6; ++bit)
			pixels.push_back((pattern & (0x20 >> bit)) ? ink : paper);
	return pixels;
}

std::vector<uint8_t> first_pixels(const Oric::ConcreteMachine<> &machine, int line, size_t count) {
	const auto &pixels = machine.video().line_pixels(line);
	return {pixels.begin(), pixels.begin() + ptrdiff_t(count)};
}

} // namespace

TEST(OricBoot, TheTestROMDrawsTextWithSerialAttributes) {
	REQUIRE_TEST_ROM();
	Oric::ConcreteMachine<> machine(Target(), roms());
	run_seconds(machine, 0.5);

	EXPECT_FALSE(machine.video().is_hires());
	EXPECT_TRUE(machine.video().is_50hz());
	// Row 0, pixel line 1: an ink attribute (black paper), a paper attribute (now blue), then O and R in
	// red on blue; beyond them, spaces on blue.
	EXPECT_EQ(first_pixels(machine, 1, 36),
	          cells({{0, 1, 0}, {0, 1, 4}, {0x12, 1, 4}, {0x12, 1, 4}, {0x08, 1, 4}, {0x10, 1, 4}}));
	// Row 1 begins white on black again; its inverted O is black on white.
	EXPECT_EQ(first_pixels(machine, 8 + 1, 12), cells({{0x12, 0, 7}, {0, 7, 0}}));
}

TEST(OricBoot, SpaceSwitchesTheTestROMToHiresAndItsAttributes) {
	REQUIRE_TEST_ROM();
	Oric::ConcreteMachine<> machine(Target(), roms());
	run_seconds(machine, 0.3);
	EXPECT_EQ(machine.ram()[0x0221], 0);

	const auto space = machine.get_keyboard_mapper()->mapped_key_for_key(Inputs::Keyboard::Key::Space);
	machine.set_key_state(space, true);
	run_seconds(machine, 0.2);
	machine.set_key_state(space, false);
	run_seconds(machine, 0.1);

	ASSERT_EQ(machine.ram()[0x0221], 1);
	EXPECT_TRUE(machine.video().is_hires());
	// Line 10: red ink, six lit pixels, then 101010 inverted: cyan on white; blank pixels after.
	EXPECT_EQ(first_pixels(machine, 10, 24), cells({{0, 1, 0}, {0x3f, 1, 0}, {0x2a, 6, 7}, {0, 1, 0}}));
}

TEST(OricKeyboard, EachKeyIsFoundAtItsRowAndColumn) {
	REQUIRE_TEST_ROM();
	Oric::ConcreteMachine<> machine(Target(), roms());
	run_seconds(machine, 0.2);
	using Key = Inputs::Keyboard::Key;
	const struct {
		Key key;
		int row;
		uint8_t bits;
	} cases[] = {
	    {Key::k7, 0, 0x01},        {Key::Q, 1, 0x40},          {Key::C, 2, 0x80}, {Key::Quote, 3, 0x80},
	    {Key::Right, 4, 0x80},     {Key::P, 5, 0x08},          {Key::W, 6, 0x80}, {Key::Enter, 7, 0x20},
	    {Key::LeftShift, 4, 0x10}, {Key::RightShift, 7, 0x10},
	};
	for(const auto &test : cases) {
		const auto code = machine.get_keyboard_mapper()->mapped_key_for_key(test.key);
		machine.set_key_state(code, true);
		run_seconds(machine, 0.06);
		for(int row = 0; row < 8; ++row)
			EXPECT_EQ(machine.ram()[size_t(0x200 + row)], row == test.row ? test.bits : 0)
			    << "key " << int(test.key) << " row " << row;
		machine.set_key_state(code, false);
		run_seconds(machine, 0.06);
		EXPECT_EQ(machine.ram()[size_t(0x200 + test.row)], 0);
	}
	EXPECT_EQ(machine.get_keyboard_mapper()->mapped_key_for_key(Key::F12), Oric::SpecialKeyNMI);
	EXPECT_EQ(machine.get_keyboard_mapper()->mapped_key_for_key(Key::F2),
	          MachineTypes::MappedKeyboardMachine::KeyNotMapped);
}

TEST(OricBoot, TheVIATimerInterruptsAt100Hz) {
	REQUIRE_TEST_ROM();
	Oric::ConcreteMachine<> machine(Target(), roms());
	run_seconds(machine, 0.5);
	const uint8_t before = machine.ram()[0x0220];
	run_seconds(machine, 1.0);
	EXPECT_NEAR(uint8_t(machine.ram()[0x0220] - before), 100, 1);
}

TEST(OricBootThreaded, TheTestROMsToneIsHeard) {
	REQUIRE_TEST_ROM();
	auto machine = std::make_unique<Oric::ConcreteMachine<>>(Target(), roms());
	CartridgeTest::PeakMeter meter;
	auto *const speaker = machine->get_speaker();
	speaker->set_output_rate(44100.0f, 512, false);
	speaker->set_delegate(&meter);
	for(int frame = 0; frame < 50; ++frame) {
		machine->run_for(0.02);
		machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
	}
	EXPECT_EQ(machine->ay().peek_register(8), 0x0f);
	EXPECT_EQ(machine->ay().peek_register(0), 0x40);
	machine.reset(); // waits for the audio worker
	EXPECT_GT(meter.peak(), 2000);
}

TEST(OricMachine, FactoryBuildsItAndMissingBASICIsReported) {
	REQUIRE_TEST_ROM();
	Target target;
	for(const auto rom : {Target::ROM::BASIC10, Target::ROM::BASIC11, Target::ROM::Pravetz}) {
		target.rom = rom;
		Machine::Error error = Machine::Error::UnsupportedMachine;
		EXPECT_NE(Machine::create_for_target(&target, roms(), &error), nullptr);
		EXPECT_EQ(error, Machine::Error::None);
	}
	target.processor = Target::Processor(7);
	EXPECT_EQ(Oric::Machine::create(&target, roms()), nullptr);
	target.processor = Target::Processor::MOS6502;
	const ROMMachine::ROMFetcher nothing = [](const ROM::Request &) { return ROM::Map(); };
	EXPECT_THROW(Oric::Machine::create(&target, nothing), ROMMachine::Error);
}
