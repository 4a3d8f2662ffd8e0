// The ST's intelligent keyboard at the far end of its serial link: commands go in as framed bytes on one
// line, and what it sends is read back, byte by byte, from the other at the link's own bit rate.

#include "machines/atarist/IntelligentKeyboard.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Atari::ST::IntelligentKeyboard;
using Bytes = std::vector<uint8_t>;

constexpr int Rate = IntelligentKeyboard::ClockRate;

// The host end of the link: frames whole bytes from the keyboard's line as an ACIA would.
struct Host : public Serial::Line<false>::ReadDelegate {
	virtual ~Host() = default;
	bool serial_line_did_produce_bit(Serial::Line<false> *, int bit) override {
		frame = (frame >> 1) | (bit << 9);
		if(++bits < 10) return true;
		received.push_back(uint8_t(frame >> 1));
		bits = frame = 0;
		return false;
	}
	int bits = 0, frame = 0;
	Bytes received;
};

struct Rig {
	Rig() {
		commands.set_writer_clock_rate(HalfCycles(Rate));
		answers.set_read_delegate(&host, Storage::Time(2, Rate));
	}

	void send(const Bytes &bytes) {
		for(const uint8_t byte : bytes) {
			commands.write(HalfCycles(2), 10, (byte << 1) | 0x200);
			commands.advance_writer(HalfCycles(24));
		}
	}
	// Runs the keyboard until everything it has queued has arrived, and takes what came.
	Bytes run() {
		keyboard.run_for(HalfCycles(0));
		while(keyboard.get_clocking_preference() == ClockingHint::Preference::RealTime)
			keyboard.run_for(HalfCycles(2));
		Bytes result;
		result.swap(host.received);
		return result;
	}
	Inputs::Joystick &stick(int list_entry) { return *keyboard.get_joysticks()[size_t(list_entry)]; }

	Serial::Line<false> commands, answers;
	Host host;
	IntelligentKeyboard keyboard{commands, answers};
};

struct Case {
	std::string name;
	std::function<void(Rig &)> act;
	Bytes expected;
};
// gtest names each case by this rather than by its bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

using Input = Inputs::Joystick::Input;

