// Instruction timing and bus cycles: the datasheet's cycle counts for every addressing mode and
// every indexed post-byte, and the cycle-by-cycle bus sequences of representative instructions.

#include "TestBus.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace MC6809Test;

// The registers every timing case starts from: stacks and index registers well apart in RAM.
void prepare(Registers &r) {
	// The bus sequences further down spell out addresses built from these values, so changing one
	// means changing those strings too. X = 0x2000 makes LDA ,X read 0x2000, and S = 0x8000 puts
	// the first pushed byte at 0x7fff. PC and CC are not set here.
	r.x = 0x2000;
	r.y = 0x3000;
	r.u = 0x6000;
	r.s = 0x8000;
	// Direct addressing takes its high address byte from DP, so an operand of 0x10 reaches 0x4010.
	r.dp = 0x40;
	// A = 0x01 and B = 0x02 as a pair, so D,X comes to 0x2000 + 0x0102 = 0x2102.
	r.d = 0x0102;
}

// One instruction with its expected cost. The program holds the full encoding, page prefix
// included, and the cycle count covers the prefix fetch as well. cc sits last with a default, so a
// case can leave it out unless a branch depends on a flag.
struct Timing {
	const char *name;
	std::vector<uint8_t> program;
	int cycles;
	uint8_t cc = 0; // CC before the instruction, to take or skip branches.
};

// Runs each case on a Rig of its own, so no register or memory change carries over to the next. A
// mismatch is reported with the case's name and bus activity, and the loop goes on to the
// remaining cases.
void check_timings(const std::vector<Timing> &cases) {
	for(const auto &test : cases) {
		Rig rig(test.program);
		prepare(rig.r);
		rig.r.set_cc(test.cc);
		const int64_t cycles = rig.cpu.step_to_boundary();
		EXPECT_EQ(cycles, test.cycles) << test.name << "\n" << rig.bus.describe();
	}
}

