#include "components/Z8530/z8530.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Zilog::SCC::z8530;

// Register addresses as the chip's pins see them: bit 0 channel (1 = A), bit 1 data.
constexpr int ControlB = 0, ControlA = 1, DataB = 2, DataA = 3;
constexpr int ChannelB = 0, ChannelA = 1;

struct Z8530Recorder : public z8530::Delegate {
	virtual ~Z8530Recorder() = default;
	void did_change_interrupt_status(z8530 *, bool status) override { levels.push_back(status); }
	std::vector<bool> levels;
};

// Writes `value` to register `reg` of the channel through its control port, as software does: the
// pointer first (with the point-high command for 8 and up), then the register.
void write_register(z8530 &scc, int control, int reg, uint8_t value) {
	scc.write(control, uint8_t((reg & 7) | (reg >= 8 ? 0x08 : 0x00)));
	scc.write(control, value);
}

uint8_t read_register(z8530 &scc, int control, int reg) {
	if(reg) scc.write(control, uint8_t((reg & 7) | (reg >= 8 ? 0x08 : 0x00)));
	return scc.read(control);
}

// The Macintosh's mouse set-up: DCD interrupts on the channel, external/status interrupts, master enable.
void enable_dcd_interrupts(z8530 &scc, int control, uint8_t wr9) {
	write_register(scc, control, 15, 0x08);
	write_register(scc, control, 1, 0x01);
	write_register(scc, control, 9, wr9);
}

TEST(Z8530, PointerProtocol) {
	z8530 scc;
	// 0x0f through WR0 then 0x08 sets WR15 bit 3: a DCD change then latches RR15 bit 3.
	scc.write(ControlA, 0x0f);
	scc.write(ControlA, 0x08);
	scc.set_dcd(ChannelA, true);
	EXPECT_EQ(read_register(scc, ControlA, 15), 0x08);

	// 0x09 is pointer 1 with point high: register 9, the master interrupt control.
	scc.write(ControlB, 0x09);
	scc.write(ControlB, 0x08);
	write_register(scc, ControlA, 1, 0x01);
	EXPECT_TRUE(scc.get_interrupt_line()) << "WR9's master enable reached through 0x09";

	// A control read returns the pointer to 0, so the next read is RR0 (DCD in bit 3).
	scc.write(ControlA, 0x01);
	EXPECT_EQ(scc.read(ControlA), 0x01) << "RR1: all sent";
	EXPECT_EQ(scc.read(ControlA), 0x08) << "RR0 with DCD high";

	// Data registers hold what was written and nothing else happens.
	EXPECT_EQ(scc.read(DataB), 0xff);
	scc.write(DataB, 0x5a);
	EXPECT_EQ(scc.read(DataB), 0x5a);
	EXPECT_EQ(scc.read(DataA), 0xff);
}

TEST(Z8530, DCDInterruptsAndStatusCodes) {
	struct Case {
		int channel;
		uint8_t wr9;
		uint8_t rr2; // with WR2 = 0x00
	};
	for(const Case test : {
	        Case{ChannelA, 0x08, 0x0a}, // code 5 in bits 3..1
	        Case{ChannelA, 0x18, 0x50}, // status high: code 5 in bits 6..4
	        Case{ChannelB, 0x08, 0x02}, // code 1
	        Case{ChannelB, 0x18, 0x10},
	    }) {
		SCOPED_TRACE(testing::Message() << "channel " << test.channel << ", WR9 " << int(test.wr9));
		z8530 scc;
		Z8530Recorder recorder;
		scc.set_delegate(&recorder);
		const int control = test.channel == ChannelA ? ControlA : ControlB;
		write_register(scc, ControlB, 2, 0x00);
		enable_dcd_interrupts(scc, control, test.wr9);
		EXPECT_FALSE(scc.get_interrupt_line());
		EXPECT_EQ(read_register(scc, ControlB, 2), 0x00) << "nothing pending: WR2 as written";

		scc.set_dcd(test.channel, true);
		EXPECT_TRUE(scc.get_interrupt_line());
		EXPECT_EQ(read_register(scc, ControlB, 2), test.rr2);
		EXPECT_EQ(read_register(scc, ControlA, 2), 0x00) << "RR2 through channel A";

		// Only WR0's reset-external/status command clears it.
		scc.reset();
		EXPECT_TRUE(scc.get_interrupt_line());
		scc.write(control, 0x10);
		EXPECT_FALSE(scc.get_interrupt_line());
		EXPECT_EQ(read_register(scc, control, 15), 0x00);
		EXPECT_EQ(recorder.levels, (std::vector<bool>{true, false}));
	}
}

TEST(Z8530, ChannelBTakesPrecedenceAndVectorBitsAreReplaced) {
	z8530 scc;
	write_register(scc, ControlB, 2, 0xff);
	enable_dcd_interrupts(scc, ControlA, 0x08);
	enable_dcd_interrupts(scc, ControlB, 0x08);
	scc.set_dcd(ChannelA, true);
	EXPECT_EQ(read_register(scc, ControlB, 2), 0xfb) << "code 5 over bits 3..1 of 0xff";
	scc.set_dcd(ChannelB, true);
	EXPECT_EQ(read_register(scc, ControlB, 2), 0xf3) << "code 1: channel B first";
}

TEST(Z8530, DCDChangesWithoutTheSourceEnabled) {
	z8530 scc;
	Z8530Recorder recorder;
	scc.set_delegate(&recorder);
	write_register(scc, ControlA, 1, 0x01);
	write_register(scc, ControlA, 9, 0x08);
	scc.set_dcd(ChannelA, true);
	EXPECT_EQ(scc.read(ControlA), 0x08) << "RR0 follows DCD";
	scc.set_dcd(ChannelA, true);
	scc.set_dcd(ChannelA, false);
	EXPECT_EQ(scc.read(ControlA), 0x00);
	EXPECT_FALSE(scc.get_interrupt_line());
	EXPECT_TRUE(recorder.levels.empty());

	// A pending interrupt masked by the master enable is held, and shows once MIE is set.
	write_register(scc, ControlA, 15, 0x08);
	write_register(scc, ControlA, 9, 0x00);
	scc.set_dcd(ChannelA, true);
	EXPECT_FALSE(scc.get_interrupt_line());
	write_register(scc, ControlA, 9, 0x08);
	EXPECT_TRUE(scc.get_interrupt_line());
}

} // namespace
