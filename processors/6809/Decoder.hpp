#pragma once

// The 6809's three opcode pages, each opcode decoded to (operation, addressing mode, access type).
//
// Page 0 is the unprefixed map, page 1 follows a 0x10 prefix, page 2 a 0x11 prefix. The documented
// instruction set is decoded, plus 0x3E, which on real parts stacks the entire state and vectors
// through the reset vector; every other undocumented opcode decodes as Illegal and does nothing.

#include <array>
#include <cstddef>
#include <cstdint>

namespace CPU::MC6809 {

enum class AddressingMode : uint8_t {
	Illegal = 0,     // No operand; the instruction does nothing.
	Inherent = 1,    // No operand bytes.
	Immediate8 = 2,  // One byte: also the post-byte of EXG and TFR and the mask of ANDCC and ORCC.
	Immediate16 = 3, // Two bytes, high first.
	Relative8 = 4,   // One signed offset byte.
	Relative16 = 5,  // Two offset bytes, high first.
	Prefix = 6,      // The next opcode byte, decoded from page 1 or page 2.
	Direct = 7,      // One byte: the address's low byte; DP supplies its high byte.
	Extended = 8,    // Two bytes: the address, high first.
	Indexed = 9,     // A post-byte and 0, 1 or 2 offset bytes.
	Special = 10,    // The instruction runs its own bus sequence.
};

// What a Direct, Extended or Indexed instruction does at its effective address.
enum class AccessType : uint8_t {
	Read = 0,       // Read one byte, then execute.
	ReadWord = 1,   // Read two bytes, high at the address, then execute.
	Write = 2,      // Execute, then write one byte.
	WriteWord = 3,  // Execute, then write two bytes, high first.
	Modify = 4,     // Read one byte, execute, write it back.
	NoAccess = 5,   // Execute with the effective address itself as the operand (JMP, LEA).
	Subroutine = 6, // Push the return address and jump to the effective address (JSR).
};

// Grouped as the datasheet groups them, which a list one per line would hide.
// clang-format off
enum class Operation : uint8_t {
	Illegal,

	SUBB, CMPB, SBCB, ADDD, ANDB, BITB, LDB, STB, EORB, ADCB, ORB, ADDB, LDD, STD, LDU, STU,
	SUBA, CMPA, SBCA, SUBD, ANDA, BITA, LDA, STA, EORA, ADCA, ORA, ADDA, CMPX, JSR, LDX, STX, BSR,

	NEG, COM, LSR, ROR, ASR, ASL, ROL, DEC, INC, TST, JMP, CLR,
	NEGA, COMA, LSRA, RORA, ASRA, ASLA, ROLA, DECA, INCA, TSTA, CLRA,
	NEGB, COMB, LSRB, RORB, ASRB, ASLB, ROLB, DECB, INCB, TSTB, CLRB,

	LEAX, LEAY, LEAS, LEAU, PSHS, PULS, PSHU, PULU, RTS, ABX, RTI, CWAI, MUL, RESET, SWI,

	BRA, BRN, BHI, BLS, BCC, BCS, BNE, BEQ, BVC, BVS, BPL, BMI, BGE, BLT, BGT, BLE,

	Page1, Page2, NOP, SYNC, LBRA, LBSR, DAA, ORCC, ANDCC, SEX, EXG, TFR,

	LBRN, LBHI, LBLS, LBCC, LBCS, LBNE, LBEQ, LBVC, LBVS, LBPL, LBMI, LBGE, LBLT, LBGT, LBLE,

	SWI2, CMPD, CMPY, LDY, STY, LDS, STS, SWI3, CMPU, CMPS,
};
// clang-format on
static_assert(int(Operation::LEAX) == 68 && int(Operation::BRA) == 83 && int(Operation::Page1) == 99 &&
                  int(Operation::LBRN) == 111 && int(Operation::CMPS) == 135,
              "operation values are fixed: saved states and tables elsewhere may hold them as numbers");

struct Instruction {
	Operation operation = Operation::Illegal;
	AddressingMode mode = AddressingMode::Illegal;
	AccessType access = AccessType::NoAccess;