TEST(MC6809Timing, EveryAddressingModeTakesTheDatasheetCycles) {
	// The zero flag in CC. It makes no difference to a short branch, as BEQ costs 3 either way,
	// but a long conditional branch pays one more cycle when taken: LBEQ goes from 5 to 6.
	constexpr uint8_t Z = 0x04;
	// A page prefix adds the one cycle of its fetch: SUBD # takes 4 and CMPD # takes 5. A full
	// PSHS moves four one-byte and four two-byte registers, 12 bytes, hence 5 + 12 = 17. RTI
	// reaches 6 only when the CC byte it pulls from 0x8000 has bit 7 clear, because a set E makes
	// it pull the remaining registers too.
	check_timings({
	    // Immediate.
	    {"LDA #", {0x86, 0x12}, 2},
	    {"LDD #", {0xcc, 0x12, 0x34}, 3},
	    {"LDX #", {0x8e, 0x12, 0x34}, 3},
	    {"ADDD #", {0xc3, 0x12, 0x34}, 4},
	    {"SUBD #", {0x83, 0x12, 0x34}, 4},
	    {"CMPX #", {0x8c, 0x12, 0x34}, 4},
	    {"LDY #", {0x10, 0x8e, 0x12, 0x34}, 4},
	    {"LDS #", {0x10, 0xce, 0x12, 0x34}, 4},
	    {"CMPD #", {0x10, 0x83, 0x12, 0x34}, 5},
	    {"CMPU #", {0x11, 0x83, 0x12, 0x34}, 5},
	    {"CMPS #", {0x11, 0x8c, 0x12, 0x34}, 5},
	    {"ANDCC #", {0x1c, 0xff}, 3},
	    {"ORCC #", {0x1a, 0x00}, 3},
	    {"EXG", {0x1e, 0x12}, 8},
	    {"TFR", {0x1f, 0x12}, 6},

	    // Direct.
	    {"LDA <", {0x96, 0x10}, 4},
	    {"STA <", {0x97, 0x10}, 4},
	    {"LDD <", {0xdc, 0x10}, 5},
	    {"STD <", {0xdd, 0x10}, 5},
	    {"ADDD <", {0xd3, 0x10}, 6},
	    {"CMPX <", {0x9c, 0x10}, 6},
	    {"NEG <", {0x00, 0x10}, 6},
	    {"CLR <", {0x0f, 0x10}, 6},
	    {"TST <", {0x0d, 0x10}, 6},
	    {"JMP <", {0x0e, 0x10}, 3},
	    {"JSR <", {0x9d, 0x10}, 7},
	    {"LDY <", {0x10, 0x9e, 0x10}, 6},
	    {"STS <", {0x10, 0xdf, 0x10}, 6},
	    {"CMPD <", {0x10, 0x93, 0x10}, 7},
	    {"CMPS <", {0x11, 0x9c, 0x10}, 7},

	    // Extended.
	    {"LDA >", {0xb6, 0x50, 0x00}, 5},
	    {"STA >", {0xb7, 0x50, 0x00}, 5},
	    {"LDD >", {0xfc, 0x50, 0x00}, 6},
	    {"STD >", {0xfd, 0x50, 0x00}, 6},
	    {"ADDD >", {0xf3, 0x50, 0x00}, 7},
	    {"NEG >", {0x70, 0x50, 0x00}, 7},
	    {"TST >", {0x7d, 0x50, 0x00}, 7},
	    {"JMP >", {0x7e, 0x50, 0x00}, 4},
	    {"JSR >", {0xbd, 0x50, 0x00}, 8},
	    {"LDY >", {0x10, 0xbe, 0x50, 0x00}, 7},
	    {"CMPD >", {0x10, 0xb3, 0x50, 0x00}, 8},
	    {"CMPU >", {0x11, 0xb3, 0x50, 0x00}, 8},

	    // Inherent.
	    {"NOP", {0x12}, 2},
	    {"NEGA", {0x40}, 2},
	    {"CLRB", {0x5f}, 2},
	    {"TSTA", {0x4d}, 2},
	    {"SEX", {0x1d}, 2},
	    {"DAA", {0x19}, 2},
	    {"ABX", {0x3a}, 3},
	    {"MUL", {0x3d}, 11},

	    // Relative, short and long, taken and not.
	    {"BRA", {0x20, 0x10}, 3},
	    {"BRN", {0x21, 0x10}, 3},
	    {"BEQ taken", {0x27, 0x10}, 3, Z},
	    {"BEQ not taken", {0x27, 0x10}, 3},
	    {"BSR", {0x8d, 0x10}, 7},
	    {"LBRA", {0x16, 0x01, 0x00}, 5},
	    {"LBSR", {0x17, 0x01, 0x00}, 9},
	    {"LBRN", {0x10, 0x21, 0x01, 0x00}, 5},
	    {"LBEQ taken", {0x10, 0x27, 0x01, 0x00}, 6, Z},
	    {"LBEQ not taken", {0x10, 0x27, 0x01, 0x00}, 5},
	    {"LBNE taken", {0x10, 0x26, 0x01, 0x00}, 6},
	    {"LBNE not taken", {0x10, 0x26, 0x01, 0x00}, 5, Z},

	    // Stack, return and software interrupts: PSH and PUL 5 plus one a byte.
	    {"PSHS nothing", {0x34, 0x00}, 5},
	    {"PSHS A,B", {0x34, 0x06}, 7},
	    {"PSHS everything", {0x34, 0xff}, 17},
	    {"PULS nothing", {0x35, 0x00}, 5},
	    {"PULS X", {0x35, 0x10}, 7},
	    {"PULU everything", {0x37, 0xff}, 17},
	    {"RTS", {0x39}, 5},
	    {"RTI, E clear", {0x3b}, 6},
	    {"SWI", {0x3f}, 19},
	    {"SWI2", {0x10, 0x3f}, 20},
	    {"SWI3", {0x11, 0x3f}, 20},
	    {"0x3E", {0x3e}, 19},
	});
}

