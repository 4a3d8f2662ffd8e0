// The three opcode pages against the datasheet's opcode map, and the indexed post-byte forms.

#include "processors/6809/Decoder.hpp"
#include "processors/6809/Indexed.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

using namespace CPU::MC6809;

// Mode letters of the map below.
char letter_of(AddressingMode mode) {
	// There is no default case, so a compiler can warn when a new mode is left out. Such a mode
	// would get '!', which appears in none of the maps and therefore fails the comparison.
	switch(mode) {
	case AddressingMode::Illegal:
		return '?';
	case AddressingMode::Inherent:
		return 'h';
	case AddressingMode::Immediate8:
		return 'i';
	case AddressingMode::Immediate16:
		return 'I';
	case AddressingMode::Relative8:
		return 'r';
	case AddressingMode::Relative16:
		return 'R';
	case AddressingMode::Prefix:
		return 'p';
	case AddressingMode::Direct:
		return 'd';
	case AddressingMode::Extended:
		return 'e';
	case AddressingMode::Indexed:
		return 'x';
	case AddressingMode::Special:
		return 's';
	}
	return '!';
}

// Renders a decoded instruction in the notation of the maps, such as LDA.i. The dash requires
// operation and mode to be illegal together. An illegal operation with some other mode gives BAD,
// and a legal operation with an illegal mode ends in '?'; neither occurs in the maps, so a
// half-filled decoder entry cannot pass.
std::string token_of(Instruction instruction) {
	if(instruction.operation == Operation::Illegal) {
		return instruction.mode == AddressingMode::Illegal ? "-" : "BAD";
	}
	return std::string(mnemonic(instruction.operation)) + '.' + letter_of(instruction.mode);
}

// The datasheet's page-0 map, row by row: mnemonic, then h inherent, i/I 8/16-bit immediate,
// r/R 8/16-bit relative, p prefix, d direct, e extended, x indexed, s own bus sequence; - illegal.
constexpr const char *page0_map[16] = {
    "NEG.d - - COM.d LSR.d - ROR.d ASR.d ASL.d ROL.d DEC.d - INC.d TST.d JMP.d CLR.d",
    "PAGE1.p PAGE2.p NOP.h SYNC.s - - LBRA.R LBSR.R - DAA.h ORCC.i - ANDCC.i SEX.h EXG.i TFR.i",
    "BRA.r BRN.r BHI.r BLS.r BCC.r BCS.r BNE.r BEQ.r BVC.r BVS.r BPL.r BMI.r BGE.r BLT.r BGT.r BLE.r",
    "LEAX.x LEAY.x LEAS.x LEAU.x PSHS.s PULS.s PSHU.s PULU.s - RTS.s ABX.h RTI.s CWAI.s MUL.h RESET.s SWI.s",
    "NEGA.h - - COMA.h LSRA.h - RORA.h ASRA.h ASLA.h ROLA.h DECA.h - INCA.h TSTA.h - CLRA.h",
    "NEGB.h - - COMB.h LSRB.h - RORB.h ASRB.h ASLB.h ROLB.h DECB.h - INCB.h TSTB.h - CLRB.h",
    "NEG.x - - COM.x LSR.x - ROR.x ASR.x ASL.x ROL.x DEC.x - INC.x TST.x JMP.x CLR.x",
    "NEG.e - - COM.e LSR.e - ROR.e ASR.e ASL.e ROL.e DEC.e - INC.e TST.e JMP.e CLR.e",
    "SUBA.i CMPA.i SBCA.i SUBD.I ANDA.i BITA.i LDA.i - EORA.i ADCA.i ORA.i ADDA.i CMPX.I BSR.r LDX.I -",
    "SUBA.d CMPA.d SBCA.d SUBD.d ANDA.d BITA.d LDA.d STA.d EORA.d ADCA.d ORA.d ADDA.d CMPX.d JSR.d LDX.d STX.d",
    "SUBA.x CMPA.x SBCA.x SUBD.x ANDA.x BITA.x LDA.x STA.x EORA.x ADCA.x ORA.x ADDA.x CMPX.x JSR.x LDX.x STX.x",
    "SUBA.e CMPA.e SBCA.e SUBD.e ANDA.e BITA.e LDA.e STA.e EORA.e ADCA.e ORA.e ADDA.e CMPX.e JSR.e LDX.e STX.e",
    "SUBB.i CMPB.i SBCB.i ADDD.I ANDB.i BITB.i LDB.i - EORB.i ADCB.i ORB.i ADDB.i LDD.I - LDU.I -",
    "SUBB.d CMPB.d SBCB.d ADDD.d ANDB.d BITB.d LDB.d STB.d EORB.d ADCB.d ORB.d ADDB.d LDD.d STD.d LDU.d STU.d",
    "SUBB.x CMPB.x SBCB.x ADDD.x ANDB.x BITB.x LDB.x STB.x EORB.x ADCB.x ORB.x ADDB.x LDD.x STD.x LDU.x STU.x",
    "SUBB.e CMPB.e SBCB.e ADDD.e ANDB.e BITB.e LDB.e STB.e EORB.e ADCB.e ORB.e ADDB.e LDD.e STD.e LDU.e STU.e",
};

