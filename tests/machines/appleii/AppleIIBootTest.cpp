// The test ROM (rom/testrom.s) running on each model: its memory-switch checks pass, it draws each
// video mode (checked row by row, by checksums of the samples each row makes), it takes what is typed
// by host keys and by the machine's own typing, times the paddle, clicks the speaker, and starts again
// on RESET.

#include "AppleIIFixture.hpp"

#include "../cartridges/CartridgeFixture.hpp"

#include "utility/MemoryFill.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using namespace AppleIITest;
using Key = Inputs::Keyboard::Key;

// The variables the test ROM keeps in main memory.
constexpr uint16_t Done = 0x0300, Fails = 0x0301, Keys = 0x0302, Paddle0 = 0x0304, Mode = 0x0305, Shown = 0x0306,
                   Clicks = 0x0307, Buffer = 0x0280;

template <typename M> class AppleIIBoot : public ::testing::Test {};

template <Model model> struct Build { static constexpr Model value = model; };
using Models = ::testing::Types<Build<Model::II>, Build<Model::IIplus>, Build<Model::IIe>, Build<Model::EnhancedIIe>>;
class ModelNames {
public:
	template <typename T> static std::string GetName(int) {
		switch(T::value) {
		case Model::II:
			return "II";
		case Model::IIplus:
			return "IIplus";
		case Model::IIe:
			return "IIe";
		default:
			return "EnhancedIIe";
		}
	}
};
TYPED_TEST_SUITE(AppleIIBoot, Models, ModelNames);

template <Model model> auto booted(double seconds = 1.0) {
	Memory::seed_random(71);
	auto machine = make_machine<model>();
	run_seconds(*machine, seconds);
	return machine;
}

// Shows a mode and records a whole frame of it: one checksum for each displayed row's samples.
template <typename M> std::vector<uint32_t> frame_of_mode(M &machine, uint8_t mode) {
	machine.ram()[Mode] = mode;
	run_seconds(machine, 0.1);
	// From the top of a frame to the top of the next: exactly its 192 displayed rows.
	machine.flush_output(MachineTypes::TimedMachine::Output::Video);
	const auto &video = machine.video();
	machine.run_for_cycles(Cycles((262 - video.row()) * 65 - video.column()));
	machine.flush_output(MachineTypes::TimedMachine::Output::Video);
	RowRecorder recorder;
	machine.set_scan_target(&recorder);
	machine.run_for_cycles(Cycles(262 * 65));
	machine.flush_output(MachineTypes::TimedMachine::Output::Video);
	machine.set_scan_target(nullptr);
	std::vector<uint32_t> checksums;
	const size_t first = recorder.rows.size() >= 192 ? recorder.rows.size() - 192 : 0;
	for(size_t row = first; row < recorder.rows.size(); ++row)
		checksums.push_back(uint32_t(crc32(0, recorder.rows[row].data(), uInt(recorder.rows[row].size()))));
	return checksums;
}

uint32_t folded(const std::vector<uint32_t> &checksums) {
	uint32_t result = 0;
	for(const auto checksum : checksums)
		result = result * 31 + checksum;
	return result;
}

} // namespace

TYPED_TEST(AppleIIBoot, TheMemorySwitchChecksPassAndTheScreensAreDrawn) {
	REQUIRE_APPLEII_ROMS();
	auto machine = booted<TypeParam::value>();
	EXPECT_EQ(machine->ram()[Done], 0x5a);
	EXPECT_EQ(machine->ram()[Fails], 0x00);
	const char banner[] = "APPLE II TEST ROM";
	for(size_t c = 0; c < sizeof(banner) - 1; ++c)
		EXPECT_EQ(machine->ram()[0x0400 + c], uint8_t(banner[c] | 0x80));
	const char pass[] = "PASS";
	for(size_t c = 0; c < 4; ++c)
		EXPECT_EQ(machine->ram()[0x0500 + c], uint8_t(pass[c] | 0x80));
	EXPECT_EQ(machine->ram()[Shown], 0);
}

