// The ADB keyboard and mouse as devices on the bus, driven by a host with exact pulse timing.

#include "components/adb/ADBHost.hpp"

#include "components/ADB/Keyboard.hpp"
#include "components/ADB/Mouse.hpp"
#include "inputs/Keyboard.hpp"
#include "machines/appleiigs/ADBKeyboardMapper.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

using Apple::ADB::Keyboard;
using Apple::ADB::Mouse;
using Bytes = std::vector<uint8_t>;

namespace {

// Command bytes: the address in the top nibble, then 11rr for Talk, 10rr for Listen.
constexpr uint8_t talk(int address, int reg) { return uint8_t((address << 4) | 0x0c | reg); }
// For example, listen(2, 3) is 0x2b and talk(2, 0) is 0x2c; the host's transaction() looks at
// these same two bits to choose between sending data and receiving it.
constexpr uint8_t listen(int address, int reg) { return uint8_t((address << 4) | 0x08 | reg); }
// Bits 3 and 2 are clear, so transaction() neither sends data nor waits for a reply.
constexpr uint8_t Reset = 0x00;

// The base class is built first, so the bus exists, and the host has taken its id, before the
// mouse and keyboard attach to it.
struct Devices : public ADBHost {
	Mouse mouse{bus};
	Keyboard keyboard{bus};

	std::optional<Bytes> talk_to(int address, int reg) { return transaction(talk(address, reg)).data; }
};

} // namespace

// The low nibble of the first byte is the device's address, the second byte its handler. Address 4
// has no device, so the line stays high and the reply is absent.
TEST(ADBDevices, FreshDevicesAnswerTalk3WithAddressAndHandler) {
	Devices devices;
	EXPECT_EQ(devices.talk_to(2, 3), (Bytes{0x62, 0x01}));
	EXPECT_EQ(devices.talk_to(3, 3), (Bytes{0x63, 0x01}));
	EXPECT_EQ(devices.talk_to(4, 3), std::nullopt);
}

TEST(ADBDevices, Listen3MovesTheKeyboardAndResetMovesItBack) {
	Devices devices;
	// The low nibble of 0x6a is the new address, 10.
	devices.transaction(listen(2, 3), {0x6a, 0x01});
	EXPECT_EQ(devices.keyboard.address(), 10);
	EXPECT_EQ(devices.talk_to(10, 3), (Bytes{0x6a, 0x01}));
	EXPECT_EQ(devices.talk_to(2, 3), std::nullopt);

	// Both devices get something to report before the Reset, so that the Talks after it show what
	// each one keeps.
	devices.keyboard.set_key_pressed(0x00, true);
	devices.mouse.move(5, 5);
	devices.transaction(Reset);
	EXPECT_EQ(devices.talk_to(2, 3), (Bytes{0x62, 0x01}));
	EXPECT_EQ(devices.talk_to(2, 0), std::nullopt) << "a Reset command empties the key queue";
	EXPECT_EQ(devices.talk_to(3, 0), (Bytes{0x85, 0x85})) << "but keeps the mouse's unreported movement";
}