// Pages 1 and 2 define only these; every other byte, the prefixes included, is illegal.
const std::map<int, std::string> page1_map = {
    {0x21, "LBRN.R"}, {0x22, "LBHI.R"}, {0x23, "LBLS.R"}, {0x24, "LBCC.R"}, {0x25, "LBCS.R"}, {0x26, "LBNE.R"},
    {0x27, "LBEQ.R"}, {0x28, "LBVC.R"}, {0x29, "LBVS.R"}, {0x2a, "LBPL.R"}, {0x2b, "LBMI.R"}, {0x2c, "LBGE.R"},
    {0x2d, "LBLT.R"}, {0x2e, "LBGT.R"}, {0x2f, "LBLE.R"}, {0x3f, "SWI2.s"}, {0x83, "CMPD.I"}, {0x8c, "CMPY.I"},
    {0x8e, "LDY.I"},  {0x93, "CMPD.d"}, {0x9c, "CMPY.d"}, {0x9e, "LDY.d"},  {0x9f, "STY.d"},  {0xa3, "CMPD.x"},
    {0xac, "CMPY.x"}, {0xae, "LDY.x"},  {0xaf, "STY.x"},  {0xb3, "CMPD.e"}, {0xbc, "CMPY.e"}, {0xbe, "LDY.e"},
    {0xbf, "STY.e"},  {0xce, "LDS.I"},  {0xde, "LDS.d"},  {0xdf, "STS.d"},  {0xee, "LDS.x"},  {0xef, "STS.x"},
    {0xfe, "LDS.e"},  {0xff, "STS.e"},
};
// The second byte keeps its addressing mode across the pages while the operation changes: 0x83 is
// SUBD.I on page 0, CMPD.I on page 1 and CMPU.I here.
const std::map<int, std::string> page2_map = {
    {0x3f, "SWI3.s"}, {0x83, "CMPU.I"}, {0x8c, "CMPS.I"}, {0x93, "CMPU.d"}, {0x9c, "CMPS.d"},
    {0xa3, "CMPU.x"}, {0xac, "CMPS.x"}, {0xb3, "CMPU.e"}, {0xbc, "CMPS.e"},
};

// Checks the decode functions against the maps and the lookup tables against the decode functions,
// so a table that disagrees with its function fails even where the function is right.
TEST(MC6809Decoder, EveryOpcodeOfEveryPageMatchesTheOpcodeMap) {
	for(int row = 0; row < 16; ++row) {
		// Splitting on whitespace relies on 16 tokens a row, the dashes included. A missing token
		// shifts those after it and leaves the last expected string empty, which matches no
		// opcode.
		std::istringstream tokens(page0_map[row]);
		for(int column = 0; column < 16; ++column) {
			std::string expected;
			tokens >> expected;
			// The row is the high nibble and the column the low one: row 8, column 13 is 0x8d,
			// BSR.r.
			const auto opcode = uint8_t(row * 16 + column);
			EXPECT_EQ(token_of(decode_page0(opcode)), expected) << "page 0 opcode " << std::hex << int(opcode);
			EXPECT_EQ(page0_table[opcode], decode_page0(opcode));
		}
	}

	// Pages 1 and 2 share this check. The auto parameters let it take each page's decode function
	// and table whatever their exact types are.
	const auto check_page = [](const std::map<int, std::string> &map, auto decode, const auto &table, int page) {
		for(int opcode = 0; opcode < 256; ++opcode) {
			const auto entry = map.find(opcode);
			// A byte absent from the map has to decode as illegal, so all 256 values are tested
			// and not just the listed ones.
			const std::string expected = entry == map.end() ? "-" : entry->second;
			EXPECT_EQ(token_of(decode(uint8_t(opcode))), expected)
			    << "page " << page << " opcode " << std::hex << opcode;
			EXPECT_EQ(table[size_t(opcode)], decode(uint8_t(opcode)));
		}
	};
	check_page(page1_map, decode_page1, page1_table, 1);
	check_page(page2_map, decode_page2, page2_table, 2);
}

