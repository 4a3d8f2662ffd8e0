// Switches between emulation and native mode, and of the register widths, and what they do to
// the registers, the width of the next instruction's operand and the stack page.

#include "TestBus.hpp"

#include <gtest/gtest.h>

namespace {

using namespace M65816Test;

struct After {
	bool emulated;
	uint8_t p;
	uint16_t a, x, y, s;
};

struct ModeRow {
	const char *name;
	std::vector<uint8_t> program;
	State state;
	int instructions;
	After after;
};

TEST(WDC65816Modes, SwitchesAndWidths) {
	const ModeRow rows[] = {
	    // XCE with carry set in native mode: 8-bit widths, the index registers' high bytes gone,
	    // S into page 1, carry from the old E; B, the accumulator's high byte, survives.
	    {"XCE into emulation mode",
	     {0xfb},
	     {.p = 0x01, .a = 0x1234, .x = 0x5678, .y = 0x9abc, .s = 0x03ff},
	     1,
	     {true, 0x30, 0x1234, 0x0078, 0x00bc, 0x01ff}},
	    // XCE with carry clear in emulation mode: native, but still 8 bits wide until REP.
	    {"XCE into native mode",
	     {0x18, 0xfb, 0xa9, 0x55, 0xa2, 0x66},
	     {.emulated = true, .p = 0x00, .a = 0x1234, .s = 0x01f0},
	     4,
	     {false, 0x31, 0x1255, 0x0066, 0x0000, 0x01f0}},
	    // REP #$30 then makes the next LDA and LDX take two operand bytes.
	    {"XCE then REP #$30",
	     {0x18, 0xfb, 0xc2, 0x30, 0xa9, 0x34, 0x12, 0xa2, 0x78, 0x56},
	     {.emulated = true, .p = 0x00},
	     5,
	     {false, 0x01, 0x1234, 0x5678, 0x0000, 0x01ff}},
	    {"XCE with carry clear in native mode changes nothing",
	     {0xfb},
	     {.p = 0x00, .a = 0x1234, .x = 0x5678, .s = 0x03ff},
	     1,
	     {false, 0x00, 0x1234, 0x5678, 0x0000, 0x03ff}},
	    // In emulation mode M and X cannot be cleared: LDA # stays one byte.
	    {"REP #$30 in emulation mode",
	     {0xc2, 0x30, 0xa9, 0x55, 0xea},
	     {.emulated = true, .p = 0x00, .a = 0x1234},
	     3,
	     {true, 0x30, 0x1255, 0x0000, 0x0000, 0x01ff}},
	    // SEP #$10 drops the index registers' high bytes at once; SEP #$20 keeps B.
	    {"SEP #$30 in native mode",
	     {0xe2, 0x30},
	     {.p = 0x00, .a = 0x1234, .x = 0x5678, .y = 0x9abc},
	     1,
	     {false, 0x30, 0x1234, 0x0078, 0x00bc, 0x01ff}},
	    // PLP sets the widths as REP and SEP do: the pulled 0x00 makes both 16 bits wide.
	    {"PLP in native mode",
	     {0x28, 0xa9, 0x34, 0x12},
	     {.p = 0x30, .s = 0x01f0},
	     2,
	     {false, 0x00, 0x1234, 0x0000, 0x0000, 0x01f1}},
	    // TCS and TXS keep S in page 1 in emulation mode, and take all 16 bits in native mode.
	    {"TCS in emulation mode", {0x1b}, {.emulated = true, .a = 0x7755}, 1, {true, 0x30, 0x7755, 0, 0, 0x0155}},
	    {"TCS in native mode", {0x1b}, {.a = 0x7755}, 1, {false, 0x30, 0x7755, 0, 0, 0x7755}},
	    {"TXS in emulation mode", {0x9a}, {.emulated = true, .x = 0x0042}, 1, {true, 0x30, 0, 0x0042, 0, 0x0142}},
	    // A push at the bottom of page 1 wraps to its top in emulation mode, and leaves the page
	    // in native mode.
	    {"PHA at S = 0x0100, emulation", {0x48}, {.emulated = true, .s = 0x0100}, 1, {true, 0x30, 0, 0, 0, 0x01ff}},
	    {"PHA at S = 0x0100, native", {0x48}, {.p = 0x30, .s = 0x0100}, 1, {false, 0x30, 0, 0, 0, 0x00ff}},
	    // TSC and TDC always move 16 bits.
	    {"TSC with an 8-bit accumulator",
	     {0x3b},
	     {.p = 0x30, .a = 0x1234, .s = 0x0345},
	     1,
	     {false, 0x30, 0x0345, 0, 0, 0x0345}},
	    // XBA swaps A and B whatever the width, and sets N and Z from the new low byte.
	    {"XBA", {0xeb}, {.p = 0x00, .a = 0x8000}, 1, {false, 0x80, 0x0080, 0, 0, 0x01ff}},
	};

	for(const auto &row : rows) {
		TestBus bus;
		Processor processor(bus);
		prepare(processor, bus, row.state, 0x0200, row.program);
		for(int instruction = 0; instruction < row.instructions; ++instruction)
			run_instruction(processor, bus);

		const After &after = row.after;
		EXPECT_EQ(processor.get_register_value(Register::EmulationFlag), after.emulated) << row.name;
		EXPECT_EQ(processor.get_register_value(Register::Flags), after.p) << row.name;
		EXPECT_EQ(processor.get_register_value(Register::A), after.a) << row.name;
		EXPECT_EQ(processor.get_register_value(Register::X), after.x) << row.name;
		EXPECT_EQ(processor.get_register_value(Register::Y), after.y) << row.name;
		EXPECT_EQ(processor.get_register_value(Register::StackPointer), after.s) << row.name;
	}
}

} // namespace
