#include "components/AppleClock/AppleClock.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using Apple::Clock::ClockStorage;
using Apple::Clock::SerialClock;

constexpr uint16_t More = ClockStorage::NextByte;
constexpr uint16_t Done = ClockStorage::CommandDone;

// Commands as byte sequences and the result of each byte, from a clock whose seconds read 0x12345678
// and whose parameter RAM holds its own address in every byte.
TEST(AppleClock, Commands) {
	struct Step {
		uint8_t byte;
		uint16_t result;
	};
	struct Case {
		const char *name;
		std::initializer_list<Step> steps;
	};
	const Case cases[] = {
	    {"read seconds 0 and 3", {{0x81, 0x78}, {0x8d, 0x12}}},
	    {"read parameter RAM 0x10 + 1", {{0xa5, 0x11}}},
	    {"read parameter RAM 0x0a", {{0xe9, 0x0a}}},
	    {"extended read of 0x02", {{0xb8, More}, {0x08, 0x02}}},
	    {"extended read of 0xfe", {{0xbf, More}, {0x78, 0xfe}}},
	    {"a malformed second byte is refused and the next is the second byte",
	     {{0x38, More}, {0x83, Done}, {0x08, More}, {0x42, Done}, {0xb8, More}, {0x08, 0x42}}},
	    {"test and write-protect registers cannot be read", {{0xb5, Done}, {0xb1, Done}}},
	    {"refused commands", {{0x10, Done}, {0x90, Done}}},
	    {"write then read parameter RAM 3", {{0x4c, More}, {0x99, Done}, {0xcc, 0x99}}},
	    {"write seconds 1", {{0x05, More}, {0xaa, Done}, {0x85, 0xaa}}},
	    {"clear write protect, then a fresh command", {{0x35, More}, {0x55, Done}, {0x81, 0x78}}},
	    {"write protect drops data writes but completes them",
	     {{0x35, More},
	      {0x80, Done},
	      {0x4c, More},
	      {0x99, Done},
	      {0xcc, 0x03},
	      {0x01, More},
	      {0x00, Done},
	      {0x81, 0x78},
	      {0x35, More},
	      {0x00, Done},
	      {0x4c, More},
	      {0x99, Done},
	      {0xcc, 0x99}}},
	    {"the test register takes and drops its byte", {{0x31, More}, {0xff, Done}, {0x81, 0x78}}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		ClockStorage clock;
		for(int address = 0; address < 256; address++)
			clock.parameter_ram(address) = uint8_t(address);
		clock.set_seconds(0x12345678);
		int index = 0;
		for(const auto step : test.steps) {
			EXPECT_EQ(clock.perform(step.byte), step.result) << "byte " << index << " (" << int(step.byte) << ")";
			++index;
		}
	}
}

TEST(AppleClock, SecondsCarry) {
	ClockStorage clock;
	clock.set_seconds(0x00ffffff);
	clock.increment_seconds();
	EXPECT_EQ(clock.seconds(), 0x01000000u);
	EXPECT_EQ(clock.perform(0x8d), 0x01);
	clock.set_seconds(0xffffffff);
	clock.increment_seconds();
	EXPECT_EQ(clock.seconds(), 0u);
}

// The Macintosh's three wires: bytes shifted in on rising clock edges, most significant bit first, and
// the answer shifted out on the data output over the next eight edges.
struct SerialHost {
	SerialClock clock;

	void send(uint8_t byte) {
		for(int bit = 7; bit >= 0; --bit) {
			const uint8_t data = (byte >> bit) & 1;
			clock.set_lines(data);
			clock.set_lines(data | SerialClock::Clock);
		}
	}
	// The edges that shift the answer out also shift in whatever the computer's data line holds; kept
	// high, that is a harmless parameter-RAM read rather than the start of a write.
	uint8_t receive() {
		uint8_t byte = 0;
		for(int bit = 0; bit < 8; ++bit) {
			byte = uint8_t((byte << 1) | (clock.data_output() ? 1 : 0));
			clock.set_lines(SerialClock::Data);
			clock.set_lines(SerialClock::Data | SerialClock::Clock);
		}
		return byte;
	}
	void end() { clock.set_lines(SerialClock::Enable); }
};

TEST(AppleClock, SerialInterface) {
	SerialHost host;
	host.clock.set_seconds(0xa1b2c3d4);

	host.end();
	host.send(0x81);
	EXPECT_EQ(host.receive(), 0xd4);
	host.end();

	// A write: command, data byte; then read the byte back through an extended command.
	host.send(0x38 | 0x05); // extended write, address bits 7..5 = 5
	host.send(0x0c);        // bits 4..0 = 3: address 0xa3
	host.send(0x5e);
	host.end();
	EXPECT_EQ(host.clock.parameter_ram(0xa3), 0x5e);
	host.send(0xb8 | 0x05);
	host.send(0x0c);
	EXPECT_EQ(host.receive(), 0x5e);
	host.end();

	// A clock held high across the enable makes no edge; a refused command resets the interface.
	host.clock.set_lines(SerialClock::Clock);
	host.clock.set_lines(SerialClock::Clock | SerialClock::Enable);
	host.clock.set_lines(SerialClock::Clock);
	host.send(0x10);
	EXPECT_FALSE(host.clock.data_output());
	host.send(0x8d);
	EXPECT_EQ(host.receive(), 0xa1);
}

} // namespace
