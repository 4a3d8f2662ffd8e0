#pragma once

// The register and arithmetic part of each operation, and the branch conditions. The bus cycles
// around them belong to the run loop; the operations it carries out whole (branches, jumps,
// calls, returns, BRK, the SHx group, JAM, STP, WAI and FastNOP) never arrive here.

#include "processors/6502/Flags.hpp"
#include "processors/6502/MOS6502Esque.hpp"
#include "processors/6502/Mk2/Decoder.hpp"
#include "processors/6502/Operations.hpp"

#include <cstdint>

namespace CPU::MOS6502Mk2 {

using Flags = CPU::MOS6502Esque::Flags;

// Exposed to the machine by reference: tape traps and fast loaders read and rewrite it, and the
// 1540 sets V in it when its byte-ready signal rises.
struct Registers {
	uint8_t a = 0, x = 0, y = 0, s = 0;
	uint16_t pc = 0;
	Flags flags;
};

// The registers of the block by their CPU::MOS6502Esque::Register codes; the codes of registers it
// does not hold read as 0 and are not written.
inline uint16_t get_register_value(const Registers &registers, CPU::MOS6502Esque::Register r) {
	using CPU::MOS6502Esque::Register;
	switch(r) {
	case Register::ProgramCounter:
		return registers.pc;
	case Register::StackPointer:
		return registers.s;
	case Register::Flags:
		return registers.flags.get_status_byte();
	case Register::A:
		return registers.a;
	case Register::X:
		return registers.x;
	case Register::Y:
		return registers.y;
	default:
		return 0;
	}
}
inline void set_register_value(Registers &registers, CPU::MOS6502Esque::Register r, uint16_t value) {
	using CPU::MOS6502Esque::Register;
	switch(r) {
	case Register::ProgramCounter:
		registers.pc = value;
		break;
	case Register::StackPointer:
		registers.s = uint8_t(value);
		break;
	case Register::Flags:
		registers.flags.set_status_byte(uint8_t(value));
		break;
	case Register::A:
		registers.a = uint8_t(value);
		break;
	case Register::X:
		registers.x = uint8_t(value);
		break;
	case Register::Y:
		registers.y = uint8_t(value);
		break;
	default:
		break;
	}
}

// `operand` is the byte read (memory modes), the immediate byte, A itself (accumulator mode),
// the byte about to be pushed (which the operation fills) or the byte just pulled.
template <Model model>
inline void perform_operation(Operation operation, Registers &registers, uint8_t &operand, uint8_t opcode) {
	namespace Ops = CPU::MOS6502Esque::Operations;
	constexpr bool cmos = is_cmos(model);
	Flags &flags = registers.flags;
	uint8_t &a = registers.a;
	uint8_t &x = registers.x;
	uint8_t &y = registers.y;

	switch(operation) {
	case Operation::ORA:
		flags.set_nz(a |= operand);
		break;
	case Operation::AND:
		flags.set_nz(a &= operand);
		break;
	case Operation::EOR:
		flags.set_nz(a ^= operand);
		break;
	case Operation::ADC:
		Ops::adc<cmos>(flags, a, operand);
		break;
	case Operation::SBC:
		Ops::sbc<cmos>(flags, a, operand);
		break;
	case Operation::ISC:
		Ops::sbc<cmos>(flags, a, ++operand);
		break;
	case Operation::CMP:
		Ops::compare(flags, a, operand);
		break;
	case Operation::CPX:
		Ops::compare(flags, x, operand);
		break;
	case Operation::CPY:
		Ops::compare(flags, y, operand);
		break;
	case Operation::BIT:
		Ops::bit(flags, a, operand);
		break;
	case Operation::BITNoNV:
		flags.zero_result = a & operand;
		break;

	case Operation::LDA:
		flags.set_nz(a = operand);
		break;
	case Operation::LDX:
		flags.set_nz(x = operand);
		break;
	case Operation::LDY:
		flags.set_nz(y = operand);
		break;
	case Operation::LAX:
		flags.set_nz(a = x = operand);
		break;
	case Operation::STA:
		operand = a;
		break;
	case Operation::STX:
		operand = x;
		break;
	case Operation::STY:
		operand = y;
		break;
	case Operation::STZ:
		operand = 0;
		break;
	case Operation::SAX:
		operand = a & x;
		break;

	case Operation::ASL:
		Ops::asl(flags, operand);
		break;
	case Operation::ROL:
		Ops::rol(flags, operand);
		break;
	case Operation::LSR:
		Ops::lsr(flags, operand);
		break;
	case Operation::ROR:
		Ops::ror(flags, operand);
		break;
	case Operation::SLO:
		Ops::asl(flags, operand);
		flags.set_nz(a |= operand);
		break;
	case Operation::RLA:
		Ops::rol(flags, operand);
		flags.set_nz(a &= operand);
		break;
	case Operation::SRE:
		Ops::lsr(flags, operand);
		flags.set_nz(a ^= operand);
		break;
	case Operation::RRA:
		Ops::ror_no_nz(flags, operand);
		Ops::adc<cmos>(flags, a, operand);
		break;
	case Operation::DCP:
		Ops::compare(flags, a, --operand);
		break;
	case Operation::ASR:
		Ops::asr(flags, a, operand);
		break;
	case Operation::ARR:
		Ops::arr(flags, a, operand);
		break;
	case Operation::ANC:
		Ops::anc(flags, a, operand);
		break;
	case Operation::SBX:
		Ops::sbx(flags, x, a, operand);
		break;
	case Operation::ANE:
		Ops::ane(flags, a, x, operand);
		break;
	case Operation::LXA:
		Ops::lxa(flags, a, x, operand);
		break;
	case Operation::LAS:
		Ops::las(flags, a, x, registers.s, operand);
		break;

	case Operation::CLC:
		flags.carry = 0;
		break;
	case Operation::SEC:
		flags.carry = 1;
		break;
	case Operation::CLV:
		flags.overflow = 0;
		break;
	case Operation::CLD:
		flags.decimal = 0;
		break;
	case Operation::SED:
		flags.decimal = Flags::Decimal;
		break;
	case Operation::CLI:
		flags.set_interrupt_disable(false);
		break;
	case Operation::SEI:
		flags.set_interrupt_disable(true);
		break;

	case Operation::RMB:
		operand &= uint8_t(~Ops::opcode_bit(opcode));
		break;
	case Operation::SMB:
		operand |= Ops::opcode_bit(opcode);
		break;
	case Operation::TRB:
		Ops::trb(flags, a, operand);
		break;
	case Operation::TSB:
		Ops::tsb(flags, a, operand);
		break;

	case Operation::INC:
		flags.set_nz(++operand);
		break;
	case Operation::DEC:
		flags.set_nz(--operand);
		break;
	case Operation::INX:
		flags.set_nz(++x);
		break;
	case Operation::DEX:
		flags.set_nz(--x);
		break;
	case Operation::INY:
		flags.set_nz(++y);
		break;
	case Operation::DEY:
		flags.set_nz(--y);
		break;
	case Operation::INA:
		flags.set_nz(++a);
		break;
	case Operation::DEA:
		flags.set_nz(--a);
		break;

	case Operation::TXA:
		flags.set_nz(a = x);
		break;
	case Operation::TYA:
		flags.set_nz(a = y);
		break;
	case Operation::TAX:
		flags.set_nz(x = a);
		break;
	case Operation::TAY:
		flags.set_nz(y = a);
		break;
	case Operation::TSX:
		flags.set_nz(x = registers.s);
		break;
	case Operation::TXS:
		registers.s = x;
		break;

	case Operation::PHP:
		operand = flags.get_status_byte();
		break;
	case Operation::PLP:
		flags.set_status_byte(operand);
		break;

	default:
		break; // NOP, and what the run loop carries out itself.
	}
}

inline bool test_branch_condition(Operation operation, const Registers &registers) {
	const Flags &flags = registers.flags;
	switch(operation) {
	case Operation::BPL:
		return !(flags.negative_result & Flags::Negative);
	case Operation::BMI:
		return flags.negative_result & Flags::Negative;
	case Operation::BVC:
		return !flags.overflow;
	case Operation::BVS:
		return flags.overflow;
	case Operation::BCC:
		return !flags.carry;
	case Operation::BCS:
		return flags.carry;
	case Operation::BNE:
		return flags.zero_result;
	case Operation::BEQ:
		return !flags.zero_result;
	default:
		return true; // BRA.
	}
}

} // namespace CPU::MOS6502Mk2
