#pragma once

#include "utility/HotInline.hpp"

// The ARM's barrel shifter: the second operand of the data-processing instructions and the register
// offset of the single data transfers.
//
// Both take a value (replaced by the result), an amount and a carry (the C flag, 0 or 1, on entry; the
// shifter's carry-out on return). Where the shift leaves the carry alone, so does the function. An
// instruction that does not use the carry-out passes a variable it then ignores, and the inlined code
// computes nothing for it.
//
// Amounts from the instruction are five bits, and 0 has a meaning of its own for each type:
//
//	type	amount 0				amount 1..31
//	LSL	value and C unchanged			shifted left; carry bit 32 - amount
//	LSR	0 (a shift by 32); carry bit 31		shifted right; carry bit amount - 1
//	ASR	copies of bit 31; carry bit 31		shifted right, sign in; carry bit amount - 1
//	ROR	RRX: C into bit 31; carry bit 0		rotated right; carry bit amount - 1
//
// Amounts from a register are its bottom byte, 0..255; 0 leaves value and C alone, and amounts of 32
// and over run off the end as a 32-bit shifter would run them:
//
//	type	32				above 32
//	LSL	0; carry bit 0			0; carry 0
//	LSR	0; carry bit 31			0; carry 0
//	ASR	copies of bit 31; carry bit 31	copies of bit 31; carry bit 31
//	ROR	unchanged; carry bit 31		by amount mod 32 (a multiple of 32 as 32)

#include <bit>
#include <cstdint>

namespace InstructionSet::ARM {

enum class ShiftType : uint32_t { LSL = 0, LSR = 1, ASR = 2, ROR = 3 };

template <ShiftType type> VYBRM_HOT_INLINE void shift_by_immediate(uint32_t &value, uint32_t amount, uint32_t &carry) {
	if constexpr(type == ShiftType::LSL) {
		if(!amount) return;
		carry = (value >> (32 - amount)) & 1;
		value <<= amount;
	} else if constexpr(type == ShiftType::LSR) {
		if(!amount) {
			carry = value >> 31;
			value = 0;
			return;
		}
		carry = (value >> (amount - 1)) & 1;
		value >>= amount;
	} else if constexpr(type == ShiftType::ASR) {
		if(!amount) {
			carry = value >> 31;
			value = uint32_t(int32_t(value) >> 31);
			return;
		}
		carry = (value >> (amount - 1)) & 1;
		value = uint32_t(int32_t(value) >> amount);
	} else {
		if(!amount) {
			const uint32_t rotated = (carry << 31) | (value >> 1);
			carry = value & 1;
			value = rotated;
			return;
		}
		value = std::rotr(value, int(amount));
		carry = value >> 31;
	}
}

VYBRM_HOT_INLINE void shift_by_immediate(ShiftType type, uint32_t &value, uint32_t amount, uint32_t &carry) {
	// By tests, LSL first: it is the commonest shift by far (scaled indices, multiplies by constants).
	if(type == ShiftType::LSL) {
		shift_by_immediate<ShiftType::LSL>(value, amount, carry);
	} else if(type == ShiftType::LSR) {
		shift_by_immediate<ShiftType::LSR>(value, amount, carry);
	} else if(type == ShiftType::ASR) {
		shift_by_immediate<ShiftType::ASR>(value, amount, carry);
	} else {
		shift_by_immediate<ShiftType::ROR>(value, amount, carry);
	}
}

VYBRM_HOT_INLINE void shift_by_register(ShiftType type, uint32_t &value, uint32_t amount, uint32_t &carry) {
	if(!amount) return;
	if(amount < 32) {
		// 1..31 shift as the same amounts from the instruction do; none of them is special there.
		shift_by_immediate(type, value, amount, carry);
		return;
	}

	switch(type) {
	case ShiftType::LSL:
		carry = amount == 32 ? value & 1 : 0;
		value = 0;
		break;
	case ShiftType::LSR:
		carry = amount == 32 ? value >> 31 : 0;
		value = 0;
		break;
	case ShiftType::ASR:
		carry = value >> 31;
		value = uint32_t(int32_t(value) >> 31);
		break;
	case ShiftType::ROR:
		amount &= 31;
		if(amount) {
			value = std::rotr(value, int(amount));
		}
		carry = value >> 31;
		break;
	}
}

} // namespace InstructionSet::ARM
