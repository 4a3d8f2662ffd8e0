// Cycle counts per addressing mode and instruction kind, with the extras the datasheet lists: one
// for a 16-bit operand (two for a read-modify-write), one when D's low byte is nonzero, one for
// indexing across a page or with 16-bit index registers, one for a taken branch and one more for
// an emulation-mode branch into another page. Then the order and addresses of the data accesses
// where the modes wrap, or do not.

#include "TestBus.hpp"

#include <gtest/gtest.h>

namespace {

using namespace M65816Test;

constexpr uint8_t M8X8 = 0x30, M16X16 = 0x00, M8X16 = 0x20, M16X8 = 0x10;

State native(uint8_t p, uint16_t d = 0, uint16_t x = 0, uint16_t y = 0) {
	return State{.p = p, .x = x, .y = y, .d = d};
}
State emulation(uint8_t p = 0x00, uint16_t d = 0, uint16_t x = 0, uint16_t y = 0) {
	return State{.emulated = true, .p = p, .x = x, .y = y, .d = d};
}

struct Timing {
	const char *name;
	std::vector<uint8_t> program;
	State state;
	int cycles;
	uint16_t start = 0x0200;
};

// Pointers at 00:0010 (0x1280, bank 0x00), so that (d),y with Y = 0x90 crosses a page and with Y
// = 0x10 does not.
const std::vector<uint8_t> direct_page = {0x80, 0x12, 0x00};

TEST(WDC65816Timing, CyclesPerInstruction) {
	const Timing timings[] = {
	    {"LDA #, 8-bit", {0xa9, 0x12}, native(M8X8), 2},
	    {"LDA #, 16-bit", {0xa9, 0x12, 0x34}, native(M16X16), 3},
	    {"LDX #, 16-bit index and 8-bit accumulator", {0xa2, 0x12, 0x34}, native(M8X16), 3},
	    {"LDX #, 8-bit index and 16-bit accumulator", {0xa2, 0x12}, native(M16X8), 2},
	    {"LDA d", {0xa5, 0x10}, native(M8X8), 3},
	    {"LDA d, D low byte nonzero", {0xa5, 0x10}, native(M8X8, 0x0001), 4},
	    {"LDA d, 16-bit, D low byte nonzero", {0xa5, 0x10}, native(M16X16, 0x0001), 5},
	    {"LDA d, emulation mode, D low byte nonzero", {0xa5, 0x10}, emulation(0, 0x0001), 4},
	    {"LDA d,x", {0xb5, 0x10}, native(M8X8), 4},
	    {"LDA d,x, D low byte nonzero", {0xb5, 0x10}, native(M8X8, 0x0001), 5},
	    {"LDX d,y", {0xb6, 0x10}, native(M8X8), 4},
	    {"LDA (d)", {0xb2, 0x10}, native(M8X8), 5},
	    {"LDA (d), 16-bit, D low byte nonzero", {0xb2, 0x10}, native(M16X16, 0x0001), 7},
	    {"LDA [d]", {0xa7, 0x10}, native(M8X8), 6},
	    {"LDA [d],y", {0xb7, 0x10}, native(M8X8), 6},
	    {"LDA (d,x)", {0xa1, 0x10}, native(M8X8), 6},
	    {"LDA (d,x), D low byte nonzero", {0xa1, 0x10}, native(M8X8, 0x0001), 7},
	    {"LDA (d),y within the page", {0xb1, 0x10}, native(M8X8, 0, 0, 0x10), 5},
	    {"LDA (d),y across a page", {0xb1, 0x10}, native(M8X8, 0, 0, 0x90), 6},
	    {"LDA (d),y with 16-bit index", {0xb1, 0x10}, native(M8X16, 0, 0, 0x10), 6},
	    {"STA (d),y within the page", {0x91, 0x10}, native(M8X8, 0, 0, 0x10), 6},
	    {"LDA d,s", {0xa3, 0x01}, native(M8X8), 4},
	    {"LDA (d,s),y", {0xb3, 0x01}, native(M8X8), 7},
	    {"LDA a", {0xad, 0x00, 0x10}, native(M8X8), 4},
	    {"LDA a, 16-bit", {0xad, 0x00, 0x10}, native(M16X16), 5},
	    {"LDA al", {0xaf, 0x00, 0x10, 0x02}, native(M8X8), 5},
	    {"LDA a,x within the page", {0xbd, 0x00, 0x10}, native(M8X8, 0, 0x10), 4},
	    {"LDA a,x across a page", {0xbd, 0xf0, 0x10}, native(M8X8, 0, 0x20), 5},
	    {"LDA a,x with 16-bit index", {0xbd, 0x00, 0x10}, native(M8X16, 0, 0x10), 5},
	    {"LDA a,y across a page", {0xb9, 0xf0, 0x10}, native(M8X8, 0, 0, 0x20), 5},
	    {"STA a,x within the page", {0x9d, 0x00, 0x10}, native(M8X8, 0, 0x10), 5},
	    {"LDA al,x", {0xbf, 0x00, 0x10, 0x02}, native(M8X8), 5},
	    {"ASL A", {0x0a}, native(M8X8), 2},
	    {"ASL d", {0x06, 0x10}, native(M8X8), 5},
	    {"ASL d, 16-bit", {0x06, 0x10}, native(M16X16), 7},
	    {"ASL d, 16-bit, D low byte nonzero", {0x06, 0x10}, native(M16X16, 0x0001), 8},
	    {"INC a", {0xee, 0x00, 0x10}, native(M8X8), 6},
	    {"ASL a,x", {0x1e, 0x00, 0x10}, native(M8X8), 7},
	    {"ASL a,x, 16-bit", {0x1e, 0x00, 0x10}, native(M16X16), 9},
	    {"TSB d", {0x04, 0x10}, native(M8X8), 5},
	    {"TRB a, 16-bit", {0x1c, 0x00, 0x10}, native(M16X16), 8},
	    {"BNE not taken", {0xd0, 0x10}, native(M8X8 | 0x02), 2},
	    {"BNE taken", {0xd0, 0x10}, native(M8X8), 3},
	    {"BRA into another page, native", {0x80, 0x20}, native(M8X8), 3, 0x02f0},
	    {"BRA into another page, emulation", {0x80, 0x20}, emulation(), 4, 0x02f0},
	    {"BRA within the page, emulation", {0x80, 0x02}, emulation(), 3},
	    {"BRL", {0x82, 0x00, 0x10}, native(M8X8), 4},
	    {"JMP a", {0x4c, 0x00, 0x10}, native(M8X8), 3},
	    {"JML al", {0x5c, 0x00, 0x10, 0x02}, native(M8X8), 4},
	    {"JMP (a)", {0x6c, 0x10, 0x00}, native(M8X8), 5},
	    {"JMP (a,x)", {0x7c, 0x10, 0x00}, native(M8X8), 6},
	    {"JML [a]", {0xdc, 0x10, 0x00}, native(M8X8), 6},
	    {"JSR a", {0x20, 0x00, 0x10}, native(M8X8), 6},
	    {"JSL al", {0x22, 0x00, 0x10, 0x02}, native(M8X8), 8},
	    {"JSR (a,x)", {0xfc, 0x10, 0x00}, native(M8X8), 8},
	    {"RTS", {0x60}, native(M8X8), 6},
	    {"RTL", {0x6b}, native(M8X8), 6},
	    {"RTI, native", {0x40}, native(M8X8), 7},
	    {"RTI, emulation", {0x40}, emulation(), 6},
	    {"BRK, native", {0x00, 0x00}, native(M8X8), 8},
	    {"BRK, emulation", {0x00, 0x00}, emulation(), 7},
	    {"COP, native", {0x02, 0x00}, native(M8X8), 8},
	    {"PHA", {0x48}, native(M8X8), 3},
	    {"PHA, 16-bit", {0x48}, native(M16X16), 4},
	    {"PHX, 16-bit index", {0xda}, native(M8X16), 4},
	    {"PHP with a 16-bit accumulator", {0x08}, native(M16X16), 3},
	    {"PHB", {0x8b}, native(M16X16), 3},
	    {"PHK", {0x4b}, native(M16X16), 3},
	    {"PHD", {0x0b}, native(M8X8), 4},
	    {"PLA", {0x68}, native(M8X8), 4},
	    {"PLA, 16-bit", {0x68}, native(M16X16), 5},
	    {"PLP with a 16-bit accumulator", {0x28}, native(M16X16), 4},
	    {"PLB", {0xab}, native(M16X16), 4},
	    {"PLD with an 8-bit accumulator", {0x2b}, native(M8X8), 5},
	    {"PEA", {0xf4, 0x00, 0x10}, native(M8X8), 5},
	    {"PEI", {0xd4, 0x10}, native(M8X8), 6},
	    {"PEI, D low byte nonzero", {0xd4, 0x10}, native(M8X8, 0x0001), 7},
	    {"PER", {0x62, 0x00, 0x10}, native(M8X8), 6},
	    {"MVN, one byte", {0x54, 0x01, 0x02}, native(M8X8), 7},
	    {"REP", {0xc2, 0x00}, native(M8X8), 3},
	    {"SEP", {0xe2, 0x00}, native(M8X8), 3},
	    {"XBA", {0xeb}, native(M8X8), 3},
	    {"XCE", {0xfb}, native(M8X8), 2},
	    {"WDM", {0x42, 0x00}, native(M8X8), 2},
	    {"TCS", {0x1b}, native(M8X8), 2},
	    {"NOP", {0xea}, native(M8X8), 2},
	};

	for(const auto &timing : timings) {
		TestBus bus;
		Processor processor(bus);
		prepare(processor, bus, timing.state, timing.start, timing.program);
		bus.load(direct_page, 0x0010);
		EXPECT_EQ(run_instruction(processor, bus), timing.cycles) << timing.name;
	}
}

// The data accesses of one instruction: its reads and writes, not its fetches or internal cycles.
struct Accesses {
	const char *name;
	std::vector<uint8_t> program;
	State state;
	std::vector<Cycle> accesses;
	uint16_t s_after;
};

TEST(WDC65816Timing, DataAccessOrderAndWrapping) {
	constexpr auto R = BusOperation::Read, W = BusOperation::Write, IW = BusOperation::InternalWrite;
	State asl_state = native(M16X16);
	asl_state.dbr = 0x12;
	State pea_state = emulation();
	pea_state.s = 0x0100;
	State plb_state = emulation();
	plb_state.s = 0x01ff;

	const Accesses rows[] = {
	    // Emulation mode keeps a pointer within the direct page when D's low byte is 0 only.
	    {"(d) in emulation mode, D = 0x0100",
	     {0xb2, 0xff},
	     emulation(0, 0x0100),
	     {{R, 0x0001ff, 0}, {R, 0x000100, 0}, {R, 0x000000, 0}},
	     0x01ff},
	    {"(d) in emulation mode, D = 0x0101",
	     {0xb2, 0xff},
	     emulation(0, 0x0101),
	     {{R, 0x000200, 0}, {R, 0x000201, 0}, {R, 0x000000, 0}},
	     0x01ff},
	    {"[d] never wraps in the page",
	     {0xa7, 0xff},
	     emulation(0, 0x0100),
	     {{R, 0x0001ff, 0}, {R, 0x000200, 0}, {R, 0x000201, 0}, {R, 0x000000, 0}},
	     0x01ff},
	    // A 16-bit modify reads low then high, across the bank, and writes high first.
	    {"ASL $ffff, 16-bit",
	     {0x0e, 0xff, 0xff},
	     asl_state,
	     {{R, 0x12ffff, 0}, {R, 0x130000, 0}, {W, 0x130000, 0}, {W, 0x12ffff, 0}},
	     0x01ff},
	    // Emulation mode writes the unchanged operand back before the result, as a 6502 does.
	    {"INC d in emulation mode",
	     {0xe6, 0x10},
	     emulation(),
	     {{R, 0x000010, 0x80}, {IW, 0x000010, 0x80}, {W, 0x000010, 0x81}},
	     0x01ff},
	    // Pushes wrap within page 1 in emulation mode; PEA, PEI, PER, PHD, JSL and JSR (a,x) do not.
	    {"PHA at S = 0x0100, emulation", {0x48}, pea_state, {{W, 0x000100, 0}}, 0x01ff},
	    {"PEA at S = 0x0100, emulation",
	     {0xf4, 0x34, 0x12},
	     pea_state,
	     {{W, 0x000100, 0x12}, {W, 0x0000ff, 0x34}},
	     0x01fe},
	    {"JSL at S = 0x0100, emulation",
	     {0x22, 0x00, 0x10, 0x00},
	     pea_state,
	     {{W, 0x000100, 0x00}, {W, 0x0000ff, 0x04}, {W, 0x0000fe, 0x03}},
	     0x01fd},
	    {"PLB at S = 0x01ff, emulation", {0xab}, plb_state, {{R, 0x000200, 0}}, 0x0100},
	    {"MVN", {0x54, 0x02, 0x01}, native(M8X8, 0, 0x10, 0x20), {{R, 0x010010, 0}, {W, 0x020020, 0}}, 0x01ff},
	};

	for(const auto &row : rows) {
		TestBus bus;
		Processor processor(bus);
		prepare(processor, bus, row.state, 0x0400, row.program);
		bus.memory[0x000010] = 0x80;
		run_instruction(processor, bus);

		std::vector<Cycle> accesses;
		for(const auto &cycle : bus.trace) {
			if(cycle.operation == R || cycle.operation == W || cycle.operation == IW) accesses.push_back(cycle);
		}
		EXPECT_EQ(accesses, row.accesses) << row.name;
		EXPECT_EQ(processor.get_register_value(Register::StackPointer), row.s_after) << row.name;
	}
}

// A machine with a 16-bit bus sees the low 16 bits of every address.
class SixteenBitBus : public CPU::MOS6502Esque::BusHandler<uint16_t> {
public:
	std::vector<uint8_t> memory = std::vector<uint8_t>(1 << 24);
	std::vector<uint32_t> fetches;

	template <typename AddressT> Cycles perform_bus_cycle(BusOperation operation, AddressT address, uint8_t *value) {
		static_assert(sizeof(AddressT) == 2);
		if(operation == BusOperation::OpcodeFetch) fetches.push_back(address);
		if(CPU::MOS6502Esque::is_read(operation)) *value = memory[address];
		return Cycles(1);
	}
};

TEST(WDC65816Timing, SixteenBitBusSeesLowAddressBits) {
	SixteenBitBus bus;
	// The reset vector points at 0x0200: JML $7e1234.
	bus.memory[0xfffc] = 0x00;
	bus.memory[0xfffd] = 0x02;
	bus.memory[0x0200] = 0x5c;
	bus.memory[0x0201] = 0x34;
	bus.memory[0x0202] = 0x12;
	bus.memory[0x0203] = 0x7e;
	CPU::WDC65816::Processor<SixteenBitBus> processor(bus);
	processor.run_for(Cycles(7 + 4 + 1));
	EXPECT_EQ(bus.fetches, (std::vector<uint32_t>{0x0200, 0x1234}));
	EXPECT_EQ(processor.get_register_value(Register::ProgramBank), 0x7e);
}

} // namespace