TEST(MC6809Decoder, AccessTypesFollowWhatTheInstructionDoesWithItsOperand) {
	// NEGA is marked Modify although it works on an accumulator, while TSTA and TSTB are NoAccess.
	// The access type alone therefore does not tell whether memory is touched; the addressing mode
	// is needed as well.
	const struct {
		uint8_t page, opcode;
		AccessType access;
	} cases[] = {
	    {0, 0x96, AccessType::Read},       // LDA direct
	    {0, 0x0d, AccessType::Read},       // TST direct reads only
	    {0, 0xdc, AccessType::ReadWord},   // LDD direct
	    {0, 0xb3, AccessType::ReadWord},   // SUBD extended
	    {0, 0x97, AccessType::Write},      // STA direct
	    {0, 0xfd, AccessType::WriteWord},  // STD extended
	    {1, 0xef, AccessType::WriteWord},  // STS indexed
	    {0, 0x60, AccessType::Modify},     // NEG indexed
	    {0, 0x7f, AccessType::Modify},     // CLR extended: the real part reads before it writes
	    {0, 0x0e, AccessType::NoAccess},   // JMP direct
	    {0, 0x32, AccessType::NoAccess},   // LEAS
	    {0, 0xad, AccessType::Subroutine}, // JSR indexed
	    {0, 0x4d, AccessType::NoAccess},   // TSTA
	    {0, 0x5d, AccessType::NoAccess},   // TSTB
	    {0, 0x40, AccessType::Modify},     // NEGA
	    {2, 0xbc, AccessType::ReadWord},   // CMPS extended
	};
	for(const auto &test : cases) {
		// A page other than 0 or 1 is taken as page 2.
		const Instruction instruction = test.page == 0   ? decode_page0(test.opcode)
		                                : test.page == 1 ? decode_page1(test.opcode)
		                                                 : decode_page2(test.opcode);
		EXPECT_EQ(instruction.access, test.access)
		    << "page " << int(test.page) << " opcode " << std::hex << int(test.opcode);
	}
	// An undefined opcode must equal a default-constructed Instruction in full, so the default
	// state stands for illegal and has no access.
	EXPECT_EQ(decode_page0(0x01), Instruction{});
	EXPECT_EQ(Instruction{}.access, AccessType::NoAccess);
}

// X = 0x1000, Y = 0x2000, U = 0x3000, S = 0x4000, A = 0xF0 (-16), B = 0x05, PC = 0x8000.
Registers indexed_registers() {
	// The four index registers differ in their top digit, so an address built from the wrong one
	// is easy to spot. A is negative and B positive as signed bytes, which shows whether
	// accumulator offsets are sign-extended: A,U must give 0x3000 - 16 = 0x2ff0.
	Registers r;
	r.x = 0x1000;
	r.y = 0x2000;
	r.u = 0x3000;
	r.s = 0x4000;
	r.d = 0xf005;
	r.pc = 0x8000;
	return r;
}