TEST(MC6809Timing, IllegalOpcodesCostOnlyTheirFetches) {
	std::vector<Timing> cases;
	for(int opcode = 0; opcode < 256; ++opcode) {
		// The decoder itself picks the cases, so this test follows its idea of what is illegal;
		// whether that idea is right is checked against the opcode map in the decoder tests. On
		// page 0 the bytes 0x10 and 0x11 decode as prefixes and are passed over here.
		if(CPU::MC6809::decode_page0(uint8_t(opcode)).mode == CPU::MC6809::AddressingMode::Illegal) {
			cases.push_back({"page 0", {uint8_t(opcode)}, 1});
		}
		if(CPU::MC6809::decode_page1(uint8_t(opcode)).mode == CPU::MC6809::AddressingMode::Illegal) {
			// The prefix and the byte after it are two fetches, hence 2 cycles. 0x10 and 0x11 are
			// themselves illegal as second bytes and so are among these cases.
			cases.push_back({"page 1", {0x10, uint8_t(opcode)}, 2});
		}
		if(CPU::MC6809::decode_page2(uint8_t(opcode)).mode == CPU::MC6809::AddressingMode::Illegal) {
			cases.push_back({"page 2", {0x11, uint8_t(opcode)}, 2});
		}
	}
	check_timings(cases);

	// And nothing changes but PC.
	Rig rig({0x01, 0x10, 0x10, 0x11, 0x20, 0x87});
	prepare(rig.r);
	const Registers before = rig.r;
	const auto memory = rig.bus.memory;
	// The three instructions are 0x01, then 0x10 0x10, then 0x11 0x20: 1 + 2 + 2 bytes from 0x1000
	// leave PC at 0x1005. The second 0x10 must be consumed as an illegal opcode; if it acted as a
	// new prefix, PC would end elsewhere. The closing 0x87 is not executed.
	rig.run_instructions(3);
	EXPECT_EQ(rig.r.pc, 0x1005);
	EXPECT_EQ(rig.r.d, before.d);
	EXPECT_EQ(rig.r.s, before.s);
	EXPECT_EQ(rig.r.cc(), before.cc());
	EXPECT_TRUE(rig.bus.memory == memory);
	// Comparing memory cannot reveal a write that stores the value already there, so the trace is
	// searched for write cycles as well.
	for(const auto &record : rig.bus.trace)
		EXPECT_NE(record.operation, BusOperation::Write);
}

// The datasheet's indexed-addressing table: the cycles each post-byte adds to its instruction's
// base count. 0x8F-style [n16] without bit 4 and the undefined forms 7, A and E are not on it:
// those cost as their bytes and ,R do.
int datasheet_indexed_extra(uint8_t postbyte) {
	// With bit 7 clear the post-byte carries a 5-bit offset and has no indirect form, so bit 4
	// belongs to the offset and must not be tested as the indirect flag.
	if(!(postbyte & 0x80)) return 1;
	const bool indirect = postbyte & 0x10;
	switch(postbyte & 0xf) {
	case 0x0:
		return 2; // ,R+ (no indirect form)
	// Indirection adds three cycles in this table: two reads for the pointer and one internal
	// cycle. For ,R++ that makes 3 + 3 = 6.
	case 0x1:
		return indirect ? 6 : 3;
	case 0x2:
		return 2; // ,-R (no indirect form)
	case 0x3:
		return indirect ? 6 : 3;
	case 0x4:
		return indirect ? 3 : 0;
	case 0x5:
	case 0x6:
		return indirect ? 4 : 1;
	case 0x8:
		return indirect ? 4 : 1;
	// A 16-bit offset costs 4: one for the second offset byte and three internal cycles. The first
	// offset byte is free, since its fetch replaces the dummy read that ,R makes after the
	// post-byte.
	case 0x9:
		return indirect ? 7 : 4;
	case 0xb:
		return indirect ? 7 : 4;
	case 0xc:
		return indirect ? 4 : 1;
	case 0xd:
		return indirect ? 8 : 5;
	case 0xf:
		return indirect ? 5 : 2;
	default:
		return indirect ? 3 : 0;
	}
}

// Thirteen instructions with 256 post-bytes each give 3328 cases, covering byte and word reads and
// writes, read-modify-write, jumps, address loads, subroutine calls and both prefixed pages.
TEST(MC6809Timing, EveryIndexedPostByteWithEveryAccessType) {
	const struct {
		const char *name;
		std::vector<uint8_t> opcode;
		// The cost with plain ,R, including any prefix: LDA ,X takes 4.
		int base;
	} instructions[] = {
	    {"LDA", {0xa6}, 4},        {"STA", {0xa7}, 4},  {"LDD", {0xec}, 5}, {"STD", {0xed}, 5},
	    {"ADDD", {0xe3}, 6},       {"CMPX", {0xac}, 6}, {"NEG", {0x60}, 6}, {"TST", {0x6d}, 6},
	    {"JMP", {0x6e}, 3},        {"LEAX", {0x30}, 4}, {"JSR", {0xad}, 7}, {"LDY", {0x10, 0xae}, 6},
	    {"CMPU", {0x11, 0xa3}, 7},
	};
	std::vector<Timing> cases;
	for(const auto &instruction : instructions) {
		for(int postbyte = 0; postbyte < 256; ++postbyte) {
			std::vector<uint8_t> program = instruction.opcode;
			// Two bytes follow the post-byte whether or not its form has an offset. Forms with a
			// shorter offset or none leave the rest behind, which is harmless because the run
			// stops after one instruction. LDA with post-byte 0x99, an indirect 16-bit offset,
			// should take 4 + 7 = 11.
			program.insert(program.end(), {uint8_t(postbyte), 0x12, 0x34});
			cases.push_back({instruction.name, program, instruction.base + datasheet_indexed_extra(uint8_t(postbyte))});
		}
	}
	check_timings(cases);
}

