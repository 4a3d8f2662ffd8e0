/*
 * Drives a simulated uPD7002 analogue-to-digital converter through its register addresses and
 * checks status, interrupt line and result at exact points in time. A write to address 0 starts a
 * conversion, run_for carries it to completion, and reading the high result byte at address 1
 * drops the interrupt. Time advances only through run_for, so completion can be pinned to a single
 * unit.
 */
#include "components/uPD7002/uPD7002.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

constexpr int Clock = 2'000'000;

struct ADCRecorder : public NEC::uPD7002::Delegate {
	virtual ~ADCRecorder() = default;
	// Samples the line inside the callback, so levels holds the sequence of reported changes, not
	// just the final state.
	void did_change_interrupt_status(NEC::uPD7002 *converter) override {
		levels.push_back(converter->get_interrupt_line());
	}
	std::vector<bool> levels;
};

// The datasheet's 4 ms and 10 ms at the machine's clock: 8000 and 20000 units.
TEST(uPD7002, ConversionTimesAndStatus) {
	struct Case {
		uint8_t start;
		int64_t time;
		// Expected status bytes: the low four bits repeat the start value, bit 6 is clear while
		// converting, and bit 7 is clear while a result waits. Start 0x0b thus gives 0x8b, 0x4b,
		// then 0xcb.
		uint8_t running, complete, read;
	};
	for(const Case test : {
	        Case{0x0b, 20000, 0x8b, 0x4b, 0xcb},
	        Case{0x02, 8000, 0x82, 0x42, 0xc2},
	        Case{0x05, 8000, 0x85, 0x45, 0xc5},
	    }) {
		SCOPED_TRACE(testing::Message() << "start " << int(test.start));
		NEC::uPD7002 adc{HalfCycles(Clock)};
		ADCRecorder recorder;
		adc.set_delegate(&recorder);
		EXPECT_EQ(adc.read(0), 0xc0) << "idle, nothing pending";

		adc.write(0, test.start);
		EXPECT_EQ(adc.read(0), test.running);
		adc.run_for(HalfCycles(test.time - 1));
		EXPECT_EQ(adc.read(0), test.running);
		EXPECT_FALSE(adc.get_interrupt_line());
		adc.run_for(HalfCycles(1));
		EXPECT_EQ(adc.read(0), test.complete);
		EXPECT_TRUE(adc.get_interrupt_line());

		// The low byte leaves the interrupt; the high byte ends it.
		adc.read(2);
		EXPECT_TRUE(adc.get_interrupt_line());
		adc.read(1);
		EXPECT_EQ(adc.read(0), test.read);
		EXPECT_EQ(recorder.levels, (std::vector<bool>{true, false}));
	}
}

TEST(uPD7002, ResultsAreLeftAlignedAndTakenAtCompletion) {
	struct Case {
		float input;
		bool twelve_bit;
		uint16_t result;
	};
	// Half scale shows truncation: 0.5 × 4095 = 2047.5 becomes 0x7ff, left-aligned as 0x7ff0.
	for(const Case test : {
	        Case{1.0f, true, 0xfff0},
	        Case{1.0f, false, 0xff00},
	        Case{0.5f, true, 0x7ff0},
	        Case{0.5f, false, 0x7f00},
	        Case{0.0f, true, 0x0000},
	        Case{1.5f, true, 0xfff0}, // beyond full scale the converter saturates
	        Case{-0.25f, false, 0x0000},
	        Case{std::numeric_limits<float>::quiet_NaN(), true, 0x0000},
	    }) {
		SCOPED_TRACE(testing::Message() << "input " << test.input << (test.twelve_bit ? " 12-bit" : " 8-bit"));
		NEC::uPD7002 adc{HalfCycles(Clock)};
		// A decoy: sampling at the start would yield a quarter-scale result instead.
		adc.set_input(2, 0.25f);
		adc.write(0, uint8_t(2 | (test.twelve_bit ? 8 : 0)));
		adc.set_input(2, test.input); // the input is sampled as the conversion ends
		adc.run_for(HalfCycles(20000));
		EXPECT_EQ(adc.read(1) << 8 | adc.read(2), test.result);
	}
}

TEST(uPD7002, OnlyAddressZeroStartsAndANewStartAbandonsTheOld) {
	NEC::uPD7002 adc{HalfCycles(Clock)};
	adc.set_input(1, 1.0f);
	for(const int address : {1, 2, 3})
		adc.write(address, 0x09);
	EXPECT_EQ(adc.read(0), 0xc0);
	EXPECT_EQ(adc.read(3), 0xff);

	adc.write(0, 0x08);
	adc.run_for(HalfCycles(19000));
	// The abandoned conversion had 1000 units left, so if it survived it would interrupt within
	// the next 7999.
	adc.write(0, 0x01); // 8-bit, channel 1: a fresh 8000 units
	adc.run_for(HalfCycles(7999));
	EXPECT_FALSE(adc.get_interrupt_line());
	adc.run_for(HalfCycles(1));
	EXPECT_TRUE(adc.get_interrupt_line());
	EXPECT_EQ(adc.read(1), 0xff);

	// Starting again clears a pending interrupt.
	adc.run_for(HalfCycles(8000));
	adc.write(0, 0x01);
	EXPECT_FALSE(adc.get_interrupt_line());
}

} // namespace