const std::vector<Case> cases = {
    {"WideMotionGoesInSeveralPackets",
     [](Rig &rig) { rig.keyboard.move(300, 0); },
     {0xf8, 0x7f, 0x00, 0xf8, 0x7f, 0x00, 0xf8, 0x2e, 0x00}},
    {"WideNegativeMotion",
     [](Rig &rig) { rig.keyboard.move(-300, 0); },
     {0xf8, 0x80, 0x00, 0xf8, 0x80, 0x00, 0xf8, 0xd4, 0x00}},
    {"ButtonsWithoutMotion",
     [](Rig &rig) {
	     rig.keyboard.set_button_pressed(0, true);
	     rig.run();
	     rig.keyboard.set_button_pressed(1, true);
     },
     {0xfb, 0x00, 0x00}},
    {"MotionBelowTheThresholdWaits",
     [](Rig &rig) {
	     rig.send({0x0b, 5, 5});
	     rig.keyboard.move(3, 0);
	     EXPECT_TRUE(rig.run().empty());
	     rig.keyboard.move(3, 0);
     },
     {0xf8, 0x06, 0x00}},
    {"YDirectionReversed",
     [](Rig &rig) {
	     rig.send({0x0f});
	     rig.keyboard.move(0, 10);
     },
     {0xf8, 0x00, 0xf6}},
    {"AbsoluteModeScalesAndCarries",
     [](Rig &rig) {
	     rig.send({0x09, 0x01, 0x40, 0x00, 0xc8, 0x0c, 2, 2});
	     rig.keyboard.move(5, 0);
	     rig.run();
	     rig.keyboard.move(1, 0);
	     rig.run();
	     rig.send({0x0d});
     },
     {0xf7, 0x00, 0x00, 0x03, 0x00, 0x00}},
    {"AbsoluteModeWithAZeroScaleMovesOneForOne",
     [](Rig &rig) {
	     rig.send({0x09, 0x01, 0x40, 0x00, 0xc8, 0x0c, 0, 0});
	     rig.keyboard.move(5, 7);
	     rig.run();
	     rig.send({0x0d});
     },
     {0xf7, 0x00, 0x00, 0x05, 0x00, 0x07}},
    {"AbsolutePositionClampsAndReportsButtonEvents",
     [](Rig &rig) {
	     rig.send({0x09, 0x00, 0x64, 0x00, 0x32, 0x0e, 0x00, 0x01, 0x00, 0x01, 0x00});
	     rig.keyboard.move(-200, 0);
	     rig.keyboard.set_button_pressed(0, true);
	     rig.keyboard.set_button_pressed(0, false);
	     rig.run();
	     rig.send({0x0d});
     },
     {0xf7, 0x0c, 0x00, 0x00, 0x00, 0x32}},
    {"ResetAnswersF0",
     [](Rig &rig) {
	     rig.send({0x80, 0x02, 0x80, 0x01});
     },
     {0xf0}},
    {"InterrogationReportsBothSticks",
     [](Rig &rig) {
	     rig.stick(0).set_input(Input(Input::Right), true);
	     rig.stick(1).set_input(Input(Input::Fire, 0), true);
	     // Reporting off first: in event mode the keyboard would report the sticks at its first look.
	     rig.send({0x1a, 0x16, 0x15, 0x16});
     },
     {0xfd, 0x00, 0x00, 0xfd, 0x80, 0x08}},
    {"EventModeReportsChangesOnly",
     [](Rig &rig) {
	     rig.stick(0).set_input(Input(Input::Up), true);
	     rig.send({0x14});
	     EXPECT_TRUE(rig.run().empty());
	     rig.stick(0).set_input(Input(Input::Up), false);
     },
     {0xff, 0x00}},
    {"KeyCodeModeRepeatsHeldDirections",
     [](Rig &rig) {
	     rig.send({0x19, 1, 1, 1, 1, 1, 1});
	     rig.stick(0).set_input(Input(Input::Left), true);
	     EXPECT_TRUE(rig.run().empty());
	     rig.stick(0).set_input(Input(Input::Fire, 0), true);
     },
     {0x4b, 0xcb}},
    {"KeysGoOutAsMakeAndBreak",
     [](Rig &rig) {
	     rig.keyboard.set_key_state(0x1e, true);
	     rig.keyboard.set_key_state(0x1e, false);
     },
     {0x1e, 0x9e}},
    {"TheTimeOfDayRunsIntoALeapDay",
     [](Rig &rig) {
	     rig.send({0x1b, 0x24, 0x02, 0x28, 0x23, 0x59, 0x59});
	     rig.keyboard.run_clock(HalfCycles(Rate));
	     rig.send({0x1c});
     },
     {0xfc, 0x24, 0x02, 0x29, 0x00, 0x00, 0x00}},
    {"TheTimeOfDayCarriesThroughTheCentury",
     [](Rig &rig) {
	     rig.send({0x1b, 0x99, 0x12, 0x31, 0x23, 0x59, 0x59});
	     rig.keyboard.run_clock(HalfCycles(2 * Rate - 1));
	     rig.send({0x1c});
     },
     {0xfc, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00}},
    {"ClockFieldsNotInBCDKeepTheirValues",
     [](Rig &rig) {
	     rig.send({0x1b, 0x24, 0x02, 0x28, 0x23, 0x59, 0x59});
	     rig.send({0x1b, 0xfa, 0x0a, 0xa0, 0x12, 0x1f, 0x3c});
	     rig.keyboard.run_clock(HalfCycles(Rate));
	     rig.send({0x1c});
     },
     {0xfc, 0x24, 0x02, 0x28, 0x13, 0x00, 0x00}},
    {"UnknownCommandsAreDroppedOnTheirFirstByte",
     [](Rig &rig) {
	     rig.send({0x22, 0x80, 0x01});
     },
     {0xf0}},
};

class IntelligentKeyboardCases : public ::testing::TestWithParam<Case> {};