// In a key event bit 7 means release and the low seven bits are the key code, so pressing and
// releasing key 0 gives 0x00, 0x80.
TEST(ADBDevices, KeyboardQueuesKeyChangesAndPadsALoneOneWithNoKey) {
	Devices devices;
	devices.keyboard.set_key_pressed(0x00, true);
	devices.keyboard.set_key_pressed(0x00, true); // already down: nothing more
	devices.keyboard.set_key_pressed(0x00, false);
	EXPECT_EQ(devices.talk_to(2, 0), (Bytes{0x00, 0x80}));
	EXPECT_EQ(devices.talk_to(2, 0), std::nullopt);

	// Three events are queued and a Talk takes at most two, so the third is left for the next
	// Talk.
	devices.keyboard.set_key_pressed(0x0c, true);
	devices.keyboard.set_key_pressed(0x0c, false);
	devices.keyboard.set_key_pressed(0x38, true);
	EXPECT_EQ(devices.talk_to(2, 0), (Bytes{0x0c, 0x8c}));
	// One event is followed by 0xFF, "no key"; 0x80 would read as a release of key 0.
	EXPECT_EQ(devices.talk_to(2, 0), (Bytes{0x38, 0xff}));

	EXPECT_FALSE(devices.keyboard.set_key_pressed(0x80, true)) << "beyond the 128 keys";
	EXPECT_FALSE(devices.keyboard.set_key_pressed(0xffff, false));
	EXPECT_EQ(devices.talk_to(2, 0), std::nullopt);

	// The queue becomes 0x02 for this press, then 0x82 and 0xb8 for the two releases, which again
	// takes two Talks.
	devices.keyboard.set_key_pressed(0x02, true);
	devices.keyboard.clear_all_keys(); // Shift (0x38) is still down too
	EXPECT_EQ(devices.talk_to(2, 0), (Bytes{0x02, 0x82})) << "releases of every key down, in code order";
	EXPECT_EQ(devices.talk_to(2, 0), (Bytes{0xb8, 0xff}));
}

TEST(ADBDevices, KeyboardRegister2FollowsModifiersLocksAndLEDs) {
	Devices devices;
	devices.keyboard.set_key_pressed(0x38, true); // Shift, held
	devices.keyboard.set_key_pressed(0x39, true); // Caps Lock, toggled on each press
	devices.keyboard.set_key_pressed(0x39, false);
	// Held or locked modifiers read as 0: 0xdb is 11011011, with bit 5 clear for Caps Lock and bit
	// 2 for Shift. Caps Lock stays on although its key is up; the second press below turns it off.
	EXPECT_EQ(devices.talk_to(2, 2), (Bytes{0xdb, 0xff}));
	devices.keyboard.set_key_pressed(0x39, true);
	devices.keyboard.set_key_pressed(0x38, false);
	EXPECT_EQ(devices.talk_to(2, 2), (Bytes{0xff, 0xff}));

	// Only the low three bits of the second byte take effect: 0x05 reads back as 0xfd, the other
	// bits being 1. The 0x00 sent first leaves the modifier bits as they were.
	devices.transaction(listen(2, 2), {0x00, 0x05}); // LED bits
	EXPECT_EQ(devices.talk_to(2, 2), (Bytes{0xff, 0xfd}));
}

TEST(ADBDevices, MouseReportsSevenBitDeltasAndButtonsOnlyWhenSomethingChanged) {
	Devices devices;
	EXPECT_EQ(devices.talk_to(3, 0), (Bytes{0x80, 0x80})) << "the first report gives the buttons' state";
	EXPECT_EQ(devices.talk_to(3, 0), std::nullopt);

	// The first byte carries Y, the second X. X is limited to 63 and Y shrinks in proportion to
	// keep the direction: 50 * 63 / 100 is 31.5, sent as 31. The remaining 37 and -19 go out in
	// the next report.
	devices.mouse.move(100, -50);
	EXPECT_EQ(devices.talk_to(3, 0), (Bytes{0x80 | (-31 & 0x7f), 0x80 | 63}));
	EXPECT_EQ(devices.talk_to(3, 0), (Bytes{0x80 | (-19 & 0x7f), 0x80 | 37}));
	EXPECT_EQ(devices.talk_to(3, 0), std::nullopt);

	// Bit 7 of the first byte is 0 while the button is down, and a change of button is reported
	// even without movement.
	devices.mouse.set_button_pressed(0, true);
	EXPECT_EQ(devices.talk_to(3, 0), (Bytes{0x00, 0x80}));
	EXPECT_EQ(devices.talk_to(3, 0), std::nullopt);
	devices.mouse.reset_all_buttons();
	EXPECT_EQ(devices.talk_to(3, 0), (Bytes{0x80, 0x80}));
}

