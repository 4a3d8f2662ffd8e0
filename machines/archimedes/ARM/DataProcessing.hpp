#pragma once

// Data processing and multiply: dispatch cases 0..63, instruction bits 27..20 = 00 I opcode S.
// Included by Executor.hpp.
//
// How R15 reads here (A is the instruction's address):
//
//	operand		shift by immediate	shift by register	immediate operand
//	Rn		A + 8, address only	A + 12, address only	A + 8, address only
//	Rm		A + 8 with status	A + 12 with status	-
//	Rs		-			bottom byte of A + 8	-
//
// and in the multiplies Rm reads A + 8 with status, Rs A + 8 as an address, the accumulator A + 12 with
// status.

#include "Executor.hpp"

#include <bit>

namespace InstructionSet::ARM {

namespace DataProcessing {
enum Opcode : uint32_t { AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN };

// The logical operations take C from the shifter and leave V alone; the arithmetic ones set C and V
// from the sum.
constexpr bool is_logical(uint32_t opcode) {
	return opcode == AND || opcode == EOR || opcode == TST || opcode == TEQ || opcode >= ORR;
}
// TST, TEQ, CMP and CMN write no register.
constexpr bool is_test(uint32_t opcode) { return opcode >= TST && opcode <= CMN; }
} // namespace DataProcessing

// Where `plain`, the caller has found that no register field the instruction uses is R15.
template <typename MemoryT, typename HandlerT>
template <uint32_t dispatch_case, bool plain>
void Executor<MemoryT, HandlerT>::perform_data_processing(uint32_t instruction) {
	using namespace DataProcessing;
	constexpr bool immediate = dispatch_case & 0x20;
	constexpr uint32_t opcode = (dispatch_case >> 1) & 0xf;
	constexpr bool set_flags = dispatch_case & 1;
	constexpr bool logical = is_logical(opcode);

	// TST, TEQ, CMP and CMN without S have no effect at all.
	if constexpr(is_test(opcode) && !set_flags) {
		return;
	} else {
		// Bits 7..4 = 1001 in AND and EOR with a register operand are MUL and MLA.
		if constexpr(!immediate && dispatch_case < 4) {
			if((instruction & 0xf0) == 0x90) {
				perform_multiply<bool(dispatch_case & 2), set_flags>(instruction);
				return;
			}
		}

		// The second operand, and with it the shifter's carry; only the logical operations with S use it,
		// and only ADC, SBC and RSC read C as a number (RRX reads it for itself). A shift that makes no
		// carry leaves C as it was, in whatever form it was stored.
		constexpr bool reads_carry = opcode == ADC || opcode == SBC || opcode == RSC;
		const uint32_t carry = reads_carry ? carry_in() : 0;
		uint32_t shifter_carry = logical && set_flags ? registers_.carry_flag : carry;
		uint32_t operand2;
		bool late_pc = false;
		if constexpr(immediate) {
			const uint32_t rotate = (instruction >> 7) & 0x1e;
			operand2 = std::rotr(instruction & 0xff, int(rotate));
			if(rotate) shifter_carry = operand2 >> 31;
		} else {
			operand2 = shifted_operand<true, plain>(instruction, shifter_carry);
			late_pc = instruction & 0x10;
		}

		uint32_t operand1 = 0;
		if constexpr(opcode != MOV && opcode != MVN) {
			const uint32_t rn = (instruction >> 16) & 0xf;
			operand1 = !plain && rn == 15 ? registers_.pc(late_pc ? 8 : 4) : registers_.active[rn];
		}

		// The result, and the two sides of a subtraction as the flags see them (x - y).
		uint32_t result, x = operand1, y = operand2;
		// clang-format off
		switch(opcode) {
		case AND: case TST: result = operand1 & operand2; break;
		case EOR: case TEQ: result = operand1 ^ operand2; break;
		case ORR: result = operand1 | operand2; break;
		case MOV: result = operand2; break;
		case BIC: result = operand1 & ~operand2; break;
		case MVN: result = ~operand2; break;

		case ADD: case CMN: result = operand1 + operand2; break;
		case ADC: result = operand1 + operand2 + carry; break;
		case SUB: case CMP: result = operand1 - operand2; break;
		case SBC: result = operand1 - operand2 - (carry ^ 1); break;
		case RSB: x = operand2; y = operand1; result = operand2 - operand1; break;
		case RSC: x = operand2; y = operand1; result = operand2 - operand1 - (carry ^ 1); break;
		}
		// clang-format on

		const auto set_condition_codes = [&] {
			registers_.set_nz(result);
			if constexpr(logical) {
				registers_.carry_flag = shifter_carry;
			} else if constexpr(opcode == ADD || opcode == CMN) {
				registers_.carry_flag = result < x;
				registers_.overflow_flag = ~(x ^ y) & (x ^ result);
			} else if constexpr(opcode == ADC) {
				registers_.carry_flag = uint32_t((uint64_t(x) + y + carry) >> 32);
				registers_.overflow_flag = ~(x ^ y) & (x ^ result);
			} else if constexpr(opcode == SUB || opcode == CMP || opcode == RSB) {
				// C is set when no borrow occurs.
				registers_.carry_flag = x >= y;
				registers_.overflow_flag = (x ^ y) & (x ^ result);
			} else {
				registers_.carry_flag = uint64_t(x) >= uint64_t(y) + (carry ^ 1);
				registers_.overflow_flag = (x ^ y) & (x ^ result);
			}
		};

		const uint32_t rd = (instruction >> 12) & 0xf;
		if constexpr(is_test(opcode)) {
			// With Rd = 15 these are TSTP, TEQP, CMPP and CMNP: the result is written to the PSR.
			if(!plain && rd == 15) {
				set_status(result);
			} else {
				set_condition_codes();
			}
		} else if(plain || rd != 15) {
			registers_.active[rd] = result;
			if constexpr(set_flags) set_condition_codes();
		} else {
			// A write of the program counter; with S also of the status, from the same word. The
			// status write refetches the pipeline, with the new mode's privilege, once for both.
			if constexpr(set_flags) {
				registers_.active[15] = result & ProgramCounterMask;
				set_status(result);
			} else {
				set_pc(result);
			}
		}
	}
}

template <typename MemoryT, typename HandlerT>
template <bool accumulate, bool set_flags>
void Executor<MemoryT, HandlerT>::perform_multiply(uint32_t instruction) {
	const uint32_t rd = (instruction >> 16) & 0xf;
	const uint32_t rn = (instruction >> 12) & 0xf;
	const uint32_t rs = (instruction >> 8) & 0xf;
	const uint32_t rm = instruction & 0xf;

	// Every operand is read before Rd is written, so Rd may be Rm or Rs.
	const uint32_t multiplier = rs == 15 ? registers_.pc(4) : registers_.active[rs];
	const uint32_t multiplicand = rm == 15 ? registers_.pc_status(4) : registers_.active[rm];
	uint32_t result = multiplicand * multiplier;
	if constexpr(accumulate) result += rn == 15 ? registers_.pc_status(8) : registers_.active[rn];

	// Rd = 15 writes nothing, not even the program counter; MULS and MLAS still set N and Z.
	if(rd != 15) registers_.active[rd] = result;
	if constexpr(set_flags) registers_.set_nz(result);
}

} // namespace InstructionSet::ARM