TEST_P(IntelligentKeyboardCases, Answers) {
	Rig rig;
	rig.run();
	GetParam().act(rig);
	EXPECT_EQ(rig.run(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(IntelligentKeyboard, IntelligentKeyboardCases, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &case_info) { return case_info.param.name; });

TEST(IntelligentKeyboard, KeyMap) {
	const IntelligentKeyboard::KeyboardMapper mapper;
	using Key = Inputs::Keyboard::Key;
	EXPECT_EQ(mapper.mapped_key_for_key(Key::F11), 0x62);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::F12), 0x62);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::Q), 0x10);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::KeypadDecimalPoint), 0x71);
	for(const Key key : {Key::Help, Key::KeypadEquals, Key::Hash, Key::End, Key::LeftMeta, Key::PrintScreen})
		EXPECT_EQ(mapper.mapped_key_for_key(key), MachineTypes::MappedKeyboardMachine::KeyNotMapped);
}

TEST(IntelligentKeyboard, SendsAtTheLinkRate) {
	// A byte is ten bits of 128 µs, two of the link's units each: a make and a break code queued together
	// arrive twenty units apart, the first after about one byte's time.
	Rig rig;
	rig.keyboard.set_key_state(0x39, true);
	rig.keyboard.set_key_state(0x39, false);
	rig.keyboard.run_for(HalfCycles(0));
	int units = 0, first = 0;
	while(rig.host.received.size() < 2 && units < 100) {
		rig.keyboard.run_for(HalfCycles(1));
		++units;
		if(!first && !rig.host.received.empty()) first = units;
	}
	ASSERT_EQ(rig.host.received, (Bytes{0x39, 0xb9}));
	EXPECT_GE(first, 19);
	EXPECT_LE(first, 24);
	EXPECT_NEAR(units - first, 20, 1); // the reader finds each start bit at its next unit
}

TEST(IntelligentKeyboard, AZeroThresholdSendsAsFastAsTheLineAndNoFaster) {
	// With thresholds of 0 every look at the mouse finds something to send, and the machine looks once a
	// unit while the line is busy: a packet goes each time the line falls idle, all of zero motion, and a
	// key pressed meanwhile follows within a packet's time.
	Rig rig;
	rig.send({0x0b, 0, 0});
	HalfCycles most_queued;
	for(int unit = 0; unit < Rate / 4; ++unit) {
		rig.keyboard.run_for(HalfCycles(1));
		most_queued = std::max(most_queued, rig.answers.write_data_time_remaining());
	}
	EXPECT_LE(most_queued, HalfCycles(3 * 20));
	Bytes received;
	received.swap(rig.host.received);
	ASSERT_GE(received.size(), size_t(3 * 60));
	for(size_t index = 0; index + 3 <= received.size(); index += 3)
		ASSERT_EQ(Bytes(received.begin() + long(index), received.begin() + long(index) + 3), (Bytes{0xf8, 0, 0}))
		    << "packet " << index / 3;

	rig.keyboard.set_key_state(0x1e, true);
	int units = 0;
	while(std::find(rig.host.received.begin(), rig.host.received.end(), 0x1e) == rig.host.received.end() &&
	      units < Rate) {
		rig.keyboard.run_for(HalfCycles(1));
		++units;
	}
	EXPECT_LE(units, 4 * 20 + 8);
}

TEST(IntelligentKeyboard, AFloodOfRequestsQueuesNoMoreThanTheControllerHolds) {
	// Each position request is one byte in and six out: answers beyond the controller's buffer are lost,
	// and a key waits for room rather than being lost.
	Rig rig;
	rig.send({0x09, 0x01, 0x40, 0x00, 0xc8});
	for(int request = 0; request < 100; ++request)
		rig.send({0x0d});
	rig.keyboard.set_key_state(0x1e, true);
	rig.keyboard.run_for(HalfCycles(0));
	EXPECT_LE(rig.answers.write_data_time_remaining(), HalfCycles(64 * 20));
	const Bytes received = rig.run();
	EXPECT_LE(received.size(), size_t(64 + 1));
	ASSERT_FALSE(received.empty());
	EXPECT_EQ(received.back(), 0x1e);
	EXPECT_EQ(received.front(), 0xf7);
}

} // namespace