TYPED_TEST(AppleIIBoot, EachVideoModeDrawsItsFrame) {
	REQUIRE_APPLEII_ROMS();
	auto machine = booted<TypeParam::value>();
	constexpr bool is_iie = TypeParam::value == Model::IIe || TypeParam::value == Model::EnhancedIIe;

	std::vector<std::vector<uint32_t>> frames;
	for(uint8_t mode = 0; mode <= 8; ++mode) {
		frames.push_back(frame_of_mode(*machine, mode));
		ASSERT_EQ(frames.back().size(), 192u) << int(mode);
		EXPECT_EQ(machine->ram()[Shown], mode);
	}

	// Text, low and high resolution and mixed differ on every model; the IIe's own modes differ from
	// them, while on the II and II+ the switches they throw are not there. (Rows 8..15, text row 1,
	// hold the flashing word: between two frames of text only the flash may have moved on.)
	const auto same = [&](int a, int b) {
		for(size_t row = 0; row < 192; ++row) {
			if(row >= 8 && row < 16) continue;
			if(frames[size_t(a)][row] != frames[size_t(b)][row]) return false;
		}
		return true;
	};
	EXPECT_FALSE(same(0, 1));
	EXPECT_FALSE(same(1, 2));
	EXPECT_FALSE(same(2, 3));
	const std::vector<uint32_t> hires_top(frames[2].begin(), frames[2].begin() + 160);
	EXPECT_EQ(hires_top, std::vector<uint32_t>(frames[3].begin(), frames[3].begin() + 160))
	    << "mixed mode's top 160 rows are high resolution";
	EXPECT_EQ(same(4, 0), !is_iie) << "80 columns";
	EXPECT_EQ(same(5, 1), !is_iie) << "double low resolution";
	EXPECT_EQ(same(6, 2), !is_iie) << "double high resolution";
	EXPECT_EQ(same(8, 1), !is_iie) << "annunciator 3's low resolution";
	EXPECT_TRUE(same(7, 0)) << "the alternative set changes only the row of codes $40..$7F";

	// And each frame, row by row.
	std::vector<uint32_t> folds;
	for(const auto &frame : frames)
		folds.push_back(folded(frame));
	const std::vector<uint32_t> expected = [] {
		switch(TypeParam::value) {
		case Model::II:
		case Model::IIplus:
			return std::vector<uint32_t>{1528823657, 3653804032, 1621204992, 580900548, 1528823657,
			                             3653804032, 1621204992, 1528823657, 3653804032};
		default:
			return std::vector<uint32_t>{4076937872, 3653804032, 1621204992, 580900548, 2728402007,
			                             2865626112, 3125010432, 4076937872, 631770112};
		}
	}();
	EXPECT_EQ(folds, expected) << ::testing::PrintToString(folds);
}

