// The ADB keyboard and mouse polled by an M50740 running host firmware, as the IIgs's keyboard
// microcontroller polls them: the firmware pulls the line through port 3 bit 3 and reads it on port 2
// bit 7, with its own cycle-counted timing, and logs what it receives.

#include "TestInputs.hpp"
#include "instruction_sets/m50740/TestFirmware.hpp"

#include "components/ADB/Bus.hpp"
#include "components/ADB/Keyboard.hpp"
#include "components/ADB/Mouse.hpp"
#include "inputs/Keyboard.hpp"
#include "instruction_sets/m50740/Executor.hpp"
#include "machines/appleiigs/ADBKeyboardMapper.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

// The microcontroller's side of the bus, wired as the IIgs wires it, with ports 0 and 1 as a mailbox
// of command bytes from the test.
struct Board : public InstructionSet::M50740::PortHandler {
	Apple::ADB::Bus bus{HalfCycles(1'789'772)}; // two bus units a microcontroller cycle
	const size_t host_id = bus.next_device_id();
	Apple::ADB::Mouse mouse{bus};
	Apple::ADB::Keyboard keyboard{bus};
	std::deque<uint8_t> mailbox;

	InstructionSet::M50740::Executor executor{*this};

	void run_ports_for(int64_t cycles) override { bus.run_for(HalfCycles(cycles * 2)); }
	void set_port_output(int port, uint8_t value) override {
		if(port == 3) bus.set_device_output(host_id, !(value & 0x08));
	}
	uint8_t get_port_input(int port) override {
		switch(port) {
		case 0: {
			if(mailbox.empty()) return 0;
			const uint8_t byte = mailbox.front();
			mailbox.pop_front();
			return byte;
		}
		case 1:
			return uint8_t(mailbox.size());
		case 2:
			return bus.get_state() ? 0x80 : 0x00;
		default:
			return 0x00;
		}
	}

	struct Entry {
		bool service_request;
		bool replied;
		uint8_t data[2];
	};

	// Posts a command (and a Listen's data) and runs until the firmware has logged it.
	Entry transact(std::vector<uint8_t> bytes) {
		const uint8_t done = executor.peek(Done);
		mailbox.insert(mailbox.end(), bytes.begin(), bytes.end());
		for(int slice = 0; slice < 400 && executor.peek(Done) == done; slice++)
			executor.run_for(Cycles(4 * 100));
		EXPECT_NE(executor.peek(Done), done) << "the firmware never finished the transaction";

		const uint16_t entry = uint16_t(Log + 3 * done);
		return {bool(executor.peek(entry) & 0x80),
		        bool(executor.peek(entry) & 0x01),
		        {executor.peek(uint16_t(entry + 1)), executor.peek(uint16_t(entry + 2))}};
	}

	static constexpr uint16_t Done = 0x20, Log = 0x21;
};

} // namespace

TEST(ADBHostFirmware, PollsKeyboardAndMouseOverTheBus) {
	const auto rom = M50740Test::firmware("adbhost");
	if(rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the M50740 test firmware was not assembled (ca65 missing)";

	Board board;
	board.executor.set_rom(rom);
	board.executor.run_for(Cycles(4 * 100));
	ASSERT_EQ(board.executor.peek(Board::Done), 0);

	// Shift-A typed through the host keyboard's mapper: four events, two a Talk.
	const Apple::ADB::KeyboardMapper mapper;
	using Key = Inputs::Keyboard::Key;
	board.keyboard.set_key_pressed(mapper.mapped_key_for_key(Key::LeftShift), true);
	board.keyboard.set_key_pressed(mapper.mapped_key_for_key(Key::A), true);
	board.keyboard.set_key_pressed(mapper.mapped_key_for_key(Key::A), false);
	board.keyboard.set_key_pressed(mapper.mapped_key_for_key(Key::LeftShift), false);
	auto entry = board.transact({0x2c}); // Talk 0, address 2
	EXPECT_TRUE(entry.replied);
	EXPECT_FALSE(entry.service_request);
	EXPECT_EQ(entry.data[0], 0x38);
	EXPECT_EQ(entry.data[1], 0x00);
	entry = board.transact({0x2c});
	EXPECT_EQ(entry.data[0], 0x80);
	EXPECT_EQ(entry.data[1], 0xb8);

	// The mouse moves; it asks for service while the keyboard, with nothing to say, is addressed.
	board.mouse.move(5, -3);
	entry = board.transact({0x2c});
	EXPECT_FALSE(entry.replied);
	EXPECT_TRUE(entry.service_request);
	entry = board.transact({0x3c}); // Talk 0, address 3
	EXPECT_TRUE(entry.replied);
	EXPECT_EQ(entry.data[0] & 0x7f, -3 & 0x7f);
	EXPECT_EQ(entry.data[1] & 0x7f, 5);
	EXPECT_EQ(entry.data[0] & entry.data[1] & 0x80, 0x80) << "both buttons up";

	// Listen 3 moves the keyboard to address 10.
	entry = board.transact({0x2b, 0x6a, 0x01});
	EXPECT_FALSE(entry.replied);
	EXPECT_EQ(board.keyboard.address(), 10);
	entry = board.transact({0xaf}); // Talk 3, address 10
	EXPECT_TRUE(entry.replied);
	EXPECT_EQ(entry.data[0], 0x6a);
	EXPECT_EQ(entry.data[1], 0x01);
	entry = board.transact({0x2f}); // Talk 3, address 2: nobody there now
	EXPECT_FALSE(entry.replied);
}