TEST(MC6809Indexed, EveryPostByteFormGivesItsAddressCostAndSideEffect) {
	const struct {
		const char *form;
		uint8_t postbyte;
		// The offset as fetched, before sign extension: 0x80 with an 8-bit form means -128, so X =
		// 0x1000 gives 0x0f80. It is 0 for 5-bit forms, whose offset lies in the post-byte.
		// PC-relative forms add it to PC as it stands, so a caller must have moved PC past the
		// offset bytes first.
		uint16_t offset;
		uint16_t address;
		// These extra cycles are the internal ones before any indirection and leave out bus
		// accesses. A 16-bit offset shows 3 here, where the timing test's table has 4 with the
		// second offset byte, and [,X] shows 0, where that table has 3 for following the pointer.
		int offset_bytes, extra_cycles;
		// Bit 4 alone does not decide this: 0x90 and 0xd2 have it set but count as plain ,X+ and
		// ,-U.
		bool indirect;
		// For forms that use no index register, such as 127,PCR or [n16], this is the register
		// that bits 6 and 5 would select, which must stay unchanged.
		uint16_t base_after; // The value of the post-byte's register afterwards.
	} cases[] = {
	    // 5-bit offsets: bits 4..0 signed; 0x10 is -16.
	    {"0,X", 0x00, 0, 0x1000, 0, 1, false, 0x1000},
	    {"15,Y", 0x2f, 0, 0x200f, 0, 1, false, 0x2000},
	    {"-16,U", 0x50, 0, 0x2ff0, 0, 1, false, 0x3000},
	    {"-1,S", 0x7f, 0, 0x3fff, 0, 1, false, 0x4000},

	    {",X+", 0x80, 0, 0x1000, 0, 2, false, 0x1001},
	    {",Y++", 0xa1, 0, 0x2000, 0, 3, false, 0x2002},
	    {",-U", 0xc2, 0, 0x2fff, 0, 2, false, 0x2fff},
	    {",--S", 0xe3, 0, 0x3ffe, 0, 3, false, 0x3ffe},
	    {",X", 0x84, 0, 0x1000, 0, 0, false, 0x1000},
	    {"B,Y", 0xa5, 0, 0x2005, 0, 1, false, 0x2000},
	    {"A,U", 0xc6, 0, 0x2ff0, 0, 1, false, 0x3000},
	    {"undefined 7", 0xe7, 0, 0x4000, 0, 0, false, 0x4000},
	    {"-128,X", 0x88, 0x80, 0x0f80, 1, 1, false, 0x1000},
	    {"0x1234,Y", 0xa9, 0x1234, 0x3234, 2, 3, false, 0x2000},
	    {"undefined A", 0xca, 0, 0x3000, 0, 0, false, 0x3000},
	    {"D,S", 0xeb, 0, 0x3005, 0, 4, false, 0x4000}, // 0x4000 + 0xF005 wraps.
	    {"127,PCR", 0x8c, 0x7f, 0x807f, 1, 1, false, 0x1000},
	    {"-2,PCR", 0xcc, 0xfe, 0x7ffe, 1, 1, false, 0x3000},
	    {"0x9000,PCR", 0x8d, 0x9000, 0x1000, 2, 4, false, 0x1000},
	    {"undefined E", 0xae, 0, 0x2000, 0, 0, false, 0x2000},
	    {"n16 without indirection", 0x8f, 0xabcd, 0xabcd, 2, 1, false, 0x1000},

	    // Indirect forms: bit 4 set; ,R+ and ,-R have none.
	    {"[,X+] is ,X+", 0x90, 0, 0x1000, 0, 2, false, 0x1001},
	    {"[,Y++]", 0xb1, 0, 0x2000, 0, 3, true, 0x2002},
	    {"[,-U] is ,-U", 0xd2, 0, 0x2fff, 0, 2, false, 0x2fff},
	    {"[,--S]", 0xf3, 0, 0x3ffe, 0, 3, true, 0x3ffe},
	    {"[,X]", 0x94, 0, 0x1000, 0, 0, true, 0x1000},
	    {"[D,X]", 0x9b, 0, 0x0005, 0, 4, true, 0x1000},
	    {"[n16,PCR]", 0x9d, 0x0010, 0x8010, 2, 4, true, 0x1000},
	    {"[n16]", 0x9f, 0x5678, 0x5678, 2, 1, true, 0x1000},
	};

	for(const auto &test : cases) {
		SCOPED_TRACE(test.form);
		// Computing the address can step a register, so each case starts from a new set.
		Registers r = indexed_registers();
		const IndexedOperand operand{test.postbyte, test.offset};
		EXPECT_EQ(indexed_offset_bytes(test.postbyte), test.offset_bytes);
		EXPECT_EQ(indexed_extra_cycles(operand), test.extra_cycles);
		EXPECT_EQ(indexed_is_indirect(test.postbyte), test.indirect);
		// This call also applies the increment or decrement, so it has to run before the registers
		// are read back. ,X+ returns the old 0x1000 and leaves 0x1001, while ,-U returns the new
		// 0x2fff. For an indirect form the result is where the pointer is stored, not where it
		// points.
		EXPECT_EQ(indexed_effective_address(operand, r), test.address);

		// Bits 6 and 5 of the post-byte number the registers in this order: 0xa1 shifted right by
		// 5 is 5, and masked with 3 it is 1, which is Y.
		const uint16_t registers_after[4] = {r.x, r.y, r.u, r.s};
		EXPECT_EQ(registers_after[(test.postbyte >> 5) & 3], test.base_after);
		// PC and D can supply the base or the offset but must come through unchanged.
		EXPECT_EQ(r.pc, 0x8000);
		EXPECT_EQ(r.d, 0xf005);
	}
}

} // namespace
