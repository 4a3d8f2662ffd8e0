// EmuTOS, a free TOS, boots the ST with a colour monitor to its GEM desktop; keys typed on the keyboard
// and mouse motion reach it through the keyboard processor, its ACIA and the MFP.

#include "TestInputs.hpp"
#include "tests/machines/atarist/AtariSTFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <zlib.h>

namespace {

using namespace AtariSTTest;
using Atari::ST::ConcreteMachine;

constexpr int LineBytes = 160; // low resolution: 320 pixels in four planes

class EmuTOS : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		const auto tos = read_file(std::filesystem::path(VYBRM_TESTDATA) / "roms/AtariST/etos192us.img");
		if(tos.empty()) return;
		fixture_ = new Fixture(tos, Target::MemorySize::OneMegabyte);
		if(fixture_->machine) run_seconds(40.0);
	}
	static void TearDownTestSuite() {
		delete fixture_;
		fixture_ = nullptr;
	}
	void SetUp() override {
		if(!fixture_) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no EmuTOS image in the test data";
		ASSERT_TRUE(fixture_->machine);
	}

	static void run_seconds(double seconds) {
		for(int frame = 0; frame < int(seconds * 50.0); frame++)
			fixture_->machine->run_for_cycles(Cycles(ConcreteMachine::ClockRate / 50));
	}

	// The screen as TOS left its address in the system variable at 0x44E.
	static uint32_t screen_base() { return uint32_t(fixture_->word(0x44e) << 16) | fixture_->word(0x450); }
	static uint16_t screen_word(int line, int word) {
		return fixture_->word(screen_base() + uint32_t(line * LineBytes + word * 2));
	}
	static uint32_t line_crc(int first, int count) {
		std::vector<uint8_t> bytes;
		for(int line = first; line < first + count; line++) {
			for(int word = 0; word < LineBytes / 2; word++) {
				const uint16_t value = screen_word(line, word);
				bytes.push_back(uint8_t(value >> 8));
				bytes.push_back(uint8_t(value));
			}
		}
		return uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
	}

	static Fixture *fixture_;
};
Fixture *EmuTOS::fixture_ = nullptr;

TEST_F(EmuTOS, BootsToTheDesktop) {
	// Low resolution at 60 Hz, the US build's choice, with the screen at the top of the 1 MB.
	auto &video = fixture_->machine->video();
	EXPECT_EQ(video.field_frequency(), Atari::ST::Video::FieldFrequency::Sixty);
	EXPECT_EQ(screen_base(), 0x0f'8000u);

	// The menu bar ("Desk File View Options" over its rule), the icons of drives A and B, and a band of
	// the desktop's plain pattern.
	EXPECT_EQ(line_crc(0, 11), 0x357756c4u) << "menu bar";
	EXPECT_EQ(line_crc(20, 30), 0x9a33c5e1u) << "drive icons";
	EXPECT_EQ(line_crc(120, 10), 0x5b56450bu) << "desktop pattern";
}

TEST_F(EmuTOS, TypedKeysReachTheKeyboardBuffer) {
	// TOS's keyboard interrupt files each key as a long, scan code above ASCII, in its ring buffer.
	auto &machine = *fixture_->machine;
	for(const uint16_t key : {0x1e, 0x30, 0x2e}) { // a, b, c
		machine.set_key_state(key, true);
		run_seconds(0.1);
		machine.set_key_state(key, false);
		run_seconds(0.1);
	}
	const uint16_t expected[] = {0x001e, 0x0061, 0x0030, 0x0062, 0x002e, 0x0063};
	const auto &ram = machine.ram();
	EXPECT_NE(std::search(ram.begin(), ram.end(), std::begin(expected), std::end(expected)), ram.end());
}

TEST_F(EmuTOS, MouseMotionMovesThePointer) {
	// The pointer is drawn into the screen; moving it changes the screen where it was and where it goes.
	std::vector<uint16_t> before;
	for(int line = 0; line < 200; line++)
		for(int word = 0; word < LineBytes / 2; word++) before.push_back(screen_word(line, word));

	for(int step = 0; step < 10; step++) {
		fixture_->machine->get_mouse().move(8, 4);
		run_seconds(0.04);
	}
	run_seconds(0.2);

	int top = 200, bottom = -1, left = LineBytes, right = -1;
	for(int line = 0; line < 200; line++) {
		for(int word = 0; word < LineBytes / 2; word++) {
			if(screen_word(line, word) == before[size_t(line * LineBytes / 2 + word)]) continue;
			top = std::min(top, line);
			bottom = std::max(bottom, line);
			left = std::min(left, word / 4);
			right = std::max(right, word / 4);
		}
	}
	ASSERT_GE(bottom, 0) << "the screen did not change";
	EXPECT_GE(right - left, 2) << "the pointer moved across at least two 16-pixel columns";
	EXPECT_GE(bottom - top, 20) << "and down";
}

} // namespace
