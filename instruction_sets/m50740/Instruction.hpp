#pragma once

#include <cstdint>

// The instruction set of the Mitsubishi M50740, a member of the 740 family: the 6502's instructions
// less its page-one stack and with additions of the family's own (bit set, clear and test-and-branch
// on any of eight bits, LDM, TST, COM, RRF, the special-page JSR, the T flag and the clock controls).
//
// `decode` gives each opcode its operation and addressing mode; there are 230 opcodes with an
// operation and 26 that have none (`Invalid`), which the chip runs as one-byte, two-cycle NOPs.
namespace InstructionSet::M50740 {

// clang-format off
enum class Operation : int32_t {
	Invalid,
	BBC0, BBC1, BBC2, BBC3, BBC4, BBC5, BBC6, BBC7,
	BBS0, BBS1, BBS2, BBS3, BBS4, BBS5, BBS6, BBS7,
	BCC, BCS, BEQ, BMI, BNE, BPL, BVC, BVS, BRA,
	BRK, JMP, JSR, RTI, RTS,
	CLC, CLD, CLI, CLT, CLV, SEC, SED, SEI, SET,
	INX, INY, DEX, DEY,
	FST, SLW, NOP,
	PHA, PHP, PLA, PLP,
	STP,
	TAX, TAY, TSX, TXA, TXS, TYA,
	ADC, SBC, AND, ORA, EOR, BIT, CMP, CPX, CPY, LDA, LDX, LDY, TST,
	ASL, LSR,
	CLB0, CLB1, CLB2, CLB3, CLB4, CLB5, CLB6, CLB7,
	SEB0, SEB1, SEB2, SEB3, SEB4, SEB5, SEB6, SEB7,
	COM, DEC, INC, ROL, ROR, RRF,
	LDM, STA, STX, STY,
};
// clang-format on
constexpr int OperationCount = int(Operation::STY); // excluding Invalid
static_assert(int(Operation::BRA) == 25 && int(Operation::RTS) == 30 && int(Operation::ADC) == 58 &&
                  int(Operation::CLB0) == 73 && int(Operation::LDM) == 95 && OperationCount == 98,
              "the performer table is laid out by these numbers");

// Operand notation in the data sheet's opcode map follows each mode.
enum class AddressingMode : int32_t {
	Implied,             // (none)
	Accumulator,         // A
	Immediate,           // #
	Absolute,            // abs
	AbsoluteX,           // abs,X
	AbsoluteY,           // abs,Y
	ZeroPage,            // zp
	ZeroPageX,           // zp,X
	ZeroPageY,           // zp,Y
	XIndirect,           // (zp,X)
	IndirectY,           // (zp),Y
	Relative,            // rel
	AbsoluteIndirect,    // (abs)
	ZeroPageIndirect,    // (zp)
	SpecialPage,         // sp: 0x1F00 + the operand
	ImmediateZeroPage,   // #,zp: the value, then the address
	AccumulatorRelative, // A,rel
	ZeroPageRelative,    // zp,rel
};
constexpr int AddressingModeCount = int(AddressingMode::ZeroPageRelative) + 1;

// Bytes that follow the opcode.
constexpr int operand_size(AddressingMode mode) {
	switch(mode) {
	case AddressingMode::Implied:
	case AddressingMode::Accumulator:
		return 0;
	case AddressingMode::Absolute:
	case AddressingMode::AbsoluteX:
	case AddressingMode::AbsoluteY:
	case AddressingMode::AbsoluteIndirect:
	case AddressingMode::ImmediateZeroPage:
	case AddressingMode::ZeroPageRelative:
		return 2;
	default:
		return 1;
	}
}

struct Instruction {
	Operation operation = Operation::Invalid;
	AddressingMode addressing_mode = AddressingMode::Implied;
	uint8_t opcode = 0;

