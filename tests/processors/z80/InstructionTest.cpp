// Behaviour the vectors cannot show: MEMPTR (which they do not carry), bits 5 and 3 of F after
// SCF and CCF (which depend on the instruction before), prefix chains and repeat timing.

#include "TestBus.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

using namespace Z80Test;
using CPU::Z80::Register;

// The check is (register & mask) == value, so a value with bits outside its mask can never pass.
struct Expectation {
	Register r;
	uint16_t value;
	// Left out, the whole register is compared. Flag rows narrow it: 0x51 under 0xd7 leaves bits 5
	// and 3 of F unchecked, while 0x28 under 0x28 checks nothing else.
	uint16_t mask = 0xffff;
};

// Rows are filled by position, so the order of the fields matters to every row of the table.
struct Case {
	const char *name;
	std::vector<uint8_t> program; // Loaded at 0x0100.
	// Written in the order listed, before the first instruction runs.
	std::vector<std::pair<Register, uint16_t>> setup;
	// A prefix chain counts as one instruction, but each pass of a repeating one counts by itself:
	// LDIR with BC = 3 needs 3 here.
	int instructions;
	// The total for all the instructions run, not for each: LDIR of three is 21 + 21 + 16 = 58.
	int t_states;
	std::vector<Expectation> expected;
};