TEST(ADBDevices, ADeviceWithNewsAsksForServiceWhileAnotherIsAddressed) {
	Devices devices;
	// Without this Talk the mouse would have news even before it moves.
	devices.talk_to(3, 0); // the mouse's first report
	devices.mouse.move(1, 0);
	// The keyboard has nothing to send, so the reply is empty; the mouse makes its request by
	// holding the line low past the end of the command's stop bit.
	const ADBHost::Reply reply = devices.transaction(talk(2, 0));
	EXPECT_TRUE(reply.service_request);
	EXPECT_FALSE(reply.data);
	EXPECT_FALSE(devices.transaction(talk(2, 0)).service_request) << "asked once";
	EXPECT_EQ(devices.talk_to(3, 0), (Bytes{0x80, 0x81}));
}

TEST(ADBDevices, KeyboardMapperGivesADBCodes) {
	using Key = Inputs::Keyboard::Key;
	// Both Meta keys give code 55, so the keyboard cannot tell them apart. Keys without an ADB
	// code give KeyNotMapped.
	const Apple::ADB::KeyboardMapper mapper;
	EXPECT_EQ(mapper.mapped_key_for_key(Key::A), 0);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::Escape), 53);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::k5), 23);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::LeftMeta), 55);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::RightMeta), 55);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::KeypadEquals), 81);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::Help), 114);
	EXPECT_EQ(mapper.mapped_key_for_key(Key::Hash), MachineTypes::MappedKeyboardMachine::KeyNotMapped);
	EXPECT_EQ(mapper.mapped_key_for_key(Key(107)), MachineTypes::MappedKeyboardMachine::KeyNotMapped);
}

// Keys and motion come from the host's input thread while the bus is polled on the emulation thread.
TEST(ADBThreaded, KeysAndMotionFromAnotherThreadArriveInOrder) {
	Devices devices;
	devices.talk_to(3, 0); // the mouse's first report

	constexpr int Keys = 30;
	std::thread input([&devices] {
		for(int key = 0; key < Keys; key++) {
			devices.keyboard.set_key_pressed(uint16_t(key), true);
			devices.keyboard.set_key_pressed(uint16_t(key), false);
			devices.mouse.move(1, 2);
		}
	});

	Bytes events;
	int x = 0, y = 0;
	// One round asks each device once. An absent reply just means nothing was waiting at that
	// moment.
	const auto poll = [&] {
		if(const auto keys = devices.talk_to(2, 0)) {
			for(const uint8_t event : *keys) {
				// 0xff only pads a lone event, and how often that happens depends on thread
				// timing.
				if(event != 0xff) events.push_back(event);
			}
		}
		if(const auto motion = devices.talk_to(3, 0)) {
			// Sign-extends seven bits: the left shift drops the button bit and brings bit 6 into
			// the sign, and the right shift restores the size. For 0xe1 that is 0xc2, or -62, then
			// -31.
			y += int8_t(uint8_t((*motion)[0] << 1)) >> 1;
			x += int8_t(uint8_t((*motion)[1] << 1)) >> 1;
		}
	};
	// The limit on rounds makes a lost event fail the test instead of hanging it.
	for(int round = 0; round < 1000 && (events.size() < 2 * Keys || x < Keys); round++)
		poll();
	// Once the thread has ended everything is queued, so the rounds below can collect the rest. At
	// two events a Talk, all 60 need only 30 rounds.
	input.join();
	for(int round = 0; round < 100 && (events.size() < 2 * Keys || x < Keys || y < 2 * Keys); round++)
		poll();

	Bytes expected;
	for(int key = 0; key < Keys; key++) {
		expected.push_back(uint8_t(key));
		expected.push_back(uint8_t(key | 0x80));
	}
	EXPECT_EQ(events, expected);
	// Moves may be merged into one report in any grouping, so only the totals are fixed: 30 moves
	// of (1, 2) give 30 and 60.
	EXPECT_EQ(x, Keys);
	EXPECT_EQ(y, 2 * Keys);
}