	constexpr bool operator==(const Instruction &) const = default;
};

// The operations after which a straight-line run of code cannot go on to the next byte.
constexpr bool ends_straight_line_run(Operation operation) {
	return operation == Operation::BRA || operation == Operation::BRK || operation == Operation::JMP ||
	       operation == Operation::RTI || operation == Operation::RTS;
}

namespace Detail {
constexpr Operation bit_operation(Operation base, int bit) { return Operation(int(base) + bit); }
} // namespace Detail

// The opcode map. The columns 3, 7, B and F hold the bit operations, numbered by the row's top three
// bits; the rest is the 6502's map with the 740 family's additions and omissions.
constexpr Instruction decode(uint8_t opcode) {
	using Op = Operation;
	using Mode = AddressingMode;
	const auto make = [opcode](Op operation, Mode mode) { return Instruction{operation, mode, opcode}; };
	const int bit = opcode >> 5;
	const bool odd_row = opcode & 0x10;

	switch(opcode & 0x0f) {
	case 0x03:
		return make(Detail::bit_operation(odd_row ? Op::BBC0 : Op::BBS0, bit), Mode::AccumulatorRelative);
	case 0x07:
		return make(Detail::bit_operation(odd_row ? Op::BBC0 : Op::BBS0, bit), Mode::ZeroPageRelative);
	case 0x0b:
		return make(Detail::bit_operation(odd_row ? Op::CLB0 : Op::SEB0, bit), Mode::Accumulator);
	case 0x0f:
		return make(Detail::bit_operation(odd_row ? Op::CLB0 : Op::SEB0, bit), Mode::ZeroPage);
	default:
		break;
	}

	// clang-format off
	switch(opcode) {
	case 0x00: return make(Op::BRK, Mode::Implied);
	case 0x01: return make(Op::ORA, Mode::XIndirect);
	case 0x02: return make(Op::JSR, Mode::ZeroPageIndirect);
	case 0x05: return make(Op::ORA, Mode::ZeroPage);
	case 0x06: return make(Op::ASL, Mode::ZeroPage);
	case 0x08: return make(Op::PHP, Mode::Implied);
	case 0x09: return make(Op::ORA, Mode::Immediate);
	case 0x0a: return make(Op::ASL, Mode::Accumulator);
	case 0x0d: return make(Op::ORA, Mode::Absolute);
	case 0x0e: return make(Op::ASL, Mode::Absolute);

	case 0x10: return make(Op::BPL, Mode::Relative);
	case 0x11: return make(Op::ORA, Mode::IndirectY);
	case 0x12: return make(Op::CLT, Mode::Implied);
	case 0x15: return make(Op::ORA, Mode::ZeroPageX);
	case 0x16: return make(Op::ASL, Mode::ZeroPageX);
	case 0x18: return make(Op::CLC, Mode::Implied);
	case 0x19: return make(Op::ORA, Mode::AbsoluteY);
	case 0x1a: return make(Op::DEC, Mode::Accumulator);
	case 0x1d: return make(Op::ORA, Mode::AbsoluteX);
	case 0x1e: return make(Op::ASL, Mode::AbsoluteX);

	case 0x20: return make(Op::JSR, Mode::Absolute);
	case 0x21: return make(Op::AND, Mode::XIndirect);
	case 0x22: return make(Op::JSR, Mode::SpecialPage);
	case 0x24: return make(Op::BIT, Mode::ZeroPage);
	case 0x25: return make(Op::AND, Mode::ZeroPage);
	case 0x26: return make(Op::ROL, Mode::ZeroPage);
	case 0x28: return make(Op::PLP, Mode::Implied);
	case 0x29: return make(Op::AND, Mode::Immediate);
	case 0x2a: return make(Op::ROL, Mode::Accumulator);
	case 0x2c: return make(Op::BIT, Mode::Absolute);
	case 0x2d: return make(Op::AND, Mode::Absolute);
	case 0x2e: return make(Op::ROL, Mode::Absolute);

	case 0x30: return make(Op::BMI, Mode::Relative);
	case 0x31: return make(Op::AND, Mode::IndirectY);
	case 0x32: return make(Op::SET, Mode::Implied);
	case 0x35: return make(Op::AND, Mode::ZeroPageX);
	case 0x36: return make(Op::ROL, Mode::ZeroPageX);
	case 0x38: return make(Op::SEC, Mode::Implied);
	case 0x39: return make(Op::AND, Mode::AbsoluteY);
	case 0x3a: return make(Op::INC, Mode::Accumulator);
	case 0x3c: return make(Op::LDM, Mode::ImmediateZeroPage);
	case 0x3d: return make(Op::AND, Mode::AbsoluteX);
	case 0x3e: return make(Op::ROL, Mode::AbsoluteX);

	case 0x40: return make(Op::RTI, Mode::Implied);
	case 0x41: return make(Op::EOR, Mode::XIndirect);
	case 0x42: return make(Op::STP, Mode::Implied);
	case 0x44: return make(Op::COM, Mode::ZeroPage);
	case 0x45: return make(Op::EOR, Mode::ZeroPage);
	case 0x46: return make(Op::LSR, Mode::ZeroPage);
	case 0x48: return make(Op::PHA, Mode::Implied);
	case 0x49: return make(Op::EOR, Mode::Immediate);
	case 0x4a: return make(Op::LSR, Mode::Accumulator);
	case 0x4c: return make(Op::JMP, Mode::Absolute);
	case 0x4d: return make(Op::EOR, Mode::Absolute);
	case 0x4e: return make(Op::LSR, Mode::Absolute);

	case 0x50: return make(Op::BVC, Mode::Relative);
	case 0x51: return make(Op::EOR, Mode::IndirectY);
	case 0x55: return make(Op::EOR, Mode::ZeroPageX);
	case 0x56: return make(Op::LSR, Mode::ZeroPageX);
	case 0x58: return make(Op::CLI, Mode::Implied);
	case 0x59: return make(Op::EOR, Mode::AbsoluteY);
	case 0x5d: return make(Op::EOR, Mode::AbsoluteX);
	case 0x5e: return make(Op::LSR, Mode::AbsoluteX);

	case 0x60: return make(Op::RTS, Mode::Implied);
	case 0x61: return make(Op::ADC, Mode::XIndirect);
	case 0x64: return make(Op::TST, Mode::ZeroPage);
	case 0x65: return make(Op::ADC, Mode::ZeroPage);
	case 0x66: return make(Op::ROR, Mode::ZeroPage);
	case 0x68: return make(Op::PLA, Mode::Implied);
	case 0x69: return make(Op::ADC, Mode::Immediate);
	case 0x6a: return make(Op::ROR, Mode::Accumulator);
	case 0x6c: return make(Op::JMP, Mode::AbsoluteIndirect);
	case 0x6d: return make(Op::ADC, Mode::Absolute);
	case 0x6e: return make(Op::ROR, Mode::Absolute);

	case 0x70: return make(Op::BVS, Mode::Relative);
	case 0x71: return make(Op::ADC, Mode::IndirectY);
	case 0x75: return make(Op::ADC, Mode::ZeroPageX);
	case 0x76: return make(Op::ROR, Mode::ZeroPageX);
	case 0x78: return make(Op::SEI, Mode::Implied);
	case 0x79: return make(Op::ADC, Mode::AbsoluteY);
	case 0x7d: return make(Op::ADC, Mode::AbsoluteX);
	case 0x7e: return make(Op::ROR, Mode::AbsoluteX);

	case 0x80: return make(Op::BRA, Mode::Relative);
	case 0x81: return make(Op::STA, Mode::XIndirect);
	case 0x82: return make(Op::RRF, Mode::ZeroPage);
	case 0x84: return make(Op::STY, Mode::ZeroPage);
	case 0x85: return make(Op::STA, Mode::ZeroPage);
	case 0x86: return make(Op::STX, Mode::ZeroPage);
	case 0x88: return make(Op::DEY, Mode::Implied);
	case 0x8a: return make(Op::TXA, Mode::Implied);
	case 0x8c: return make(Op::STY, Mode::Absolute);
	case 0x8d: return make(Op::STA, Mode::Absolute);
	case 0x8e: return make(Op::STX, Mode::Absolute);

	case 0x90: return make(Op::BCC, Mode::Relative);
	case 0x91: return make(Op::STA, Mode::IndirectY);
	case 0x94: return make(Op::STY, Mode::ZeroPageX);
	case 0x95: return make(Op::STA, Mode::ZeroPageX);
	case 0x96: return make(Op::STX, Mode::ZeroPageY);
	case 0x98: return make(Op::TYA, Mode::Implied);
	case 0x99: return make(Op::STA, Mode::AbsoluteY);
	case 0x9a: return make(Op::TXS, Mode::Implied);
	case 0x9d: return make(Op::STA, Mode::AbsoluteX);

	case 0xa0: return make(Op::LDY, Mode::Immediate);
	case 0xa1: return make(Op::LDA, Mode::XIndirect);
	case 0xa2: return make(Op::LDX, Mode::Immediate);
	case 0xa4: return make(Op::LDY, Mode::ZeroPage);
	case 0xa5: return make(Op::LDA, Mode::ZeroPage);
	case 0xa6: return make(Op::LDX, Mode::ZeroPage);
	case 0xa8: return make(Op::TAY, Mode::Implied);
	case 0xa9: return make(Op::LDA, Mode::Immediate);
	case 0xaa: return make(Op::TAX, Mode::Implied);
	case 0xac: return make(Op::LDY, Mode::Absolute);
	case 0xad: return make(Op::LDA, Mode::Absolute);
	case 0xae: return make(Op::LDX, Mode::Absolute);

	case 0xb0: return make(Op::BCS, Mode::Relative);
	case 0xb1: return make(Op::LDA, Mode::IndirectY);
	case 0xb2: return make(Op::JMP, Mode::ZeroPageIndirect);
	case 0xb4: return make(Op::LDY, Mode::ZeroPageX);
	case 0xb5: return make(Op::LDA, Mode::ZeroPageX);
	case 0xb6: return make(Op::LDX, Mode::ZeroPageY);
	case 0xb8: return make(Op::CLV, Mode::Implied);
	case 0xb9: return make(Op::LDA, Mode::AbsoluteY);
	case 0xba: return make(Op::TSX, Mode::Implied);
	case 0xbc: return make(Op::LDY, Mode::AbsoluteX);
	case 0xbd: return make(Op::LDA, Mode::AbsoluteX);
	case 0xbe: return make(Op::LDX, Mode::AbsoluteY);

	case 0xc0: return make(Op::CPY, Mode::Immediate);
	case 0xc1: return make(Op::CMP, Mode::XIndirect);
	case 0xc2: return make(Op::SLW, Mode::Implied);
	case 0xc4: return make(Op::CPY, Mode::ZeroPage);
	case 0xc5: return make(Op::CMP, Mode::ZeroPage);
	case 0xc6: return make(Op::DEC, Mode::ZeroPage);
	case 0xc8: return make(Op::INY, Mode::Implied);
	case 0xc9: return make(Op::CMP, Mode::Immediate);
	case 0xca: return make(Op::DEX, Mode::Implied);
	case 0xcc: return make(Op::CPY, Mode::Absolute);
	case 0xcd: return make(Op::CMP, Mode::Absolute);
	case 0xce: return make(Op::DEC, Mode::Absolute);

	case 0xd0: return make(Op::BNE, Mode::Relative);
	case 0xd1: return make(Op::CMP, Mode::IndirectY);
	case 0xd5: return make(Op::CMP, Mode::ZeroPageX);
	case 0xd6: return make(Op::DEC, Mode::ZeroPageX);
	case 0xd8: return make(Op::CLD, Mode::Implied);
	case 0xd9: return make(Op::CMP, Mode::AbsoluteY);
	case 0xdd: return make(Op::CMP, Mode::AbsoluteX);
	case 0xde: return make(Op::DEC, Mode::AbsoluteX);

	case 0xe0: return make(Op::CPX, Mode::Immediate);
	case 0xe1: return make(Op::SBC, Mode::XIndirect);
	case 0xe2: return make(Op::FST, Mode::Implied);
	case 0xe4: return make(Op::CPX, Mode::ZeroPage);
	case 0xe5: return make(Op::SBC, Mode::ZeroPage);
	case 0xe6: return make(Op::INC, Mode::ZeroPage);
	case 0xe8: return make(Op::INX, Mode::Implied);
	case 0xe9: return make(Op::SBC, Mode::Immediate);
	case 0xea: return make(Op::NOP, Mode::Implied);
	case 0xec: return make(Op::CPX, Mode::Absolute);
	case 0xed: return make(Op::SBC, Mode::Absolute);
	case 0xee: return make(Op::INC, Mode::Absolute);

	case 0xf0: return make(Op::BEQ, Mode::Relative);
	case 0xf1: return make(Op::SBC, Mode::IndirectY);
	case 0xf5: return make(Op::SBC, Mode::ZeroPageX);
	case 0xf6: return make(Op::INC, Mode::ZeroPageX);
	case 0xf8: return make(Op::SED, Mode::Implied);
	case 0xf9: return make(Op::SBC, Mode::AbsoluteY);
	case 0xfd: return make(Op::SBC, Mode::AbsoluteX);
	case 0xfe: return make(Op::INC, Mode::AbsoluteX);

	default: return make(Op::Invalid, Mode::Implied);
	}
	// clang-format on
}

// The length of an instruction in bytes; an Invalid opcode is one byte.
constexpr int length(const Instruction &instruction) { return 1 + operand_size(instruction.addressing_mode); }

// Executor cycles an instruction charges before any branch is taken, with the T flag clear. A taken
// branch adds 2 and, with T set, the operations that work on the byte at X add `t_flag_extra_cycles`.
constexpr int base_cycles(Operation operation, AddressingMode mode) {
	using Op = Operation;
	using Mode = AddressingMode;
	const int op = int(operation);

	if(op >= int(Op::BBC0) && op <= int(Op::BBS7)) return mode == Mode::AccumulatorRelative ? 4 : 5;
	switch(operation) {
	case Op::BCC:
	case Op::BCS:
	case Op::BEQ:
	case Op::BMI:
	case Op::BNE:
	case Op::BPL:
	case Op::BVC:
	case Op::BVS:
		return 2;
	case Op::BRA:
		return 4;
	case Op::BRK:
		return 7;
	case Op::JMP:
		return mode == Mode::Absolute ? 3 : mode == Mode::AbsoluteIndirect ? 5 : 4;
	case Op::JSR:
		return mode == Mode::Absolute ? 6 : mode == Mode::ZeroPageIndirect ? 7 : 5;
	case Op::RTI:
	case Op::RTS:
		return 6;
	case Op::PHA:
	case Op::PHP:
		return 3;
	case Op::PLA:
	case Op::PLP:
		return 4;
	case Op::LDM:
		return 4;
	case Op::RRF:
		return 8;
	default:
		break;
	}

	// Loads, stores and read-modify-writes: by the mode, a store one more than a read and a
	// read-modify-write two more.
	int read = 2;
	switch(mode) {
	case Mode::Implied:
	case Mode::Accumulator:
		return 2;
	case Mode::Immediate:
		read = 2;
		break;
	case Mode::ZeroPage:
		read = 3;
		break;
	case Mode::ZeroPageX:
	case Mode::ZeroPageY:
	case Mode::Absolute:
		read = 4;
		break;
	case Mode::AbsoluteX:
	case Mode::AbsoluteY:
		read = 5;
		break;
	case Mode::XIndirect:
	case Mode::IndirectY:
		read = 6;
		break;
	default:
		break;
	}
	const bool store = operation == Op::STA || operation == Op::STX || operation == Op::STY;
	const bool read_modify_write = operation == Op::ASL || operation == Op::LSR || operation == Op::ROL ||
	                               operation == Op::ROR || operation == Op::INC || operation == Op::DEC ||
	                               operation == Op::COM || (op >= int(Op::CLB0) && op <= int(Op::SEB7));
	return read + (store ? 1 : 0) + (read_modify_write ? 2 : 0);
}

// With T set, ADC, SBC, AND, ORA, EOR, CMP and LDA work on the zero-page byte at X and take longer.
constexpr int t_flag_extra_cycles(Operation operation) {
	switch(operation) {
	case Operation::ADC:
	case Operation::SBC:
	case Operation::AND:
	case Operation::ORA:
	case Operation::EOR:
		return 3;
	case Operation::LDA:
		return 2;
	case Operation::CMP:
		return 1;
	default:
		return 0;
	}
}

} // namespace InstructionSet::M50740