	constexpr bool operator==(const Instruction &) const = default;
};

// The 6809 mnemonic of an operation ("???" for Illegal, "PAGE1"/"PAGE2" for the prefixes).
const char *mnemonic(Operation operation);

namespace Decoding {

// The access type follows from the operation alone.
// clang-format off
constexpr AccessType access_of(Operation operation) {
	using enum Operation;
	switch(operation) {
		case Illegal: return AccessType::NoAccess;

		case STA: case STB: return AccessType::Write;
		case STD: case STX: case STY: case STU: case STS: return AccessType::WriteWord;

		case SUBD: case ADDD: case CMPX: case LDX: case LDD: case LDU:
		case CMPD: case CMPY: case LDY: case LDS: case CMPU: case CMPS:
			return AccessType::ReadWord;

		case JSR: return AccessType::Subroutine;
		case JMP: case LEAX: case LEAY: case LEAS: case LEAU: case TSTA: case TSTB: return AccessType::NoAccess;

		case NEG: case COM: case LSR: case ROR: case ASR: case ASL: case ROL: case DEC: case INC: case CLR:
		case NEGA: case COMA: case LSRA: case RORA: case ASRA: case ASLA: case ROLA: case DECA: case INCA: case CLRA:
		case NEGB: case COMB: case LSRB: case RORB: case ASRB: case ASLB: case ROLB: case DECB: case INCB: case CLRB:
			return AccessType::Modify;

		default: return AccessType::Read;
	}
}
// clang-format on

constexpr Instruction make(Operation operation, AddressingMode mode) {
	if(operation == Operation::Illegal) return {};
	return {operation, mode, access_of(operation)};
}

// Rows 0x8_ to 0xF_ (and their page 1 and 2 counterparts) take their mode from the high nibble.
constexpr AddressingMode mode_of_row(uint8_t opcode) {
	switch(opcode >> 4) {
	case 0x8:
	case 0xc:
		return AddressingMode::Immediate16;
	case 0x9:
	case 0xd:
		return AddressingMode::Direct;
	case 0xa:
	case 0xe:
		return AddressingMode::Indexed;
	default:
		return AddressingMode::Extended;
	}
}

// The memory-operand column pattern shared by rows 0x0_, 0x6_ and 0x7_ (and, shifted, 0x4_ and 0x5_).
constexpr Operation memory_column(uint8_t column) {
	using enum Operation;
	constexpr Operation columns[16] = {
	    NEG, Illegal, Illegal, COM, LSR, Illegal, ROR, ASR, ASL, ROL, DEC, Illegal, INC, TST, JMP, CLR,
	};
	return columns[column];
}

} // namespace Decoding

constexpr Instruction decode_page0(uint8_t opcode) {
	using enum Operation;
	using Mode = AddressingMode;
	using Decoding::make;
	const uint8_t column = opcode & 0xf;

	switch(opcode >> 4) {
	case 0x0:
		return make(Decoding::memory_column(column), Mode::Direct);
	case 0x6:
		return make(Decoding::memory_column(column), Mode::Indexed);
	case 0x7:
		return make(Decoding::memory_column(column), Mode::Extended);

	case 0x4:
	case 0x5: {
		// NEGA..TSTA follow the order of NEG..TST; CLRA and CLRB follow them, with no JMP between.
		const Operation memory = Decoding::memory_column(column);
		if(memory == Illegal || memory == JMP) return {};
		const Operation first = (opcode & 0x10) ? NEGB : NEGA;
		const int index = memory == CLR ? int(TST) - int(NEG) + 1 : int(memory) - int(NEG);
		return make(Operation(int(first) + index), Mode::Inherent);
	}

	case 0x2:
		return make(Operation(int(BRA) + column), Mode::Relative8);

	case 0x1: {
		constexpr Instruction row[16] = {
		    make(Page1, Mode::Prefix),
		    make(Page2, Mode::Prefix),
		    make(NOP, Mode::Inherent),
		    make(SYNC, Mode::Special),
		    {},
		    {},
		    make(LBRA, Mode::Relative16),
		    make(LBSR, Mode::Relative16),
		    {},
		    make(DAA, Mode::Inherent),
		    make(ORCC, Mode::Immediate8),
		    {},
		    make(ANDCC, Mode::Immediate8),
		    make(SEX, Mode::Inherent),
		    make(EXG, Mode::Immediate8),
		    make(TFR, Mode::Immediate8),
		};
		return row[column];
	}
	case 0x3: {
		constexpr Instruction row[16] = {
		    make(LEAX, Mode::Indexed), make(LEAY, Mode::Indexed), make(LEAS, Mode::Indexed),
		    make(LEAU, Mode::Indexed), make(PSHS, Mode::Special), make(PULS, Mode::Special),
		    make(PSHU, Mode::Special), make(PULU, Mode::Special), {},
		    make(RTS, Mode::Special),  make(ABX, Mode::Inherent), make(RTI, Mode::Special),
		    make(CWAI, Mode::Special), make(MUL, Mode::Inherent), make(RESET, Mode::Special),
		    make(SWI, Mode::Special),
		};
		return row[column];
	}

	default:
		break;
	}

	// Rows 0x8_ to 0xF_: the A (and X) rows, then the B (and D, U) rows.
	constexpr Operation a_row[16] = {
	    SUBA, CMPA, SBCA, SUBD, ANDA, BITA, LDA, STA, EORA, ADCA, ORA, ADDA, CMPX, JSR, LDX, STX,
	};
	constexpr Operation b_row[16] = {
	    SUBB, CMPB, SBCB, ADDD, ANDB, BITB, LDB, STB, EORB, ADCB, ORB, ADDB, LDD, STD, LDU, STU,
	};
	const bool is_b = opcode >= 0xc0;
	const Operation operation = is_b ? b_row[column] : a_row[column];
	if((opcode & 0x30) == 0) {
		// Immediate rows: nothing is stored to, or jumped into, an immediate; 0x8D is BSR.
		if(opcode == 0x8d) return make(BSR, Mode::Relative8);
		switch(operation) {
		case STA:
		case STB:
		case STD:
		case STX:
		case STU:
		case JSR:
			return {};
		default:
			break;
		}
		const bool is_word = column == 0x3 || column == 0xc || column == 0xe;
		return make(operation, is_word ? Mode::Immediate16 : Mode::Immediate8);
	}
	return make(operation, Decoding::mode_of_row(opcode));
}

constexpr Instruction decode_page1(uint8_t opcode) {
	using enum Operation;
	if(opcode >= 0x21 && opcode <= 0x2f)
		return Decoding::make(Operation(int(LBRN) + opcode - 0x21), AddressingMode::Relative16);
	if(opcode == 0x3f) return Decoding::make(SWI2, AddressingMode::Special);
	if(opcode < 0x80) return {};

	const bool is_immediate = (opcode & 0x30) == 0;
	Operation operation = Illegal;
	switch(opcode & 0x4f) {
	case 0x03:
		operation = CMPD;
		break;
	case 0x0c:
		operation = CMPY;
		break;
	case 0x0e:
		operation = LDY;
		break;
	case 0x0f:
		operation = is_immediate ? Illegal : STY;
		break;
	case 0x4e:
		operation = LDS;
		break;
	case 0x4f:
		operation = is_immediate ? Illegal : STS;
		break;
	default:
		break;
	}
	return Decoding::make(operation, Decoding::mode_of_row(opcode));
}

constexpr Instruction decode_page2(uint8_t opcode) {
	using enum Operation;
	if(opcode == 0x3f) return Decoding::make(SWI3, AddressingMode::Special);
	if(opcode < 0x80) return {};

	Operation operation = Illegal;
	switch(opcode & 0x4f) {
	case 0x03:
		operation = CMPU;
		break;
	case 0x0c:
		operation = CMPS;
		break;
	default:
		break;
	}
	return Decoding::make(operation, Decoding::mode_of_row(opcode));
}

// The three pages as lookup tables, built at compile time for the run loop.
using DecodeTable = std::array<Instruction, 256>;
template <Instruction (*decode)(uint8_t)> constexpr DecodeTable build_table() {
	DecodeTable table{};
	for(int opcode = 0; opcode < 256; ++opcode)
		table[std::size_t(opcode)] = decode(uint8_t(opcode));
	return table;
}
inline constexpr DecodeTable page0_table = build_table<decode_page0>();
inline constexpr DecodeTable page1_table = build_table<decode_page1>();
inline constexpr DecodeTable page2_table = build_table<decode_page2>();

} // namespace CPU::MC6809
