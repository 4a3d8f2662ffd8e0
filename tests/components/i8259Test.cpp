// The 8259 as the PC programs it: initialisation sequences of each length, the mask, priority and the
// vector arithmetic, and the difference between edge- and level-triggered requests.

#include "components/8259/i8259.hpp"

#include <gtest/gtest.h>

#include <vector>

using Intel::i8259::i8259;

TEST(i8259, InitialisationSequencesEndWhereICW1Says) {
	struct Case {
		const char *name;
		uint8_t icw1;
		int words; // odd-address writes taken as ICW2..4
	};
	for(const auto &test : std::vector<Case>{
	        {"single with ICW4 (the PC's 0x13)", 0x13, 2},
	        {"cascade with ICW4", 0x11, 3},
	        {"single without ICW4", 0x12, 1},
	        {"cascade without ICW4", 0x10, 2},
	    }) {
		SCOPED_TRACE(test.name);
		i8259 pic;
		pic.write(1, 0x55); // before any ICW1, odd writes reach the mask
		EXPECT_EQ(pic.read(1), 0x55);

		pic.write(0, test.icw1);
		pic.write(1, 0x08);
		for(int word = 1; word < test.words; ++word)
			pic.write(1, 0x09);
		EXPECT_EQ(pic.read(1), 0x55) << "initialisation words must not reach the mask";
		pic.write(1, 0xbc);
		EXPECT_EQ(pic.read(1), 0xbc);

		pic.set_line(3, true);
		pic.write(1, 0x00);
		ASSERT_TRUE(pic.pending());
		EXPECT_EQ(pic.acknowledge(), 0x0b);
	}
}

TEST(i8259, AcknowledgeTakesTheHighestUnmaskedLine) {
	i8259 pic;
	for(uint8_t byte : {0x13, 0x08, 0x09})
		pic.write(byte == 0x13 ? 0 : 1, byte);
	pic.write(1, 0x01); // line 0 masked
	pic.set_line(0, true);
	pic.set_line(1, true);
	ASSERT_TRUE(pic.pending());
	EXPECT_EQ(pic.acknowledge(), 0x09);
	EXPECT_EQ(pic.read(0), 0x01) << "the masked request stays";
	EXPECT_FALSE(pic.pending());

	// End-of-interrupt and OCW3 are accepted and change nothing; port 0x20 still reads the requests.
	pic.write(0, 0x20);
	pic.write(0, 0x0b);
	EXPECT_EQ(pic.read(0), 0x01);
	pic.write(1, 0x00);
	EXPECT_EQ(pic.acknowledge(), 0x08);
	EXPECT_EQ(pic.read(0), 0x00);
}

TEST(i8259, LowVectorBitsAreAdded) {
	i8259 pic;
	pic.write(0, 0x13);
	pic.write(1, 0x0b);
	pic.write(1, 0x01);
	pic.set_line(6, true);
	EXPECT_EQ(pic.acknowledge(), 0x11);
	pic.set_line(0, true);
	EXPECT_EQ(pic.acknowledge(), 0x0b);
}

TEST(i8259, OnlyLevelTriggeredLinesWithdrawTheirRequests) {
	for(const bool level : {false, true}) {
		SCOPED_TRACE(level ? "level-triggered" : "edge-triggered");
		i8259 pic;
		pic.write(0, level ? 0x1b : 0x13);
		pic.write(1, 0x08);
		pic.write(1, 0x09);
		pic.set_line(6, true);
		pic.set_line(6, false);
		EXPECT_EQ(pic.pending(), !level);
		EXPECT_EQ(pic.read(0), level ? 0x00 : 0x40);
	}
}
