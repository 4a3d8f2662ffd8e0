// The V9938's command engine: every command on video memory built in the test, the logical operations,
// pixel addressing in each bitmap mode, the CPU transfers and the status bits that pace them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VDPFixture.hpp"

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace V9938CommandTest {

using namespace VDPTest;

namespace {

// Register 46 values: the opcode in the high nibble, the logical operation in the low.
constexpr uint8_t Stop = 0x00, POINT = 0x40, PSET = 0x50, SRCH = 0x60, LINE = 0x70, LMMV = 0x80, LMMM = 0x90,
                  LMCM = 0xA0, LMMC = 0xB0, HMMV = 0xC0, HMMM = 0xD0, YMMM = 0xE0, HMMC = 0xF0;
constexpr uint8_t IMP = 0, AND = 1, OR = 2, EOR = 3, NOT = 4, TIMP = 8, TAND = 9, TOR = 10, TEOR = 11, TNOT = 12;

// Register 45 bits.
constexpr uint8_t MAJ = 0x01, EQ = 0x02, DIX = 0x04, DIY = 0x08, MXS = 0x10, MXD = 0x20;

constexpr uint8_t CE = 0x01, BD = 0x10, TR = 0x80;

struct Arguments {
	int sx = 0, sy = 0, dx = 0, dy = 0, nx = 0, ny = 0;
	uint8_t colour = 0, arguments = 0;
};

// Registers 32 to 45 through the indirect port, counting up from 32.
void set_arguments(V9938 &vdp, const Arguments &a) {
	set_register(vdp, 17, 32);
	for(const int value : {a.sx, a.sx >> 8, a.sy, a.sy >> 8, a.dx, a.dx >> 8, a.dy, a.dy >> 8, a.nx, a.nx >> 8, a.ny,
	                       a.ny >> 8, int(a.colour), int(a.arguments)}) {
		vdp.write(3, uint8_t(value));
	}
}

uint8_t engine_status(V9938 &vdp) { return status_register(vdp, 2); }

// Runs until the command has ended; false if it hasn't after `lines` lines.
bool finish(V9938 &vdp, int lines = 400) {
	for(int line = 0; line < lines; line++) {
		if(!(engine_status(vdp) & CE)) return true;
		vdp.run_for(HalfCycles(HalfCyclesPerLine / 4));
	}
	return !(engine_status(vdp) & CE);
}

// Runs until TR is set; false if it isn't within a line.
bool await_transfer(V9938 &vdp) {
	for(int step = 0; step < HalfCyclesPerLine; step++) {
		if(engine_status(vdp) & TR) return true;
		vdp.run_for(HalfCycles(1));
	}
	return false;
}

// A blanked bitmap screen in the given register 0 mode, its memory cleared; the mode reaches the command
// engine at the next line.
void bitmap_screen(V9938 &vdp, uint8_t register0) {
	fill(vdp, 0, 0x20000, 0);
	set_register(vdp, 0, register0);
	set_register(vdp, 1, 0x00);
	set_register(vdp, 2, 0x1F);
	vdp.run_for(HalfCycles(HalfCyclesPerLine));
}
constexpr uint8_t Graphics4 = 0x06, Graphics5 = 0x08, Graphics6 = 0x0A, Graphics7 = 0x0E;

void run(V9938 &vdp, const Arguments &arguments, uint8_t command) {
	set_arguments(vdp, arguments);
	set_register(vdp, 46, command);
	ASSERT_TRUE(finish(vdp));
}

} // namespace

// MARK: - Logical operations.

TEST(V9938Commands, LogicalOperationsOfEveryLogicalCommand) {
	// The destination byte holds pixels A and 5; each command writes both with the colour. With the
	// transparent bit a colour of 0 leaves them alone.
	struct OperationCase {
		uint8_t operation, colour, expected;
	};
	const OperationCase operations[] = {
	    {IMP, 6, 0x66},  {AND, 6, 0x24},  {OR, 6, 0xE7},  {EOR, 6, 0xC3},  {NOT, 6, 0x99},
	    {TIMP, 6, 0x66}, {TAND, 6, 0x24}, {TOR, 6, 0xE7}, {TEOR, 6, 0xC3}, {TNOT, 6, 0x99},
	    {IMP, 0, 0x00},  {AND, 0, 0x00},  {OR, 0, 0xA5},  {EOR, 0, 0xA5},  {NOT, 0, 0xFF},
	    {TIMP, 0, 0xA5}, {TAND, 0, 0xA5}, {TOR, 0, 0xA5}, {TEOR, 0, 0xA5}, {TNOT, 0, 0xA5},
	};

	struct CommandCase {
		const char *name;
		void (*write)(V9938 &, uint8_t operation, uint8_t colour);
	};
	const CommandCase commands[] = {
	    {"PSET",
	     [](V9938 &vdp, uint8_t operation, uint8_t colour) {
		     for(const int x : {0, 1})
			     run(vdp, {.dx = x, .colour = colour}, uint8_t(PSET | operation));
	     }},
	    {"LINE", [](V9938 &vdp, uint8_t operation,
	                uint8_t colour) { run(vdp, {.nx = 2, .ny = 0, .colour = colour}, uint8_t(LINE | operation)); }},
	    {"LMMV", [](V9938 &vdp, uint8_t operation,
	                uint8_t colour) { run(vdp, {.nx = 2, .ny = 1, .colour = colour}, uint8_t(LMMV | operation)); }},
	    {"LMMM",
	     [](V9938 &vdp, uint8_t operation, uint8_t colour) {
		     vdp.memory(10 * 128) = uint8_t(colour * 0x11);
		     run(vdp, {.sy = 10, .nx = 2, .ny = 1, .colour = 0x0F}, uint8_t(LMMM | operation));
	     }},
	    {"LMMC",
	     [](V9938 &vdp, uint8_t operation, uint8_t colour) {
		     set_arguments(vdp, {.nx = 2, .ny = 1, .colour = colour});
		     set_register(vdp, 46, uint8_t(LMMC | operation));
		     ASSERT_TRUE(await_transfer(vdp));
		     set_register(vdp, 44, colour);
		     ASSERT_TRUE(finish(vdp));
	     }},
	};

	for(const auto &command : commands) {
		for(const auto &operation : operations) {
			SCOPED_TRACE(std::string(command.name) + " operation " + std::to_string(operation.operation) + " colour " +
			             std::to_string(operation.colour));
			V9938 vdp;
			bitmap_screen(vdp, Graphics4);
			vdp.memory(0) = 0xA5;
			command.write(vdp, operation.operation, operation.colour);
			EXPECT_EQ(vdp.memory(0), operation.expected);
			EXPECT_EQ(vdp.memory(1), 0x00);
			EXPECT_EQ(vdp.memory(128), 0x00);
		}
	}
}

// MARK: - Pixels in each mode.

TEST(V9938Commands, PixelAddressingByMode) {
	struct Case {
		const char *name;
		uint8_t register0;
		int x, y;
		uint8_t colour;
		uint32_t address;
		uint8_t byte;  // The byte after PSET into a byte of 0x00.
		uint8_t pixel; // What POINT reads back.
	};
	const Case cases[] = {
	    // Graphics 5: four pixels a byte; colour 3 at x = 1 fills bits 5-4 only.
	    {"Graphics 5", Graphics5, 1, 2, 0xFF, 2 * 128, 0x30, 3},
	    {"Graphics 4", Graphics4, 3, 2, 0x0C, 2 * 128 + 1, 0x0C, 12},
	    // Graphics 6: bank (x >> 1) & 1 at (y << 7) + (x >> 2).
	    {"Graphics 6", Graphics6, 5, 2, 0x0C, 2 * 128 + 1, 0x0C, 12},
	    {"Graphics 6, bank 1", Graphics6, 6, 2, 0x0C, 0x10000 + 2 * 128 + 1, 0xC0, 12},
	    // Graphics 7: bank x & 1 at (y << 7) + (x >> 1).
	    {"Graphics 7", Graphics7, 3, 2, 0xE7, 0x10000 + 2 * 128 + 1, 0xE7, 0xE7},
	    // Rows beyond the screen's reach the second page.
	    {"Graphics 4, row 300", Graphics4, 0, 300, 0x07, 300 * 128, 0x70, 7},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		V9938 vdp;
		bitmap_screen(vdp, test.register0);
		run(vdp, {.dx = test.x, .dy = test.y, .colour = test.colour}, PSET);
		EXPECT_EQ(vdp.memory(test.address), test.byte);
		int set_bytes = 0;
		for(uint32_t address = 0; address < 0x20000; address++)
			set_bytes += vdp.memory(address) != 0;
		EXPECT_EQ(set_bytes, 1);

		run(vdp, {.sx = test.x, .sy = test.y}, POINT);
		EXPECT_EQ(status_register(vdp, 7), test.pixel);
	}
}

TEST(V9938Commands, LineSteps) {
	V9938 vdp;
	bitmap_screen(vdp, Graphics4);
	// Long side 4 across, short side 2 down: (10, 10), (11, 11), (12, 11), (13, 12).
	run(vdp, {.dx = 10, .dy = 10, .nx = 4, .ny = 2, .colour = 15}, LINE);
	EXPECT_EQ(vdp.memory(10 * 128 + 5), 0xF0);
	EXPECT_EQ(vdp.memory(11 * 128 + 5), 0x0F);
	EXPECT_EQ(vdp.memory(11 * 128 + 6), 0xF0);
	EXPECT_EQ(vdp.memory(12 * 128 + 6), 0x0F);

	// MAJ makes the long side vertical; DIX and DIY turn the line up and left.
	run(vdp, {.dx = 40, .dy = 40, .nx = 3, .ny = 1, .colour = 9, .arguments = MAJ | DIX | DIY}, LINE);
	EXPECT_EQ(vdp.memory(40 * 128 + 20), 0x90);
	EXPECT_EQ(vdp.memory(39 * 128 + 19), 0x09);
	EXPECT_EQ(vdp.memory(38 * 128 + 19), 0x09);

	int set_bytes = 0;
	for(uint32_t address = 0; address < 0x20000; address++)
		set_bytes += vdp.memory(address) != 0;
	EXPECT_EQ(set_bytes, 7);
}

// MARK: - Moves and fills.

TEST(V9938Commands, LogicalMoveFollowsItsDirection) {
	// Overlapping copies read each pixel just before writing it, so the direction decides the result.
	struct Case {
		const char *name;
		Arguments arguments;
		std::vector<uint8_t> row;
	};
	const Case cases[] = {
	    {"rightwards", {.sx = 0, .dx = 1, .nx = 7, .ny = 1}, {0x11, 0x11, 0x11, 0x11}},
	    {"leftwards", {.sx = 6, .dx = 7, .nx = 7, .ny = 1, .arguments = DIX}, {0x11, 0x23, 0x45, 0x67}},
	    // Two rows upwards: row 1 to row 2 first, then row 0 to row 1.
	    {"upwards", {.sx = 0, .sy = 1, .dx = 0, .dy = 2, .nx = 2, .ny = 2, .arguments = DIY}, {0x12, 0x34}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		V9938 vdp;
		bitmap_screen(vdp, Graphics4);
		load(vdp, 0, {0x12, 0x34, 0x56, 0x78});
		load(vdp, 128, {0xAB});
		run(vdp, test.arguments, LMMM);
		for(size_t c = 0; c < test.row.size(); c++)
			EXPECT_EQ(vdp.memory(uint32_t(c)), test.row[c]) << c;
		if(test.arguments.arguments & DIY) {
			EXPECT_EQ(vdp.memory(2 * 128), 0xAB);
			EXPECT_EQ(vdp.memory(128), 0x12);
		}
	}
}

TEST(V9938Commands, HighSpeedCommandsMoveWholeBytes) {
	struct Case {
		const char *name;
		Arguments arguments;
		uint8_t command;
		std::vector<std::pair<uint32_t, uint8_t>> expected; // Bytes written; all others stay 0x11.
	};
	const auto row = [](int y, int byte) { return uint32_t(y * 128 + byte); };
	const Case cases[] = {
	    // HMMV ignores the logical operation: it writes CLR into bytes 1 and 2 of rows 3 and 4.
	    {"HMMV",
	     {.dx = 2, .dy = 3, .nx = 4, .ny = 2, .colour = 0x3C},
	     uint8_t(HMMV | EOR),
	     {{row(3, 1), 0x3C}, {row(3, 2), 0x3C}, {row(4, 1), 0x3C}, {row(4, 2), 0x3C}}},
	    // An odd DX or NX counts in whole bytes.
	    {"HMMV, odd", {.dx = 3, .dy = 3, .nx = 3, .ny = 1, .colour = 0x3C}, HMMV, {{row(3, 1), 0x3C}}},
	    {"HMMM",
	     {.sx = 0, .sy = 10, .dx = 8, .dy = 20, .nx = 4, .ny = 2},
	     uint8_t(HMMM | OR),
	     {{row(20, 4), 0xA0}, {row(20, 5), 0xA1}, {row(21, 4), 0xB0}, {row(21, 5), 0xB1}}},
	    // YMMM takes neither SX nor NX: it copies from DX to the screen's edge.
	    {"YMMM",
	     {.sx = 100, .sy = 10, .dx = 250, .dy = 40, .nx = 0, .ny = 2},
	     YMMM,
	     {{row(40, 125), 0xAD},
	      {row(40, 126), 0xAE},
	      {row(40, 127), 0xAF},
	      {row(41, 125), 0xBD},
	      {row(41, 126), 0xBE},
	      {row(41, 127), 0xBF}}},
	    {"YMMM, leftwards",
	     {.sy = 10, .dx = 5, .dy = 40, .nx = 7, .ny = 1, .arguments = DIX},
	     YMMM,
	     {{row(40, 0), 0xA0}, {row(40, 1), 0xA1}, {row(40, 2), 0xA2}}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		V9938 vdp;
		bitmap_screen(vdp, Graphics4);
		fill(vdp, 0, 0x20000, 0x11);
		// Source rows 10 and 11: bytes 0xA0 + n and 0xB0 + n, n modulo 16.
		for(int n = 0; n < 128; n++) {
			vdp.memory(row(10, n)) = uint8_t(0xA0 + (n & 15));
			vdp.memory(row(11, n)) = uint8_t(0xB0 + (n & 15));
		}
		run(vdp, test.arguments, test.command);

		for(const auto &[address, value] : test.expected)
			EXPECT_EQ(vdp.memory(address), value) << std::hex << address;
		int changed = 0;
		for(uint32_t address = 0; address < 0x20000; address++) {
			const bool source = address >= row(10, 0) && address < row(12, 0);
			changed += !source && vdp.memory(address) != 0x11;
		}
		EXPECT_EQ(changed, int(test.expected.size()));
	}
}

TEST(V9938Commands, ExpansionMemory) {
	V9938 vdp;
	bitmap_screen(vdp, Graphics4);
	// LMMV into expansion memory; video memory is untouched.
	run(vdp, {.nx = 4, .ny = 1, .colour = 7, .arguments = MXD}, LMMV);
	EXPECT_EQ(vdp.expansion_memory(0), 0x77);
	EXPECT_EQ(vdp.expansion_memory(1), 0x77);
	EXPECT_EQ(vdp.memory(0), 0x00);
	// HMMM back from expansion memory.
	run(vdp, {.dy = 5, .nx = 4, .ny = 1, .arguments = MXS}, HMMM);
	EXPECT_EQ(vdp.memory(5 * 128), 0x77);
	EXPECT_EQ(vdp.memory(5 * 128 + 1), 0x77);
}

// MARK: - CPU transfers and status.

TEST(V9938Commands, CPUTransfersPacedByTR) {
	// HMMC: the first byte is CLR as written before the command; the rest follow TR through register 44.
	{
		V9938 vdp;
		bitmap_screen(vdp, Graphics4);
		set_arguments(vdp, {.dx = 0, .dy = 50, .nx = 4, .ny = 2, .colour = 0x10});
		set_register(vdp, 46, HMMC);
		EXPECT_EQ(engine_status(vdp) & (CE | TR), CE); // Busy with the first byte.
		for(const uint8_t value : {0x21, 0x32, 0x43}) {
			ASSERT_TRUE(await_transfer(vdp));
			EXPECT_EQ(engine_status(vdp) & CE, CE);
			set_register(vdp, 44, value);
			EXPECT_EQ(engine_status(vdp) & TR, 0);
		}
		ASSERT_TRUE(finish(vdp, 2));
		EXPECT_EQ(engine_status(vdp) & (CE | TR), TR);
		EXPECT_EQ(vdp.memory(50 * 128), 0x10);
		EXPECT_EQ(vdp.memory(50 * 128 + 1), 0x21);
		EXPECT_EQ(vdp.memory(51 * 128), 0x32);
		EXPECT_EQ(vdp.memory(51 * 128 + 1), 0x43);
	}

	// LMCM: each pixel waits in status register 7, TR set, until the CPU reads it.
	{
		V9938 vdp;
		bitmap_screen(vdp, Graphics4);
		load(vdp, 7 * 128 + 2, {0x12, 0x34});
		load(vdp, 8 * 128 + 2, {0x56, 0x78});
		set_arguments(vdp, {.sx = 4, .sy = 7, .nx = 4, .ny = 2});
		set_register(vdp, 46, LMCM);
		EXPECT_EQ(engine_status(vdp) & (CE | TR), CE);
		std::vector<int> pixels;
		for(int n = 0; n < 8; n++) {
			ASSERT_TRUE(await_transfer(vdp));
			EXPECT_EQ(engine_status(vdp) & CE, CE);
			pixels.push_back(status_register(vdp, 7));
			if(n < 7) {
				EXPECT_EQ(engine_status(vdp) & (CE | TR), CE);
			}
		}
		EXPECT_EQ(pixels, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
		EXPECT_EQ(engine_status(vdp) & (CE | TR), TR);
	}
}

TEST(V9938Commands, SearchSetsBD) {
	struct Case {
		const char *name;
		uint8_t register0;
		Arguments arguments;
		bool found;
		int x;
	};
	const Case cases[] = {
	    {"rightwards", Graphics4, {.sx = 0, .sy = 5, .colour = 9}, true, 3},
	    {"leftwards", Graphics4, {.sx = 10, .sy = 5, .colour = 9, .arguments = DIX}, true, 7},
	    {"to a different colour", Graphics4, {.sx = 0, .sy = 5, .colour = 1, .arguments = EQ}, true, 3},
	    {"the first pixel", Graphics4, {.sx = 3, .sy = 5, .colour = 9}, true, 3},
	    {"not found", Graphics4, {.sx = 8, .sy = 5, .colour = 9}, false, 0},
	    {"not found, leftwards", Graphics4, {.sx = 2, .sy = 5, .colour = 9, .arguments = DIX}, false, 0},
	    {"beyond 256", Graphics5, {.sx = 300, .sy = 6, .colour = 2}, true, 400},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		V9938 vdp;
		bitmap_screen(vdp, test.register0);
		if(test.register0 == Graphics4) {
			fill(vdp, 5 * 128, 128, 0x11);
			load(vdp, 5 * 128, {0x11, 0x19, 0x11, 0x19});
		} else {
			vdp.memory(6 * 128 + 100) = 0x80;
		}
		set_arguments(vdp, test.arguments);
		set_register(vdp, 46, SRCH);
		EXPECT_EQ(engine_status(vdp) & (CE | BD), CE);
		ASSERT_TRUE(finish(vdp));
		EXPECT_EQ(engine_status(vdp) & BD, test.found ? BD : 0);
		if(test.found) {
			EXPECT_EQ(status_register(vdp, 8), test.x & 0xFF);
			EXPECT_EQ(status_register(vdp, 9), 0xFE | (test.x >> 8));
		}
	}
}

TEST(V9938Commands, StartingAndStopping) {
	V9938 vdp;
	bitmap_screen(vdp, Graphics4);

	// A command with nothing to do ends at once and touches nothing.
	for(const auto &[arguments, command] : std::vector<std::pair<Arguments, uint8_t>>{
	        {{.nx = 0, .ny = 4, .colour = 0xFF}, HMMV},
	        {{.nx = 4, .ny = 0, .colour = 0xFF}, LMMV},
	        {{.nx = 0, .ny = 4, .colour = 0xFF}, LINE},
	        {{.nx = 4, .ny = 4, .colour = 0xFF}, 0x30}, // Opcodes 0 to 3 start nothing.
	    }) {
		set_arguments(vdp, arguments);
		set_register(vdp, 46, command);
		EXPECT_EQ(engine_status(vdp) & CE, 0) << int(command);
	}
	EXPECT_EQ(vdp.memory(0), 0x00);

	// A running command ignores other opcodes, but takes new register values at once; opcode 0 stops it.
	set_arguments(vdp, {.nx = 256, .ny = 200, .colour = 0x55});
	set_register(vdp, 46, HMMV);
	vdp.run_for(HalfCycles(10 * HalfCyclesPerLine));
	set_register(vdp, 44, 0x66);
	vdp.run_for(HalfCycles(HalfCyclesPerLine));
	set_register(vdp, 46, HMMM);
	EXPECT_EQ(engine_status(vdp) & CE, CE);
	set_register(vdp, 46, Stop);
	EXPECT_EQ(engine_status(vdp) & CE, 0);

	const auto written = [&] {
		int bytes = 0;
		for(uint32_t address = 0; address < 0x20000; address++)
			bytes += vdp.memory(address) != 0;
		return bytes;
	};
	const int before = written();
	vdp.run_for(HalfCycles(10 * HalfCyclesPerLine));
	EXPECT_EQ(written(), before);
	EXPECT_GT(before, 128);
	EXPECT_LT(before, 128 * 200);
	EXPECT_EQ(vdp.memory(0), 0x55);
	EXPECT_EQ(vdp.memory(uint32_t(before - 1)), 0x66);
}

TEST(V9938Commands, CommandsShareSlotsWithTheCPU) {
	// A fill of 50 rows: the display's schedule leaves fewer slots than a blanked screen's, and CPU accesses
	// go first.
	const auto lines_to_fill = [](uint8_t register1, bool cpu) {
		V9938 vdp;
		bitmap_screen(vdp, Graphics4);
		set_register(vdp, 1, register1);
		vdp.run_for(HalfCycles(262 * HalfCyclesPerLine));
		set_arguments(vdp, {.nx = 256, .ny = 50, .colour = 0x55});
		set_register(vdp, 46, HMMV);
		int lines = 0;
		while(engine_status(vdp) & CE) {
			for(int c = 0; cpu && c < 24; c++) {
				vdp.write(0, 0);
				vdp.run_for(HalfCycles(HalfCyclesPerLine / 24));
			}
			if(!cpu) vdp.run_for(HalfCycles(HalfCyclesPerLine));
			if(++lines > 2000) break;
		}
		return lines;
	};
	const int blanked = lines_to_fill(0x00, false);
	const int displayed = lines_to_fill(0x40, false);
	const int with_cpu = lines_to_fill(0x40, true);
	EXPECT_LT(blanked, displayed);
	EXPECT_LT(displayed, with_cpu);
	EXPECT_LT(with_cpu, 2000);
}

} // namespace V9938CommandTest