// A bus sequence in shorthand: O opcode, R read, V vector, W write, D dummy read, each with its
// hex address; I idle.
std::string shorthand(const std::vector<CycleRecord> &trace) {
	// The enum's value indexes this string, so reordering BusOperation without reordering the
	// letters would mislabel the cycles.
	constexpr char letters[] = "ORVWDI???"; // In the order of BusOperation.
	std::string text;
	for(const auto &record : trace) {
		// The separator goes in front of all but the first cycle, so the text has no trailing
		// space to upset the exact comparison with the expected strings.
		if(!text.empty()) text += ' ';
		text += letters[int(record.operation)];
		if(!CPU::MC6809::has_address(record.operation)) continue;
		char address[8];
		snprintf(address, sizeof(address), "%04x", record.address);
		text += address;
	}
	return text;
}

// PC-relative targets count from the byte after the instruction: BSR at 0x1000 with offset 0x10
// gives 0x1002 + 0x10 = 0x1012. Pushes decrement the stack pointer first and store the low byte
// first, so a return address goes to 0x7fff and then 0x7ffe. SWI stacks 12 bytes, down to 0x7ff4.
// The final R0000 of the indirect loads requires the pointer bytes in memory to be zero.
TEST(MC6809BusCycles, InstructionsRunTheDatasheetsCycleByCycleSequences) {
	const struct {
		const char *name;
		std::vector<uint8_t> program;
		const char *sequence;
	} cases[] = {
	    {"LDA #", {0x86, 0x12}, "O1000 R1001"},
	    {"NOP", {0x12}, "O1000 D1001"},
	    {"MUL", {0x3d}, "O1000 D1001 I I I I I I I I I"},
	    {"LDX #", {0x8e, 0x12, 0x34}, "O1000 R1001 R1002"},
	    {"CMPY #", {0x10, 0x8c, 0x12, 0x34}, "O1000 R1001 R1002 R1003 I"},
	    {"LDA <", {0x96, 0x10}, "O1000 R1001 I R4010"},
	    {"NEG <", {0x00, 0x10}, "O1000 R1001 I R4010 I W4010"},
	    {"TST <", {0x0d, 0x10}, "O1000 R1001 I R4010 I I"},
	    {"STD >", {0xfd, 0x50, 0x00}, "O1000 R1001 R1002 I W5000 W5001"},
	    {"ADDD >", {0xf3, 0x50, 0x00}, "O1000 R1001 R1002 I R5000 R5001 I"},
	    {"JMP >", {0x7e, 0x50, 0x00}, "O1000 R1001 R1002 I"},
	    {"JSR >", {0xbd, 0x50, 0x00}, "O1000 R1001 R1002 I D5000 I W7fff W7ffe"},
	    {"BSR", {0x8d, 0x10}, "O1000 R1001 I D1012 I W7fff W7ffe"},
	    {"LBSR", {0x17, 0x01, 0x00}, "O1000 R1001 R1002 I I D1103 I W7fff W7ffe"},
	    {"BNE taken", {0x26, 0x10}, "O1000 R1001 I"},
	    {"LBNE taken", {0x10, 0x26, 0x01, 0x00}, "O1000 R1001 R1002 R1003 I I"},
	    {"LDA ,X", {0xa6, 0x84}, "O1000 R1001 D1002 R2000"},
	    {"LDA ,X+", {0xa6, 0x80}, "O1000 R1001 D1002 I I R2000"},
	    {"LDA ,--Y", {0xa6, 0xa3}, "O1000 R1001 D1002 I I I R2ffe"},
	    {"LDA 5,U", {0xa6, 0x45}, "O1000 R1001 D1002 I R6005"},
	    {"LDA -2,S", {0xa6, 0xe8, 0xfe}, "O1000 R1001 R1002 I R7ffe"},
	    {"LDA n16,X", {0xa6, 0x89, 0x01, 0x00}, "O1000 R1001 R1002 R1003 I I I R2100"},
	    {"LDA n16,PCR", {0xa6, 0x8d, 0x01, 0x00}, "O1000 R1001 R1002 R1003 I I I I R1104"},
	    {"LDA D,X", {0xa6, 0x8b}, "O1000 R1001 D1002 I I I I R2102"},
	    {"LDA [,X]", {0xa6, 0x94}, "O1000 R1001 D1002 R2000 R2001 I R0000"},
	    {"LDA [n16]", {0xa6, 0x9f, 0x50, 0x00}, "O1000 R1001 R1002 R1003 I R5000 R5001 I R0000"},
	    {"STA ,X", {0xa7, 0x84}, "O1000 R1001 D1002 W2000"},
	    {"INC ,X", {0x6c, 0x84}, "O1000 R1001 D1002 R2000 I W2000"},
	    {"LEAX 1,X", {0x30, 0x01}, "O1000 R1001 D1002 I I"},
	    {"JSR ,X", {0xad, 0x84}, "O1000 R1001 D1002 D2000 I W7fff W7ffe"},
	    {"PSHS A,B", {0x34, 0x06}, "O1000 R1001 I I D8000 W7fff W7ffe"},
	    {"PSHU PC,S", {0x36, 0xc0}, "O1000 R1001 I I D6000 W5fff W5ffe W5ffd W5ffc"},
	    {"PULS A,B", {0x35, 0x06}, "O1000 R1001 I I R8000 R8001 I"},
	    {"RTS", {0x39}, "O1000 D1001 R8000 R8001 I"},
	    {"RTI, E clear", {0x3b}, "O1000 D1001 R8000 R8001 R8002 I"},
	    {"SWI",
	     {0x3f},
	     "O1000 D1001 I W7fff W7ffe W7ffd W7ffc W7ffb W7ffa W7ff9 W7ff8 W7ff7 W7ff6 W7ff5 W7ff4 I Vfffa Vfffb I"},
	    {"SWI3",
	     {0x11, 0x3f},
	     "O1000 R1001 D1002 I W7fff W7ffe W7ffd W7ffc W7ffb W7ffa W7ff9 W7ff8 W7ff7 W7ff6 W7ff5 W7ff4 I Vfff2 Vfff3 I"},
	};

	for(const auto &test : cases) {
		Rig rig(test.program);
		prepare(rig.r);
		rig.r.set_cc(0);               // Z clear: BNE and LBNE are taken.
		rig.bus.memory[0x8000] = 0x00; // CC pulled by RTI: E clear.
		rig.cpu.step_to_boundary();
		// One string comparison covers the kind, address and order of the cycles as well as their
		// number.
		EXPECT_EQ(shorthand(rig.bus.trace), test.sequence) << test.name;
	}
}

