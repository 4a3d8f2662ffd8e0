// The Oric running its stand-in BASIC ROM (rom/testrom.s), with the 6502 and with the 65816 upgrade: the
// screen it draws in text and HIRES with serial attributes, its keyboard scan through the VIA and the AY's
// port, its tone and timer interrupts, joysticks, typed text and a tape file loaded in real time and fast.

#include "TestInputs.hpp"
#include "machines/oric/ConcreteMachine.hpp"

#include "../cartridges/CartridgeFixture.hpp"
#include "tests/TemporaryDirectory.hpp"
#include "tests/storage/tape/PulseFixtures.hpp"

#include "analyser/static/StaticAnalyser.hpp"
#include "machines/MachineForTarget.hpp"
#include "storage/tape/formats/OricTAP.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Target = Analyser::Static::Oric::Target;
using Oric6502 = Oric::ConcreteMachine<Target::DiskInterface::None, CPU::MOS6502Esque::Type::MOS6502>;
using Oric65816 = Oric::ConcreteMachine<Target::DiskInterface::None, CPU::MOS6502Esque::Type::WDC65816>;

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
	if(test_rom().size() != 16384)                                                                                     \
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the test ROM was not assembled (is cc65 installed?)"

// Answers the test ROM for whichever BASIC the machine asks for.
ROMMachine::ROMFetcher roms() {
	return [](const ROM::Request &) {
		ROM::Map map;
		for(const auto name : {ROM::Name::OricBASIC10, ROM::Name::OricBASIC11, ROM::Name::PravetzBASIC})
			map[name] = test_rom();
		return map;
	};
}

template <typename M> void run_seconds(M &machine, double seconds) {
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

template <typename M> std::vector<uint8_t> first_pixels(const M &machine, int line, size_t count) {
	const auto &pixels = machine.video().line_pixels(line);
	return {pixels.begin(), pixels.begin() + ptrdiff_t(count)};
}

template <typename M> class OricBoot : public ::testing::Test {};
template <typename M> class OricBootThreaded : public ::testing::Test {};
template <typename M> class OricKeyboard : public ::testing::Test {};
template <typename M> class OricTape : public ::testing::Test {};
using Builds = ::testing::Types<Oric6502, Oric65816>;
class BuildNames {
public:
	template <typename M> static std::string GetName(int) { return std::is_same_v<M, Oric6502> ? "6502" : "65816"; }
};
TYPED_TEST_SUITE(OricBoot, Builds, BuildNames);
TYPED_TEST_SUITE(OricBootThreaded, Builds, BuildNames);
TYPED_TEST_SUITE(OricKeyboard, Builds, BuildNames);
TYPED_TEST_SUITE(OricTape, Builds, BuildNames);

} // namespace

