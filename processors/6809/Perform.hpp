#pragma once

// The executor: applies one decoded operation to the registers and an operand.
//
// The operand is a 16-bit word held by the run loop; byte operations use its low byte, branches
// have it sign-extended already. Stores leave the value to write in it, read-modify-write
// operations their result. The return value is the count of internal cycles the datasheet gives
// the operation after its operand access. Operations that run bus sequences of their own (JSR,
// BSR, LBSR, stack, return, software-interrupt and wait instructions, the prefixes) never come here.

#include "Decoder.hpp"
#include "Registers.hpp"

#include "utility/HotInline.hpp"

#include <cstdint>

namespace CPU::MC6809 {

// One case a line reads as the datasheet's tables.
// clang-format off

// Branch conditions in the order of the opcode map (BRA, BRN, BHI ... BLE).
VYBRM_HOT_INLINE bool branch_condition(const Registers &r, int condition) {
	const bool n = r.n & 0x80, z = !r.z, v = r.v & 0x80, c = r.c;
	switch(condition & 0xf) {
		default:
		case 0x0: return true;
		case 0x1: return false;
		case 0x2: return !c && !z;
		case 0x3: return c || z;
		case 0x4: return !c;
		case 0x5: return c;
		case 0x6: return !z;
		case 0x7: return z;
		case 0x8: return !v;
		case 0x9: return v;
		case 0xa: return !n;
		case 0xb: return n;
		case 0xc: return n == v;
		case 0xd: return n != v;
		case 0xe: return !z && n == v;
		case 0xf: return z || n != v;
	}
}

inline int perform(Operation operation, Registers &r, uint16_t &operand) {
	using enum Operation;
	const auto m = uint8_t(operand);

	switch(operation) {
		// 8-bit loads, stores, logic and arithmetic.
		case LDA:	r.set_a(m); r.set_nz8_clear_v(m); return 0;
		case LDB:	r.set_b(m); r.set_nz8_clear_v(m); return 0;
		case STA:	operand = r.a(); r.set_nz8_clear_v(r.a()); return 0;
		case STB:	operand = r.b(); r.set_nz8_clear_v(r.b()); return 0;
		case ANDA:	r.set_a(r.a() & m); r.set_nz8_clear_v(r.a()); return 0;
		case ANDB:	r.set_b(r.b() & m); r.set_nz8_clear_v(r.b()); return 0;
		case ORA:	r.set_a(r.a() | m); r.set_nz8_clear_v(r.a()); return 0;
		case ORB:	r.set_b(r.b() | m); r.set_nz8_clear_v(r.b()); return 0;
		case EORA:	r.set_a(r.a() ^ m); r.set_nz8_clear_v(r.a()); return 0;
		case EORB:	r.set_b(r.b() ^ m); r.set_nz8_clear_v(r.b()); return 0;
		case BITA:	r.set_nz8_clear_v(r.a() & m); return 0;
		case BITB:	r.set_nz8_clear_v(r.b() & m); return 0;
		case ADDA:	r.add_a(m); return 0;
		case ADDB:	r.add_b(m); return 0;
		case ADCA:	r.adc_a(m); return 0;
		case ADCB:	r.adc_b(m); return 0;
		case SUBA:	r.subtract_a(m); return 0;
		case SUBB:	r.subtract_b(m); return 0;
		case SBCA:	r.sbc_a(m); return 0;
		case SBCB:	r.sbc_b(m); return 0;
		case CMPA:	r.cmp_a(m); return 0;
		case CMPB:	r.cmp_b(m); return 0;

		// 16-bit arithmetic and compares.
		case ADDD:	r.d = r.add16(r.d, operand); return 1;
		case SUBD:	r.subtract_d(operand); return 1;
		case CMPD:	r.sub16(r.d, operand); return 1;
		case CMPX:	r.sub16(r.x, operand); return 1;
		case CMPY:	r.sub16(r.y, operand); return 1;
		case CMPU:	r.sub16(r.u, operand); return 1;
		case CMPS:	r.sub16(r.s, operand); return 1;

		// 16-bit loads and stores.
		case LDD:	r.d = operand; r.set_nz16_clear_v(operand); return 0;
		case LDX:	r.x = operand; r.set_nz16_clear_v(operand); return 0;
		case LDY:	r.y = operand; r.set_nz16_clear_v(operand); return 0;
		case LDU:	r.u = operand; r.set_nz16_clear_v(operand); return 0;
		case LDS:	r.s = operand; r.set_nz16_clear_v(operand); return 0;
		case STD:	operand = r.d; r.set_nz16_clear_v(operand); return 0;
		case STX:	operand = r.x; r.set_nz16_clear_v(operand); return 0;
		case STY:	operand = r.y; r.set_nz16_clear_v(operand); return 0;
		case STU:	operand = r.u; r.set_nz16_clear_v(operand); return 0;
		case STS:	operand = r.s; r.set_nz16_clear_v(operand); return 0;

		// Single-operand operations on memory, A and B.
#define single_operand(memory, on_a, on_b, function)		\
		case memory:	operand = r.function(m); return 0;	\
		case on_a:	r.set_a(r.function(r.a())); return 0;	\
		case on_b:	r.set_b(r.function(r.b())); return 0;
		single_operand(NEG, NEGA, NEGB, neg)
		single_operand(COM, COMA, COMB, com)
		single_operand(LSR, LSRA, LSRB, lsr)
		single_operand(ROR, RORA, RORB, ror)
		single_operand(ASR, ASRA, ASRB, asr)
		single_operand(ASL, ASLA, ASLB, asl)
		single_operand(ROL, ROLA, ROLB, rol)
		single_operand(DEC, DECA, DECB, dec)
		single_operand(INC, INCA, INCB, inc)
#undef single_operand
		case TST:	r.tst(m); return 2;
		case TSTA:	r.tst(r.a()); return 0;
		case TSTB:	r.tst(r.b()); return 0;
		case CLR:	operand = r.clr(); return 0;
		case CLRA:	r.set_a(r.clr()); return 0;
		case CLRB:	r.set_b(r.clr()); return 0;

		// Addresses: the operand is the effective address.
		case JMP:	r.pc = operand; return 0;
		case LEAX:	r.x = operand; r.z = uint8_t(operand | (operand >> 8)); return 1;
		case LEAY:	r.y = operand; r.z = uint8_t(operand | (operand >> 8)); return 1;
		case LEAS:	r.s = operand; return 1;
		case LEAU:	r.u = operand; return 1;

		// Inherent operations.
		case ABX:	r.x = uint16_t(r.x + r.b()); return 1;
		case MUL:
			r.d = uint16_t(r.a() * r.b());
			r.z = uint8_t(r.d | (r.d >> 8));
			r.c = (r.d >> 7) & 1;
			return 9;
		case SEX:	r.set_a((r.b() & 0x80) ? 0xff : 0x00); r.set_nz8(r.b()); return 0;
		case DAA:	r.daa(); return 0;
		case NOP:	return 0;

		// Condition codes and register transfers.
		case ORCC:	r.orcc(m); return 1;
		case ANDCC:	r.andcc(m); return 1;
		case EXG:	r.exg(m); return 6;
		case TFR:	r.tfr(m); return 4;

		// Branches: the operand is the offset, sign-extended.
		case BRA: case BRN: case BHI: case BLS: case BCC: case BCS: case BNE: case BEQ:
		case BVC: case BVS: case BPL: case BMI: case BGE: case BLT: case BGT: case BLE:
			if(branch_condition(r, int(operation) - int(BRA))) r.pc = uint16_t(r.pc + operand);
			return 1;
		case LBRA:	r.pc = uint16_t(r.pc + operand); return 2;
		case LBRN:	return 1;
		case LBHI: case LBLS: case LBCC: case LBCS: case LBNE: case LBEQ: case LBVC:
		case LBVS: case LBPL: case LBMI: case LBGE: case LBLT: case LBGT: case LBLE:
			if(branch_condition(r, int(operation) - int(LBRN) + 1)) {
				r.pc = uint16_t(r.pc + operand);
				return 2;
			}
			return 1;

		default: return 0;
	}
}
// clang-format on

} // namespace CPU::MC6809
