#pragma once

// The decoded form of a 68000 instruction: one 32-bit descriptor naming the operation, up to two
// operands (each an addressing mode and a register), the operand size, a condition code and the
// privilege requirement.
//
//	bits 0..7    operation
//	bits 8..15   operand 0 (the source): mode × 8 + register
//	bits 16..23  operand 1 (the destination): mode × 8 + register
//	bits 24..25  size
//	bits 26..29  condition (Bcc, DBcc, Scc)
//	bit 31       privileged
//
// An operand byte below 8 is a data register, and for both register-direct modes its low four bits
// index the register file D0..D7, A0..A7 directly.

#include <cstdint>

namespace InstructionSet::MC68000 {

enum class AddressingMode : uint8_t {
	DataRegisterDirect = 0,                               // Dn
	AddressRegisterDirect = 1,                            // An
	AddressRegisterIndirect = 2,                          // (An)
	AddressRegisterIndirectWithPostincrement = 3,         // (An)+
	AddressRegisterIndirectWithPredecrement = 4,          // -(An)
	AddressRegisterIndirectWithDisplacement = 5,          // (d16,An)
	AddressRegisterIndirectWithIndex8bitDisplacement = 6, // (d8,An,Xn)
	AbsoluteShort = 8,                                    // (xxx).W
	AbsoluteLong = 9,                                     // (xxx).L
	ProgramCounterIndirectWithDisplacement = 10,          // (d16,PC)
	ProgramCounterIndirectWithIndex8bitDisplacement = 11, // (d8,PC,Xn)
	ImmediateData = 12,                                   // #imm, and the word operand of Bcc.W, DBcc, LINK, STOP
	None = 13,                                            // no operand
	Quick = 14,                                           // data held in the opcode
	RegisterList = 15,                                    // the MOVEM mask word
};

enum class DataSize : uint8_t {
	Byte = 0,
	Word = 1,
	LongWord = 2,
};

// Sized families carry the size in the name: b byte, w word, l long word, m the one-bit memory
// form of a shift or rotate.
// clang-format off
enum class Operation : uint8_t {
	Undefined,
	NOP,
	ABCD, SBCD, NBCD,
	ADDb, ADDw, ADDl, ADDAw, ADDAl, ADDXb, ADDXw, ADDXl,
	SUBb, SUBw, SUBl, SUBAw, SUBAl, SUBXb, SUBXw, SUBXl,
	MOVEb, MOVEw, MOVEl, MOVEAw, MOVEAl,
	LEA, PEA,
	MOVEtoSR, MOVEfromSR, MOVEtoCCR, MOVEtoUSP, MOVEfromUSP,
	ORItoSR, ORItoCCR, ANDItoSR, ANDItoCCR, EORItoSR, EORItoCCR,
	BTST, BCLR, BCHG, BSET,
	CMPb, CMPw, CMPl, CMPAw, CMPAl,
	TSTb, TSTw, TSTl,
	JMP, JSR, RTS,
	DBcc, Scc, Bccb, Bccw, BSRb, BSRw,
	CLRb, CLRw, CLRl,
	NEGXb, NEGXw, NEGXl,
	NEGb, NEGw, NEGl,
	ASLb, ASLw, ASLl, ASLm,
	ASRb, ASRw, ASRl, ASRm,
	LSLb, LSLw, LSLl, LSLm,
	LSRb, LSRw, LSRl, LSRm,
	ROLb, ROLw, ROLl, ROLm,
	RORb, RORw, RORl, RORm,
	ROXLb, ROXLw, ROXLl, ROXLm,
	ROXRb, ROXRw, ROXRl, ROXRm,
	MOVEMtoRl, MOVEMtoRw, MOVEMtoMl, MOVEMtoMw,
	MOVEPl, MOVEPw,
	ANDb, ANDw, ANDl,
	EORb, EORw, EORl,
	NOTb, NOTw, NOTl,
	ORb, ORw, ORl,
	MULU, MULS, DIVU, DIVS,
	RTE, RTR,
	TRAP, TRAPV, CHK,
	EXG, SWAP, TAS,
	EXTbtow, EXTwtol,
	LINKw, UNLINK,
	STOP, RESET,
};
// clang-format on
static_assert(int(Operation::ADDb) == 5 && int(Operation::MOVEb) == 21 && int(Operation::BTST) == 39 &&
                  int(Operation::JMP) == 51 && int(Operation::ASLb) == 69 && int(Operation::MOVEMtoRl) == 101 &&
                  int(Operation::MULU) == 119 && int(Operation::RESET) == 136,
              "operation values are part of the descriptor format that saved descriptors and tables rely on");

// Every operation but Undefined, in order: for dispatch by switch.
// clang-format off
#define MC68000_OPERATIONS(X) \
	X(NOP) X(ABCD) X(SBCD) X(NBCD) \
	X(ADDb) X(ADDw) X(ADDl) X(ADDAw) X(ADDAl) X(ADDXb) X(ADDXw) X(ADDXl) \
	X(SUBb) X(SUBw) X(SUBl) X(SUBAw) X(SUBAl) X(SUBXb) X(SUBXw) X(SUBXl) \
	X(MOVEb) X(MOVEw) X(MOVEl) X(MOVEAw) X(MOVEAl) X(LEA) X(PEA) \
	X(MOVEtoSR) X(MOVEfromSR) X(MOVEtoCCR) X(MOVEtoUSP) X(MOVEfromUSP) \
	X(ORItoSR) X(ORItoCCR) X(ANDItoSR) X(ANDItoCCR) X(EORItoSR) X(EORItoCCR) \
	X(BTST) X(BCLR) X(BCHG) X(BSET) \
	X(CMPb) X(CMPw) X(CMPl) X(CMPAw) X(CMPAl) X(TSTb) X(TSTw) X(TSTl) \
	X(JMP) X(JSR) X(RTS) X(DBcc) X(Scc) X(Bccb) X(Bccw) X(BSRb) X(BSRw) \
	X(CLRb) X(CLRw) X(CLRl) X(NEGXb) X(NEGXw) X(NEGXl) X(NEGb) X(NEGw) X(NEGl) \
	X(ASLb) X(ASLw) X(ASLl) X(ASLm) X(ASRb) X(ASRw) X(ASRl) X(ASRm) \
	X(LSLb) X(LSLw) X(LSLl) X(LSLm) X(LSRb) X(LSRw) X(LSRl) X(LSRm) \
	X(ROLb) X(ROLw) X(ROLl) X(ROLm) X(RORb) X(RORw) X(RORl) X(RORm) \
	X(ROXLb) X(ROXLw) X(ROXLl) X(ROXLm) X(ROXRb) X(ROXRw) X(ROXRl) X(ROXRm) \
	X(MOVEMtoRl) X(MOVEMtoRw) X(MOVEMtoMl) X(MOVEMtoMw) X(MOVEPl) X(MOVEPw) \
	X(ANDb) X(ANDw) X(ANDl) X(EORb) X(EORw) X(EORl) X(NOTb) X(NOTw) X(NOTl) X(ORb) X(ORw) X(ORl) \
	X(MULU) X(MULS) X(DIVU) X(DIVS) X(RTE) X(RTR) X(TRAP) X(TRAPV) X(CHK) \
	X(EXG) X(SWAP) X(TAS) X(EXTbtow) X(EXTwtol) X(LINKw) X(UNLINK) X(STOP) X(RESET)
// clang-format on

struct Instruction {
	uint32_t descriptor = Invalid;

