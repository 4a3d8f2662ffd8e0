#include "components/6850/6850.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace {

using ClockingHint::Preference;
using Motorola::ACIA::ACIA;

constexpr int Rate = 2'000'000; // half-cycles per second of the chip's clock
constexpr int Status = 0, Data = 1;

// Control values: divide by 16 or 64; word select (bits 4..2); 0x20 transmit interrupt; 0x80 receive
// interrupt.
constexpr uint8_t Divide16 = 0x01, Divide64 = 0x02, MasterReset = 0x03;
constexpr uint8_t EightNone1 = 5 << 2;

// The far end of the chip's transmit line: a reader taking whole frames.
struct Peer : public Serial::Line<false>::ReadDelegate {
	virtual ~Peer() = default;
	bool serial_line_did_produce_bit(Serial::Line<false> *, int bit) override {
		current.push_back(bit);
		if(int(current.size()) < frame_length) return true;
		frames.push_back(current);
		current.clear();
		return false;
	}
	int frame_length = 10;
	std::vector<int> current;
	std::vector<std::vector<int>> frames;
};

struct Observer : public ClockingHint::Observer {
	virtual ~Observer() = default;
	void clocking_preference_did_change(ClockingHint::Source *, Preference preference) override {
		preferences.push_back(preference);
	}
	std::vector<Preference> preferences;
};

struct InterruptCounter : public ACIA::InterruptDelegate {
	virtual ~InterruptCounter() = default;
	void acia6850_did_change_interrupt_status(ACIA *acia) override { levels.push_back(acia->get_interrupt_line()); }
	std::vector<bool> levels;
};

// A chip whose transmit line is read by a peer at the chip's own bit length, and whose receive line
// the test writes as the peer would.
struct Rig {
	explicit Rig(uint8_t control, int bit_half_cycles) : bit(bit_half_cycles) {
		acia.write(Status, MasterReset);
		acia.write(Status, control);
		acia.transmit.set_read_delegate(&peer, Storage::Time(uint32_t(bit), Rate));
		acia.receive.set_writer_clock_rate(HalfCycles(Rate));
		acia.set_interrupt_delegate(&interrupts);
	}

	void run(int64_t half_cycles) {
		for(int64_t c = 0; c < half_cycles; c++)
			acia.run_for(HalfCycles(1));
	}

	// Sends a frame into the chip's receiver and runs the line until it has all gone by.
	void send(int frame, int length) {
		acia.receive.write(HalfCycles(bit), length, frame);
		acia.receive.advance_writer(HalfCycles(bit * (length + 2)));
	}

	ACIA acia{HalfCycles(Rate)};
	Peer peer;
	InterruptCounter interrupts;
	int bit;
};

TEST(ACIA6850, StatusAfterConstructionAndMasterReset) {
	ACIA acia{HalfCycles(Rate)};
	EXPECT_EQ(acia.read(Status), 0x02);

	// Master reset uses nothing else of the value: no interrupt is enabled by its top bit.
	Rig rig(Divide16 | EightNone1 | 0x80, 32);
	rig.send(0x200 | (0x41 << 1), 10);
	EXPECT_EQ(rig.acia.read(Status), 0x83);
	rig.acia.write(Status, 0xe3);
	EXPECT_EQ(rig.acia.read(Status), 0x02);
	EXPECT_FALSE(rig.acia.get_interrupt_line());
}

// Every word format, transmitted and taken apart by the peer.
TEST(ACIA6850, TransmitFraming) {
	struct Case {
		int word_select;
		int data_bits, parity, stop_bits; // parity: -1 none, 0 even, 1 odd
	};
	for(const Case test : {
	        Case{0, 7, 0, 2},
	        Case{1, 7, 1, 2},
	        Case{2, 7, 0, 1},
	        Case{3, 7, 1, 1},
	        Case{4, 8, -1, 2},
	        Case{5, 8, -1, 1},
	        Case{6, 8, 0, 1},
	        Case{7, 8, 1, 1},
	    }) {
		for(const uint8_t value : {uint8_t(0xc5), uint8_t(0x5a)}) {
			SCOPED_TRACE(testing::Message() << "word select " << test.word_select << ", byte " << int(value));
			const int length = 1 + test.data_bits + (test.parity >= 0) + test.stop_bits;
			Rig rig(uint8_t(Divide64 | test.word_select << 2), 128);
			rig.peer.frame_length = length;
			rig.acia.write(Data, value);
			rig.run(128 * (length + 2));

			const int data = value & ((1 << test.data_bits) - 1);
			std::vector<int> expected{0};
			for(int b = 0; b < test.data_bits; b++)
				expected.push_back((data >> b) & 1);
			if(test.parity >= 0) expected.push_back((std::popcount(unsigned(data)) + test.parity) & 1);
			for(int b = 0; b < test.stop_bits; b++)
				expected.push_back(1);

			ASSERT_EQ(rig.peer.frames.size(), 1u);
			EXPECT_EQ(rig.peer.frames[0], expected);
		}
	}
}

