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

#include "Decoded.hpp"
#include "Executor.hpp"
#include "utility/HotInline.hpp"

#include <bit>

namespace InstructionSet::ARM {

// The result of one of the sixteen operations (the tests give what they would have written).
template <uint32_t opcode> VYBRM_HOT_INLINE uint32_t operate(uint32_t operand1, uint32_t operand2, uint32_t carry) {
	using namespace DataProcessing;
	// clang-format off
	switch(opcode) {
	case AND: case TST: return operand1 & operand2;
	case EOR: case TEQ: return operand1 ^ operand2;
	case ORR: return operand1 | operand2;
	case MOV: return operand2;
	case BIC: return operand1 & ~operand2;
	case MVN: return ~operand2;
	case ADD: case CMN: return operand1 + operand2;
	case ADC: return operand1 + operand2 + carry;
	case SUB: case CMP: return operand1 - operand2;
	case SBC: return operand1 - operand2 - (carry ^ 1);
	case RSB: return operand2 - operand1;
	default: return operand2 - operand1 - (carry ^ 1); // RSC
	}
	// clang-format on
}

// The flags an operation with S sets from its operands and result: N and Z from the result; C from the
// shifter for the logical operations, which leave V alone; C and V from the sum for the others.
template <uint32_t opcode>
VYBRM_HOT_INLINE void set_condition_codes(Registers &registers, uint32_t operand1, uint32_t operand2, uint32_t result,
                                          uint32_t carry, uint32_t shifter_carry) {
	using namespace DataProcessing;
	registers.set_nz(result);
	// The two sides of a subtraction as the flags see them (x - y).
	const uint32_t x = opcode == RSB || opcode == RSC ? operand2 : operand1;
	const uint32_t y = opcode == RSB || opcode == RSC ? operand1 : operand2;
	if constexpr(is_logical(opcode)) {
		registers.carry_flag = shifter_carry;
	} else if constexpr(opcode == ADD || opcode == CMN) {
		registers.carry_flag = result < x;
		registers.overflow_flag = ~(x ^ y) & (x ^ result);
	} else if constexpr(opcode == ADC) {
		registers.carry_flag = uint32_t((uint64_t(x) + y + carry) >> 32);
		registers.overflow_flag = ~(x ^ y) & (x ^ result);
	} else if constexpr(opcode == SUB || opcode == CMP || opcode == RSB) {
		// C is set when no borrow occurs.
		registers.carry_flag = x >= y;
		registers.overflow_flag = (x ^ y) & (x ^ result);
	} else {
		registers.carry_flag = uint64_t(x) >= uint64_t(y) + (carry ^ 1);
		registers.overflow_flag = (x ^ y) & (x ^ result);
	}
}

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
		// and only ADC, SBC and RSC add C in (RRX reads it for itself). A shift that makes no carry
		// leaves C as it was.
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

		const uint32_t result = operate<opcode>(operand1, operand2, carry);
		const auto set_condition_codes = [&] {
			ARM::set_condition_codes<opcode>(registers_, operand1, operand2, result, carry, shifter_carry);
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