TYPED_TEST(OricBoot, TheTestROMDrawsTextWithSerialAttributes) {
	REQUIRE_TEST_ROM();
	TypeParam machine(Target(), roms());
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

TYPED_TEST(OricBoot, SpaceSwitchesTheTestROMToHiresAndItsAttributes) {
	REQUIRE_TEST_ROM();
	TypeParam machine(Target(), roms());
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

TYPED_TEST(OricKeyboard, EachKeyIsFoundAtItsRowAndColumn) {
	REQUIRE_TEST_ROM();
	TypeParam machine(Target(), roms());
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

TYPED_TEST(OricBoot, TheVIATimerInterruptsAt100Hz) {
	REQUIRE_TEST_ROM();
	TypeParam machine(Target(), roms());
	run_seconds(machine, 0.5);
	const uint8_t before = machine.ram()[0x0220];
	run_seconds(machine, 1.0);
	EXPECT_NEAR(uint8_t(machine.ram()[0x0220] - before), 100, 1);
}

TYPED_TEST(OricBootThreaded, TheTestROMsToneIsHeard) {
	REQUIRE_TEST_ROM();
	auto machine = std::make_unique<TypeParam>(Target(), roms());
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

TEST(OricMachine, FactoryBuildsEachROMAndProcessorAndReportsMissingBASIC) {
	REQUIRE_TEST_ROM();
	Target target;
	for(const auto processor : {Target::Processor::MOS6502, Target::Processor::WDC65816}) {
		for(const auto rom : {Target::ROM::BASIC10, Target::ROM::BASIC11, Target::ROM::Pravetz}) {
			target.rom = rom;
			target.processor = processor;
			Machine::Error error = Machine::Error::UnsupportedMachine;
			const auto machine = Machine::create_for_target(&target, roms(), &error);
			ASSERT_NE(machine, nullptr);
			EXPECT_EQ(error, Machine::Error::None);
			auto *const oric = static_cast<Oric::Machine *>(machine->raw_pointer());
			EXPECT_EQ(dynamic_cast<Oric65816 *>(oric) != nullptr, processor == Target::Processor::WDC65816);
		}
	}
	target.processor = Target::Processor(7);
	EXPECT_EQ(Oric::Machine::create(&target, roms()), nullptr);
	target.processor = Target::Processor::MOS6502;
	const ROMMachine::ROMFetcher nothing = [](const ROM::Request &) { return ROM::Map(); };
	EXPECT_THROW(Oric::Machine::create(&target, nothing), ROMMachine::Error);
}

// The NMI button on the 6502 follows the key: one interrupt as it closes, none while held. The 65816
// latches an interrupt at every press it is told of. The reset button pulses the NMI either way.
TYPED_TEST(OricBoot, TheNMIButtonAndSoftReset) {
	REQUIRE_TEST_ROM();
	TypeParam machine(Target(), roms());
	run_seconds(machine, 0.1);
	const auto nmis = [&] { return machine.ram()[0x0223]; };
	constexpr bool latches_every_press = TypeParam::Is65816;

	machine.set_key_state(Oric::SpecialKeyNMI, true);
	run_seconds(machine, 0.02);
	EXPECT_EQ(nmis(), 1);
	machine.set_key_state(Oric::SpecialKeyNMI, true);
	run_seconds(machine, 0.02);
	EXPECT_EQ(nmis(), latches_every_press ? 2 : 1);
	machine.set_key_state(Oric::SpecialKeyNMI, false);
	run_seconds(machine, 0.02);
	const uint8_t after_release = nmis();
	EXPECT_EQ(after_release, latches_every_press ? 2 : 1);

	machine.soft_reset();
	run_seconds(machine, 0.02);
	EXPECT_EQ(nmis(), after_release + 1);
	machine.set_key_state(Oric::SpecialKeyNMI, true);
	run_seconds(machine, 0.02);
	EXPECT_EQ(nmis(), after_release + 2);
}

// Each joystick pulls its bits of port A low while PA6 (joystick 0) or PA7 (joystick 1) selects it.
TYPED_TEST(OricKeyboard, JoysticksAnswerOnPortAWhenSelected) {
	REQUIRE_TEST_ROM();
	TypeParam machine(Target(), roms());
	run_seconds(machine, 0.1);
	EXPECT_EQ(machine.ram()[0x0230] & 0x3f, 0x3f);
	EXPECT_EQ(machine.ram()[0x0231] & 0x3f, 0x3f);

	using Input = Inputs::Joystick::Input;
	auto &joysticks = machine.get_joysticks();
	ASSERT_EQ(joysticks.size(), 2u);
	const struct {
		size_t joystick;
		Input::Type input;
		uint8_t bit;
	} cases[] = {
	    {0, Input::Left, 0x01}, {0, Input::Right, 0x02}, {0, Input::Down, 0x08},
	    {1, Input::Up, 0x10},   {1, Input::Fire, 0x20},
	};
	for(const auto &test : cases) {
		joysticks[test.joystick]->set_input(Input(test.input), true);
		run_seconds(machine, 0.02);
		EXPECT_EQ(machine.ram()[0x0230 + test.joystick] & 0x3f, 0x3f & ~test.bit) << int(test.input);
		EXPECT_EQ(machine.ram()[0x0231 - test.joystick] & 0x3f, 0x3f) << int(test.input);
		joysticks[test.joystick]->set_input(Input(test.input), false);
		run_seconds(machine, 0.02);
		EXPECT_EQ(machine.ram()[0x0230 + test.joystick] & 0x3f, 0x3f);
	}
}

// Typed text reaches the ROM one character per read of its key location, bit 7 set; once it is all
// read, the location is plain RAM again. A new text replaces any still waiting.
TYPED_TEST(OricKeyboard, TypedTextIsReadAtTheKeyLocation) {
	REQUIRE_TEST_ROM();
	TypeParam machine(Target(), roms());
	run_seconds(machine, 0.1);
	machine.type_string(U"IGNORED");
	machine.type_string(U"AB~");
	run_seconds(machine, 0.1);
	EXPECT_EQ(machine.ram()[0x0240], 3);
	EXPECT_EQ(machine.ram()[0x0241], 'A');
	EXPECT_EQ(machine.ram()[0x0242], 'B');
	EXPECT_EQ(machine.ram()[0x0243], '~');
	EXPECT_EQ(machine.ram()[0x02df], 0);

	EXPECT_FALSE(machine.can_type(31));
	EXPECT_TRUE(machine.can_type(32));
	EXPECT_TRUE(machine.can_type(126));
	EXPECT_FALSE(machine.can_type(127));
}

namespace {

// A tape file as the ROM saves it: syncs, 0x24, the header (BASIC type, end and start addresses
// big-endian), a name and the data; two bytes follow it on the tape.
std::filesystem::path write_tape(const TemporaryDirectory &folder, const std::vector<uint8_t> &data, uint16_t start) {
	const uint16_t end = uint16_t(start + data.size() - 1);
	std::vector<uint8_t> bytes = {0x16, 0x16, 0x16, 0x16, 0x24, 0x00, 0x00, 0x00, 0x00};
	bytes.insert(bytes.end(), {uint8_t(end >> 8), uint8_t(end), uint8_t(start >> 8), uint8_t(start), 0x00});
	bytes.insert(bytes.end(), {'T', 'E', 'S', 'T', 0x00});
	bytes.insert(bytes.end(), data.begin(), data.end());
	bytes.insert(bytes.end(), {0x00, 0x00});
	return folder.write("test.tap", bytes);
}

std::vector<uint8_t> tape_data() {
	std::vector<uint8_t> data;
	for(int c = 0; c < 96; ++c)
		data.push_back(uint8_t(c * 37 + (c >> 3)));
	data[5] = 0x00;
	data[6] = 0x80;
	data[7] = 0xff;
	return data;
}

} // namespace

// The file is found by analysis, which asks for CLOAD"" to be typed; the test ROM's loader then reads it
// through the VIA in real time, or through the get-byte trap when fast loading is on.
TYPED_TEST(OricTape, AFileLoadsInRealTimeAndFast) {
	REQUIRE_TEST_ROM();
	TemporaryDirectory folder;
	const auto data = tape_data();
	constexpr uint16_t start = 0x1000;
	const auto path = write_tape(folder, data, start);

	for(const bool fast : {true, false}) {
		SCOPED_TRACE(fast ? "fast" : "real time");
		auto targets = Analyser::Static::GetTargets(path.string());
		ASSERT_FALSE(targets.empty());
		const auto *const target = dynamic_cast<const Target *>(targets.front().get());
		ASSERT_NE(target, nullptr);
		ASSERT_EQ(target->media.tapes.size(), 1u);

		TypeParam machine(*target, roms());
		auto options = machine.get_options();
		static_cast<Oric::Machine::Options *>(options.get())->quick_load = fast;
		machine.set_options(options);

		run_seconds(machine, 0.4);
		EXPECT_EQ(machine.ram()[0x0222], fast ? 1 : 0);
		if(!fast) run_seconds(machine, 3.0);
		ASSERT_EQ(machine.ram()[0x0222], 1);

		EXPECT_EQ(machine.ram()[0x0264], uint8_t((start + data.size() - 1) >> 8));
		EXPECT_EQ(machine.ram()[0x0267], uint8_t(start));
		EXPECT_TRUE(std::equal(data.begin(), data.end(), machine.ram().begin() + start));
		EXPECT_FALSE(machine.tape_player().get_motor_control());
	}
}

namespace {

// Words recorded at the ROM's slow speed: cycles of low then high, with the low always 208 us so that
// rising edge to rising edge measures the high; a 1 is eight short cycles (417 us), a 0 four long ones
// (1250 us). Start bit, data from bit 0, odd parity, three stop bits.
std::shared_ptr<Storage::Tape::Tape> slow_tape(std::initializer_list<uint8_t> bytes) {
	using Pulse = Storage::Tape::Tape::Pulse;
	std::vector<Pulse> pulses;
	const auto bit = [&](bool one) {
		for(int c = 0; c < (one ? 8 : 4); ++c) {
			pulses.emplace_back(Pulse::Low, Storage::Time(1, 4800));
			pulses.emplace_back(Pulse::High, Storage::Time(one ? 1 : 5, 4800));
		}
	};
	for(int c = 0; c < 4; ++c)
		bit(true);
	for(const uint8_t byte : bytes) {
		bit(false);
		for(int b = 0; b < 8; ++b)
			bit((byte >> b) & 1);
		bit(!(std::popcount(byte) & 1));
		for(int c = 0; c < 3; ++c)
			bit(true);
	}
	pulses.emplace_back(Pulse::Low, Storage::Time(1, 4800));
	auto tape = std::make_shared<TapeFixtures::PulseTape>();
	tape->pulses = std::move(pulses);
	return tape;
}

// At 0xC000: calls the tape routine at 0xE6C9 twice, keeping A and the flags of each return at
// 0x10..0x13; then reads the routine's first byte as data into 0x14 and stops. Not trapped, the routine
// answers 0xEE.
ROMMachine::ROMFetcher trap_rom() {
	return [](const ROM::Request &) {
		std::vector<uint8_t> rom(16384, 0xea);
		const uint8_t program[] = {
		    0x78, 0xa2, 0xff, 0x9a,                         // sei / ldx #$ff / txs
		    0x20, 0xc9, 0xe6, 0x85, 0x10, 0x08, 0x68, 0x85, // jsr $e6c9 / sta $10 / php / pla / sta $11
		    0x11, 0x20, 0xc9, 0xe6, 0x85, 0x12, 0x08, 0x68, // jsr $e6c9 / sta $12 / php / pla
		    0x85, 0x13, 0xad, 0xc9, 0xe6, 0x85, 0x14,       // sta $13 / lda $e6c9 / sta $14
		    0x4c, 0x1b, 0xc0,                               // jmp *
		};
		std::copy(std::begin(program), std::end(program), rom.begin());
		rom[0x26c9] = 0xa9; // lda #$ee / rts
		rom[0x26ca] = 0xee;
		rom[0x26cb] = 0x60;
		for(const size_t vector : {rom.size() - 6, rom.size() - 4, rom.size() - 2}) {
			rom[vector] = 0x00;
			rom[vector + 1] = 0xc0;
		}
		ROM::Map map;
		map[ROM::Name::OricBASIC11] = rom;
		return map;
	};
}

} // namespace

// The fast loader answers the ROM's get-byte routine at its opcode fetch, decoding at the speed BASIC's
// flag asks for; A holds the byte and the flags are Z alone, set for a 0. Without a tape or with fast
// loading off the routine runs; a data read of its address is never trapped.
TYPED_TEST(OricTape, TheGetByteRoutineIsTrappedOnlyWhenItShouldBe) {
	TemporaryDirectory folder;
	const auto fast_tape = [&] {
		const auto path = write_tape(folder, {0x00, 0x80}, 0x0500);
		return std::make_shared<Storage::Tape::OricTAP>(path.string());
	};
	const struct {
		const char *name;
		std::shared_ptr<Storage::Tape::Tape> tape;
		uint8_t speed_flag;
		bool quick_load;
		uint8_t first, second;
		bool first_trapped, second_trapped;
	} cases[] = {
	    {"slow", slow_tape({0x00, 0x80, 0x5a}), 1, true, 0x00, 0x80, true, true},
	    {"fast", fast_tape(), 0, true, 0x16, 0x16, true, true},
	    {"slow tape read as fast: runs out", slow_tape({0x00, 0x80, 0x5a}), 0, true, 0xff, 0xee, true, false},
	    {"quick load off", slow_tape({0x00, 0x80}), 1, false, 0xee, 0xee, false, false},
	    {"no tape", nullptr, 1, true, 0xee, 0xee, false, false},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TypeParam machine(Target(), trap_rom());
		if(test.tape) {
			Analyser::Static::Media media;
			media.tapes.push_back(test.tape);
			EXPECT_TRUE(machine.insert_media(media));
		}
		auto options = machine.get_options();
		static_cast<Oric::Machine::Options *>(options.get())->quick_load = test.quick_load;
		machine.set_options(options);
		machine.ram()[0x024d] = test.speed_flag;
		machine.run_for_cycles(Cycles(2000));

		EXPECT_EQ(machine.ram()[0x10], test.first);
		EXPECT_EQ(machine.ram()[0x12], test.second);
		// A trapped return leaves Z alone of N, Z and I; the routine itself leaves N and Z from its LDA.
		for(const auto &[value, trapped] :
		    {std::pair{0x10, test.first_trapped}, std::pair{0x12, test.second_trapped}}) {
			const uint8_t a = machine.ram()[size_t(value)], p = machine.ram()[size_t(value + 1)];
			const int zero = a ? 0x00 : 0x02;
			if(trapped) {
				EXPECT_EQ(p & 0x86, zero) << std::hex << int(a);
			} else {
				EXPECT_EQ(p & 0x82, (a & 0x80) | zero) << std::hex << int(a);
			}
		}
		EXPECT_EQ(machine.ram()[0x14], 0xa9);
	}
}