TEST(ACIA6850, TransmitDataRegisterAndItsInterrupt) {
	// Divide by 64, 8 bits, 1 stop: 10 bits of 128 half-cycles.
	Rig rig(Divide64 | EightNone1 | 0x20, 128);
	EXPECT_TRUE(rig.acia.get_interrupt_line()) << "an empty transmit register interrupts when enabled";
	EXPECT_EQ(rig.acia.read(Status), 0x82);

	// The first byte goes straight to the transmitter; the second waits and fills the register.
	rig.acia.write(Data, 0x11);
	EXPECT_EQ(rig.acia.read(Status) & 0x02, 0x02);
	rig.run(300);
	rig.acia.write(Data, 0x22);
	EXPECT_EQ(rig.acia.read(Status), 0x00);
	EXPECT_FALSE(rig.acia.get_interrupt_line());

	// As the first frame ends the second starts, and the register is empty again at once.
	rig.run(1280 - 300 - 1);
	EXPECT_EQ(rig.acia.read(Status) & 0x02, 0x00);
	rig.run(1);
	EXPECT_EQ(rig.acia.read(Status), 0x82);
	EXPECT_EQ(rig.interrupts.levels, (std::vector<bool>{false, true}));

	rig.run(1280 + 200);
	ASSERT_EQ(rig.peer.frames.size(), 2u);
	EXPECT_EQ(rig.peer.frames[0], (std::vector<int>{0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
	EXPECT_EQ(rig.peer.frames[1], (std::vector<int>{0, 0, 1, 0, 0, 0, 1, 0, 0, 1}));
}

TEST(ACIA6850, ReceiveStatusOverrunAndInterrupt) {
	Rig rig(Divide16 | EightNone1 | 0x80, 32);
	rig.send(0x200 | (0x96 << 1), 10);
	EXPECT_EQ(rig.acia.read(Status), 0x83);
	EXPECT_EQ(rig.acia.read(Status), 0x83) << "reading status alone clears nothing";
	EXPECT_TRUE(rig.acia.get_interrupt_line());

	// A second byte before the first is read replaces it and sets overrun; the interrupt stays.
	rig.send(0x200 | (0x3c << 1), 10);
	EXPECT_EQ(rig.acia.read(Status), 0xa3);
	EXPECT_EQ(rig.acia.read(Data), 0x3c);
	EXPECT_EQ(rig.acia.read(Status), 0x02) << "one data read clears full and overrun together";
	EXPECT_FALSE(rig.acia.get_interrupt_line());
	EXPECT_EQ(rig.interrupts.levels, (std::vector<bool>{true, false}));

	// Seven data bits: the parity bit arrives in bit 7 of the received byte.
	Rig seven(Divide16 | (0 << 2), 32); // 7 bits, even parity, 2 stop bits
	seven.send((0x3 << 9) | (1 << 8) | (0x43 << 1), 11);
	EXPECT_EQ(seven.acia.read(Status), 0x03);
	EXPECT_FALSE(seven.acia.get_interrupt_line()) << "receive interrupts are disabled";
	EXPECT_EQ(seven.acia.read(Data), 0xc3);
}

// The chip asks for real-time clocking only while a frame is on the move, and sleeps again after.
TEST(ACIA6850, ClockingPreferenceReturnsToJustInTimeWhenIdle) {
	Rig rig(Divide16 | EightNone1 | 0x80, 32);
	Observer observer;
	rig.acia.set_clocking_hint_observer(&observer);
	EXPECT_EQ(rig.acia.get_clocking_preference(), Preference::JustInTime);

	rig.acia.receive.write(HalfCycles(32), 10, 0x200 | (0x55 << 1));
	rig.acia.receive.advance_writer(HalfCycles(32 * 3));
	EXPECT_EQ(rig.acia.get_clocking_preference(), Preference::RealTime) << "mid-frame";
	rig.acia.receive.advance_writer(HalfCycles(32 * 9));
	EXPECT_EQ(rig.acia.read(Data), 0x55);
	EXPECT_EQ(rig.acia.get_clocking_preference(), Preference::JustInTime) << "after the frame";
	EXPECT_EQ(observer.preferences.back(), Preference::JustInTime);

	rig.acia.write(Data, 0x00);
	EXPECT_EQ(observer.preferences.back(), Preference::RealTime);
	rig.run(32 * 12);
	EXPECT_EQ(rig.acia.get_clocking_preference(), Preference::JustInTime);
	EXPECT_EQ(observer.preferences.back(), Preference::JustInTime);
}

TEST(ACIA6850, BreakHoldsTheTransmitLineLowAndRequestToSendFollowsTheControl) {
	Rig rig(Divide16 | EightNone1 | 0x60, 32);
	EXPECT_FALSE(rig.acia.transmit.read());
	EXPECT_FALSE(rig.acia.request_to_send.read());
	rig.acia.write(Status, Divide16 | EightNone1 | 0x40);
	EXPECT_TRUE(rig.acia.request_to_send.read());
	rig.acia.write(Status, MasterReset);
	EXPECT_TRUE(rig.acia.transmit.read());
}

} // namespace