TEST(MC6809BusCycles, InternalCyclesShowAddressFFFFAndWaitStatesAreCharged) {
	Rig rig({0x3d}); // MUL: nine internal cycles.
	rig.cpu.step_to_boundary();
	for(const auto &record : rig.bus.trace) {
		if(record.operation == BusOperation::Idle) {
			EXPECT_EQ(record.address, 0xffff);
		}
	}

	// A slow bus: every write takes an extra cycle, every read of 0x5000 two.
	Rig slow({0xfd, 0x50, 0x00, 0xb6, 0x50, 0x00}); // STD >0x5000; LDA >0x5000
	// The observer returns how many extra cycles an access costs. Fetching the operand bytes 0x50
	// and 0x00 is not slowed, because those reads are at the program's own addresses and not at
	// 0x5000.
	slow.bus.observer = [](BusOperation operation, uint16_t address) {
		if(operation == BusOperation::Write) return 1;
		if(operation == BusOperation::Read && address == 0x5000) return 2;
		return 0;
	};
	// STD writes two bytes, each with one wait cycle. The LDA after it reads 0x5000 once and waits
	// two.
	EXPECT_EQ(slow.cpu.step_to_boundary(), 6 + 2);
	EXPECT_EQ(slow.cpu.step_to_boundary(), 5 + 2);
	// The last record is the slow read of 0x5000. It carries the time at which its cycle began, so
	// the clock ends 3 later: the cycle itself and two waits.
	EXPECT_EQ(slow.bus.time, slow.bus.trace.back().time + 3);
}

} // namespace