	// Operation Undefined, both operands None; only the operation byte is ever examined.
	static constexpr uint32_t Invalid = 0xd0d00;

	constexpr Instruction() = default;
	constexpr explicit Instruction(uint32_t value) : descriptor(value) {}
	constexpr Instruction(Operation operation, AddressingMode mode0, int reg0, AddressingMode mode1, int reg1,
	                      DataSize size, int condition = 0, bool privileged = false)
	    : descriptor(uint32_t(operation) | uint32_t((int(mode0) << 3) | reg0) << 8 |
	                 uint32_t((int(mode1) << 3) | reg1) << 16 | uint32_t(size) << 24 | uint32_t(condition) << 26 |
	                 (privileged ? 0x8000'0000u : 0)) {}

	constexpr Operation operation() const { return Operation(descriptor & 0xff); }
	constexpr uint8_t operand(int index) const { return uint8_t(descriptor >> (8 + index * 8)); }
	constexpr AddressingMode mode(int index) const { return AddressingMode(operand(index) >> 3); }
	constexpr int reg(int index) const { return operand(index) & 7; }
	constexpr DataSize size() const { return DataSize((descriptor >> 24) & 3); }
	constexpr int condition() const { return (descriptor >> 26) & 15; }
	constexpr bool requires_supervisor() const { return descriptor & 0x8000'0000; }

	constexpr bool operator==(const Instruction &) const = default;
};

// The number of words that follow the opcode.
constexpr int extension_words(Instruction instruction) {
	int words = 0;
	for(int index = 0; index < 2; ++index) {
		switch(instruction.mode(index)) {
		case AddressingMode::AddressRegisterIndirectWithDisplacement:
		case AddressingMode::AddressRegisterIndirectWithIndex8bitDisplacement:
		case AddressingMode::AbsoluteShort:
		case AddressingMode::ProgramCounterIndirectWithDisplacement:
		case AddressingMode::ProgramCounterIndirectWithIndex8bitDisplacement:
		case AddressingMode::RegisterList:
			++words;
			break;
		case AddressingMode::AbsoluteLong:
			words += 2;
			break;
		case AddressingMode::ImmediateData:
			words += instruction.size() == DataSize::LongWord ? 2 : 1;
			break;
		default:
			break;
		}
	}
	return words;
}

// Exception vectors the engine raises for an Undefined descriptor.
constexpr int LineAVector = 10;
constexpr int LineFVector = 11;
constexpr int IllegalInstructionVector = 4;
constexpr int PrivilegeViolationVector = 8;

} // namespace InstructionSet::MC68000