TYPED_TEST(AppleIIBoot, TextTypedByHostKeysAndByTheMachineReachesTheProgram) {
	REQUIRE_APPLEII_ROMS();
	auto machine = booted<TypeParam::value>(0.5);
	constexpr bool is_iie = TypeParam::value == Model::IIe || TypeParam::value == Model::EnhancedIIe;
	const std::u32string line = is_iie ? U"Print 2+2=4; \"OK\" (yes)!" : U"PRINT 2+2=4; \"OK\" (YES)!";

	// As a person types: each character's keys down together for a few frames, then up.
	auto &keyboard = machine->get_keyboard();
	for(const char32_t character : line) {
		const auto keys = machine->host_keys_for(character);
		ASSERT_FALSE(keys.empty()) << char(character);
		for(const auto key : keys)
			keyboard.set_key_pressed(key, 0, true, false);
		run_seconds(*machine, 0.05);
		for(auto key = keys.rbegin(); key != keys.rend(); ++key)
			keyboard.set_key_pressed(*key, 0, false, false);
		run_seconds(*machine, 0.05);
	}
	ASSERT_EQ(machine->ram()[Keys], line.size());
	for(size_t c = 0; c < line.size(); ++c) {
		EXPECT_EQ(machine->ram()[Buffer + c], uint8_t(line[c])) << c;
		EXPECT_EQ(machine->ram()[0x06d0 + c], uint8_t(line[c] | 0x80)) << "echoed on row 21";
	}

	// The machine's own typing goes at the program's pace: all of it in a moment, nothing lost.
	machine->type_string(U"AB\nC");
	run_seconds(*machine, 0.1);
	ASSERT_EQ(machine->ram()[Keys], line.size() + 4);
	EXPECT_EQ(machine->ram()[Buffer + line.size()], 'A');
	EXPECT_EQ(machine->ram()[Buffer + line.size() + 2], '\r');
	EXPECT_EQ(machine->ram()[Buffer + line.size() + 3], 'C');
	EXPECT_FALSE(machine->get_keyboard().set_key_pressed(Key::Help, 0, true, false));
}

TYPED_TEST(AppleIIBoot, ThePaddleIsTimedAndTheSpeakerClicks) {
	REQUIRE_APPLEII_ROMS();
	auto machine = booted<TypeParam::value>(0.5);
	// Centred, the paddle counts 1410 cycles in 11-cycle steps.
	EXPECT_NEAR(machine->ram()[Paddle0], 128, 2);
	machine->get_joysticks()[0]->set_input_value(Inputs::Joystick::Input(Inputs::Joystick::Input::Horizontal), 0.25f);
	run_seconds(*machine, 0.1);
	EXPECT_NEAR(machine->ram()[Paddle0], 64, 2);
	machine->get_joysticks()[0]->set_input(Inputs::Joystick::Input(Inputs::Joystick::Input::Right), true);
	run_seconds(*machine, 0.1);
	EXPECT_NEAR(machine->ram()[Paddle0], 230, 2) << "a digital right is 0.9 of full scale";

	// The speaker: the program clicks it every time round its loop.
	CartridgeTest::PeakMeter meter;
	auto *const speaker = machine->get_speaker();
	speaker->set_output_rate(44100.0f, 512, false);
	speaker->set_delegate(&meter);
	const uint8_t clicks = machine->ram()[Clicks];
	for(int frame = 0; frame < 30; ++frame) {
		machine->run_for(1.0 / 60.0);
		machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
	}
	EXPECT_NE(machine->ram()[Clicks], clicks);
	machine.reset(); // waits for the audio worker
	EXPECT_GT(meter.peak(), 2000);
}

TYPED_TEST(AppleIIBoot, ResetStartsTheProgramAgain) {
	REQUIRE_APPLEII_ROMS();
	auto machine = booted<TypeParam::value>(0.5);
	machine->ram()[Mode] = 2;
	machine->get_keyboard().set_key_pressed(Key::A, 0, true, false);
	run_seconds(*machine, 0.1);
	ASSERT_EQ(machine->ram()[Shown], 2);
	ASSERT_EQ(machine->ram()[Keys], 1);
	machine->ram()[Done] = 0;

	// Held, the processor stays in reset; released, the ROM starts over.
	auto &keyboard = machine->get_keyboard();
	keyboard.set_key_pressed(Key::F12, 0, true, false);
	run_seconds(*machine, 0.2);
	EXPECT_EQ(machine->ram()[Done], 0);
	keyboard.set_key_pressed(Key::F12, 0, false, false);
	run_seconds(*machine, 0.5);
	EXPECT_EQ(machine->ram()[Done], 0x5a);
	EXPECT_EQ(machine->ram()[Fails], 0);
	EXPECT_EQ(machine->ram()[Shown], 0);
	EXPECT_EQ(machine->ram()[Keys], 0);
}