// Several rows use their own program bytes as data. EX (SP),IX has SP at 0x0100, so it loads IX
// with 0xe3dd from its own opcode, and CPIR scans from 0x0100 until it meets its second byte,
// 0xb1. Changing the load address or a program's bytes changes such results too.
TEST(Z80Instructions, ResultsTheVectorsDoNotCover) {
	// Operands ending in 0xff show whether MEMPTR's increment carries. With A = 0x12, IN A,(n)
	// steps 0x12ff to 0x1300, but OUT (n),A steps only the low byte and gives 0x1200. In the SCF
	// rows, CP 0x28 leaves bits 5 and 3 set while A is 0, so SCF straight after it clears them,
	// and a DD in between makes it keep them.
	const Case cases[] = {
	    // Prefix chains: the last DD or FD wins; ED after a prefix is an ED instruction.
	    {"DD DD 21: LD IX,nn", {0xdd, 0xdd, 0x21, 0x34, 0x12}, {}, 1, 18, {{Register::IX, 0x1234}, {Register::R, 3}}},
	    {"FD DD 21: LD IX,nn", {0xfd, 0xdd, 0x21, 0x34, 0x12}, {}, 1, 18, {{Register::IX, 0x1234}, {Register::IY, 0}}},
	    {"DD ED 44: NEG", {0xdd, 0xed, 0x44}, {{Register::A, 1}}, 1, 12, {{Register::A, 0xff}, {Register::R, 3}}},
	    {"DD EB: EX DE,HL",
	     {0xdd, 0xeb},
	     {{Register::DE, 1}, {Register::HL, 2}, {Register::IX, 3}},
	     1,
	     8,
	     {{Register::DE, 2}, {Register::HL, 1}, {Register::IX, 3}}},
	    {"DD 00", {0xdd, 0x00}, {}, 1, 8, {{Register::R, 2}, {Register::ProgramCounter, 0x0102}}},
	    {"ED 77: no operation", {0xed, 0x77}, {{Register::A, 5}}, 1, 8, {{Register::A, 5}, {Register::R, 2}}},
	    {"DD 66: LD H,(IX+d)",
	     {0xdd, 0x66, 0x02},
	     {{Register::IX, 0x0100}},
	     1,
	     19,
	     {{Register::H, 0x02}, {Register::IX, 0x0100}, {Register::MemPtr, 0x0102}}},

	    // The refresh register: bit 7 is kept, the two fetches of LD A,R count.
	    {"LD R,A then LD A,R", {0xed, 0x4f, 0xed, 0x5f}, {{Register::A, 0x80}}, 2, 18, {{Register::A, 0x82}}},

	    // MEMPTR.
	    {"OUT (n),A", {0xd3, 0xff}, {{Register::A, 0x12}}, 1, 11, {{Register::MemPtr, 0x1200}}},
	    {"IN A,(n)", {0xdb, 0xff}, {{Register::A, 0x12}}, 1, 11, {{Register::MemPtr, 0x1300}}},
	    {"LD (nn),A", {0x32, 0xff, 0x12}, {{Register::A, 0x34}}, 1, 13, {{Register::MemPtr, 0x3400}}},
	    {"ADC HL,BC to zero",
	     {0xed, 0x4a},
	     {{Register::HL, 0xffff}, {Register::BC, 0}, {Register::Flags, 0x01}},
	     1,
	     15,
	     {{Register::HL, 0}, {Register::MemPtr, 0}, {Register::Flags, 0x51, 0xd7}}},
	    {"ADD IX,IX",
	     {0xdd, 0x29},
	     {{Register::IX, 0x8000}},
	     1,
	     15,
	     {{Register::IX, 0}, {Register::MemPtr, 0x8001}, {Register::Flags, 0x01, 0x01}}},
	    {"EX (SP),IX",
	     {0xdd, 0xe3},
	     {{Register::StackPointer, 0x0100}, {Register::IX, 0x5678}},
	     1,
	     23,
	     {{Register::IX, 0xe3dd}, {Register::MemPtr, 0xe3dd}, {Register::StackPointer, 0x0100}}},
	    {"BIT 0,(HL) after LD HL,(nn)",
	     {0xed, 0x6b, 0xff, 0x27, 0xcb, 0x46},
	     {},
	     2,
	     32,
	     {{Register::Flags, 0x28, 0x28}}},
	    {"BIT 0,(IX+d)", {0xdd, 0xcb, 0x00, 0x40}, {{Register::IX, 0x2800}}, 1, 20, {{Register::Flags, 0x28, 0x28}}},
	    {"CALL Z,nn not taken",
	     {0xcc, 0x34, 0x12},
	     {{Register::Flags, 0x00}, {Register::StackPointer, 0x8000}},
	     1,
	     10,
	     {{Register::MemPtr, 0x1234}, {Register::StackPointer, 0x8000}, {Register::ProgramCounter, 0x0103}}},
	    {"JP Z,nn not taken", {0xca, 0x34, 0x12}, {{Register::Flags, 0x00}}, 1, 10, {{Register::MemPtr, 0x1234}}},
	    {"JR NZ not taken",
	     {0x20, 0x10},
	     {{Register::Flags, 0x40}, {Register::MemPtr, 0x5555}},
	     1,
	     7,
	     {{Register::ProgramCounter, 0x0102}, {Register::MemPtr, 0x5555}}},
	    {"RET C not taken", {0xd8}, {{Register::Flags, 0x00}}, 1, 5, {{Register::ProgramCounter, 0x0101}}},
	    {"DJNZ reaching zero",
	     {0x10, 0x10},
	     {{Register::B, 1}},
	     1,
	     8,
	     {{Register::B, 0}, {Register::ProgramCounter, 0x0102}}},
	    {"DJNZ from zero",
	     {0x10, 0x10},
	     {{Register::B, 0}},
	     1,
	     13,
	     {{Register::B, 0xff}, {Register::ProgramCounter, 0x0112}}},

	    // Bits 5 and 3 after SCF: from A alone after an instruction that wrote the flags, else ORed
	    // with what they were. Prefixes, POP AF, SET and RES write none.
	    {"SCF after POP AF",
	     {0xf1, 0x37, 0x28, 0x00},
	     {{Register::StackPointer, 0x0102}},
	     2,
	     14,
	     {{Register::Flags, 0x29, 0x29}}},
	    {"SCF after SET",
	     {0xcb, 0xc0, 0x37},
	     {{Register::Flags, 0x28}, {Register::A, 0}},
	     2,
	     12,
	     {{Register::Flags, 0x29, 0x29}}},
	    {"SCF after BIT",
	     {0xcb, 0x40, 0x37},
	     {{Register::B, 0x01}, {Register::A, 0}},
	     2,
	     12,
	     {{Register::Flags, 0x01, 0x29}}},
	    {"SCF after CP", {0xfe, 0x28, 0x37}, {{Register::A, 0}}, 2, 11, {{Register::Flags, 0x01, 0x29}}},
	    {"DD SCF after CP", {0xfe, 0x28, 0xdd, 0x37}, {{Register::A, 0}}, 2, 15, {{Register::Flags, 0x29, 0x29}}},
	    {"CCF after CP", {0xfe, 0x28, 0x3f}, {{Register::A, 0}}, 2, 11, {{Register::Flags, 0x10, 0x39}}},

	    // Repeats end their instruction each time round: 21 T-states a pass, 16 for the last.
	    {"LDIR of three",
	     {0xed, 0xb0},
	     {{Register::BC, 3}, {Register::HL, 0x0100}, {Register::DE, 0x9000}},
	     3,
	     58,
	     {{Register::BC, 0}, {Register::ProgramCounter, 0x0102}, {Register::Flags, 0x00, 0x04}}},
	    {"CPIR matching the last byte",
	     {0xed, 0xb1},
	     {{Register::BC, 2}, {Register::HL, 0x0100}, {Register::A, 0xb1}},
	     2,
	     37,
	     {{Register::BC, 0}, {Register::Flags, 0x40, 0x44}}},
	    {"OTIR of one",
	     {0xed, 0xb3},
	     {{Register::BC, 0x0110}, {Register::HL, 0x0100}},
	     1,
	     16,
	     {{Register::B, 0}, {Register::ProgramCounter, 0x0102}}},
	};

	for(const auto &c : cases) {
		// A new rig for each row keeps registers, memory and elapsed time from leaking into the
		// next one.
		Rig rig(c.program, 0x0100);
		for(const auto &[r, value] : c.setup)
			rig.z80.set_register_value(r, value);
		rig.z80.run_instructions(c.instructions);
		// The bus counts half-cycles, hence the doubling: 58 T-states must read as 116. A mismatch
		// is reported with the row's name and the remaining rows still run.
		EXPECT_EQ(rig.bus.time, 2 * c.t_states) << c.name;
		for(const auto &e : c.expected) {
			EXPECT_EQ(rig.get(e.r) & e.mask, e.value) << c.name << ": register " << int(e.r);
		}
	}
}

// B is the high half of the port address, so the address shows whether B was decremented before or
// after the write.
TEST(Z80Instructions, OtirPutsTheDecrementedBOnTheAddressLines) {
	Rig rig({0xed, 0xb3}, 0x0100);
	// B = 1 makes the first pass also the last, so one instruction completes the transfer; C =
	// 0x10 is the low half of the port address.
	rig.z80.set_register_value(Register::BC, 0x0110);
	// HL points at the program itself, so the byte sent is its first, 0xed.
	rig.z80.set_register_value(Register::HL, 0x0100);
	rig.z80.run_instructions(1);
	const auto data = rig.bus.data_cycles();
	// Stops here on a mismatch, since the address and value checks below mean nothing for another
	// kind of cycle.
	ASSERT_EQ(data.back().operation, MachineCycle::PortWrite);
	// 0x0110 less 0x0100 for the decrement; an address put out before it would read 0x0110.
	EXPECT_EQ(data.back().address, 0x0010);
	EXPECT_EQ(data.back().value, 0xed);
}

} // namespace
