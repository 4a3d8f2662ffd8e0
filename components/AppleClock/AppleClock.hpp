#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The real-time clock chip of the Macintosh and the Apple IIgs: 256 bytes of battery-backed parameter
// RAM, a 32-bit seconds counter and a write-protect register, reached through a byte-serial command
// protocol. Each machine moves bytes in and out its own way and hands every complete byte to
// `ClockStorage::perform`; the storage does not count time (the owner calls `increment_seconds` once
// per emulated second) and the owner gives the parameter RAM its first contents.
//
// Commands, first byte (bit 7 set reads, clear writes; bits 6..2 choose the target):
//	x000nn--  seconds byte nn (least significant first)
//	x010nn--  parameter RAM 0x10 + nn
//	x0110n--  n = 0: the test register, n = 1: the write-protect register (neither reads back)
//	x0111aaa  extended: a second byte 0bbbbb00 follows; the address is aaabbbbb
//	x1nnnn--  parameter RAM nnnn
//	x001----  refused
// A write then takes one data byte. With write-protect bit 7 set, data writes other than to the
// write-protect register itself are dropped, but still complete.
namespace Apple::Clock {

class ClockStorage {
public:
	// `perform` results other than a byte read from the clock.
	static constexpr uint16_t NextByte = 0x100;    // the command wants another byte
	static constexpr uint16_t CommandDone = 0x101; // finished, or refused, with nothing to return

	// Takes one complete byte of a command; gives a byte read, NextByte or CommandDone.
	uint16_t perform(uint8_t byte);

	// Advances the seconds counter by one.
	void increment_seconds();
	void set_seconds(uint32_t seconds);
	uint32_t seconds() const;

	// Direct access to parameter RAM, for a machine's initial contents and for tests.
	uint8_t &parameter_ram(int address) { return data_[std::size_t(address & 0xff)]; }

private:
	uint8_t &byte_at(int address) {
		return address < 0x100 ? data_[std::size_t(address)] : seconds_[std::size_t(address & 3)];
	}

	static constexpr int TestRegister = 0x200;
	static constexpr int WriteProtectRegister = 0x201;

	enum Phase { AwaitingCommand, AwaitingExtendedRead, AwaitingExtendedWrite, AwaitingData };

	std::array<uint8_t, 256> data_{};
	std::array<uint8_t, 4> seconds_{};
	uint8_t write_protect_ = 0;
	int address_ = 0;
	Phase phase_ = AwaitingCommand;
};

// The clock's three-wire serial interface as the Macintosh drives it through its VIA's port B: an
// enable line (high resets the interface), a clock line whose rising edge shifts one bit, and a data
// line in each direction, most significant bit first.
class SerialClock : public ClockStorage {
public:
	static constexpr uint8_t Data = 0x01;
	static constexpr uint8_t Clock = 0x02;
	static constexpr uint8_t Enable = 0x04;

	// The levels the computer puts on the three lines, in the bit positions above.
	void set_lines(uint8_t lines);

	// The clock's data output.
	bool data_output() const { return result_ & 0x80; }

private:
	void reset_interface() {
		result_ = 0;
		bit_count_ = 0;
		command_ = 0;
	}

	int bit_count_ = 0;
	uint16_t command_ = 0;
	uint8_t result_ = 0;
	bool previous_clock_ = false;
};

} // namespace Apple::Clock
