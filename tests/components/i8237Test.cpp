// The 8237's register file and its device-to-memory byte step: the shared byte pointer, status and
// master clear, address wrap within the 64 KB, and terminal count.

#include "components/8237/i8237.hpp"

#include <gtest/gtest.h>

using Intel::i8237::i8237;

TEST(i8237, TheBytePointerIsSharedByEveryAddressAndCount) {
	i8237 dma;
	dma.write(4, 0x34);
	dma.write(4, 0x12);
	EXPECT_EQ(dma.read(4), 0x34);
	EXPECT_EQ(dma.read(4), 0x12);

	// One byte to channel 2's address, then one to its count: the second lands in the count's high byte.
	dma.write(4, 0x78);
	dma.write(5, 0x9a);
	dma.write(12, 0);
	EXPECT_EQ(dma.read(5), 0x00);
	EXPECT_EQ(dma.read(5), 0x9a);

	// Clear byte pointer between two reads restarts at the low byte.
	EXPECT_EQ(dma.read(4), 0x78);
	dma.write(12, 0);
	EXPECT_EQ(dma.read(4), 0x78);
}

TEST(i8237, StatusMasterClearAndRequests) {
	i8237 dma;
	dma.write(13, 0);
	EXPECT_EQ(dma.read(8), 0x01) << "master clear leaves channel 0 at terminal count";
	EXPECT_EQ(dma.read(8), 0x00) << "reading the status clears terminal counts";
	dma.write(9, 0x06);
	EXPECT_EQ(dma.read(8), 0x40);
	EXPECT_EQ(dma.read(8), 0x40) << "requests are not cleared by reading";
	EXPECT_EQ(dma.read(13), 0xff);
}

TEST(i8237, TransfersWrapWithinTheirPageAndEndAtTerminalCount) {
	bool ended = false;
	{
		i8237 dma;
		EXPECT_FALSE(dma.transfer(2, ended)) << "verify mode refuses the byte";

		dma.write(11, 0x46); // channel 2: single, write, increment
		dma.write(4, 0xff);
		dma.write(4, 0xff);
		dma.write(5, 0x00);
		dma.write(5, 0x00);
		const auto address = dma.transfer(2, ended);
		ASSERT_TRUE(address);
		EXPECT_EQ(*address, 0xffff);
		EXPECT_TRUE(ended);
		EXPECT_EQ(dma.read(4), 0x00);
		EXPECT_EQ(dma.read(4), 0x00) << "the address wraps within 16 bits";
		EXPECT_EQ(dma.read(8), 0x04);
	}
	{
		// A count of 511 delivers 512 bytes, ending on the last; decrementing addresses go down.
		i8237 dma;
		dma.write(11, 0x66);
		dma.write(4, 0x00);
		dma.write(4, 0x10);
		dma.write(5, 0xff);
		dma.write(5, 0x01);
		int count = 0;
		uint16_t last = 0;
		do {
			last = *dma.transfer(2, ended);
			++count;
		} while(!ended && count < 1000);
		EXPECT_EQ(count, 512);
		EXPECT_EQ(last, 0x1000 - 511);

		// With that terminal count still unread, a transfer that finds its count at 0 does not end there:
		// the count wraps and the transfer goes on.
		dma.write(12, 0);
		dma.write(5, 0x00);
		dma.write(5, 0x00);
		dma.transfer(2, ended);
		EXPECT_FALSE(ended);
		EXPECT_EQ(dma.read(5), 0xff);
		EXPECT_EQ(dma.read(5), 0xff);
	}
}
