#pragma once

// The 68000 status register, kept as separate components so that operations can store a masked
// result straight into a flag: every flag component means "set" when non-zero (test it for
// non-zero, never compare it with 1), and Z is set when `zero_result` is zero.
//
// The word form (SR): bit 0 C, 1 V, 2 Z, 3 N, 4 X (the low byte is the CCR), bits 8..10 the interrupt
// mask, bit 13 S, bit 15 T; the other bits read as 0 and are ignored when written.

#include <cstdint>

namespace InstructionSet::MC68000 {

namespace ConditionCode {
constexpr uint16_t Carry = 0x01;
constexpr uint16_t Overflow = 0x02;
constexpr uint16_t Zero = 0x04;
constexpr uint16_t Negative = 0x08;
constexpr uint16_t Extend = 0x10;
constexpr uint16_t Supervisor = 0x2000;
constexpr uint16_t Trace = 0x8000;
constexpr uint16_t AllConditions = 0x1f;
} // namespace ConditionCode

struct Status {
	uint64_t trace_flag = 0;
	uint8_t is_supervisor = 1;
	int interrupt_level = 7;
	uint64_t zero_result = 1;
	uint64_t carry_flag = 0;
	uint64_t extend_flag = 0;
	uint64_t overflow_flag = 0;
	uint64_t negative_flag = 0;

	constexpr uint16_t ccr() const {
		return uint16_t((carry_flag ? ConditionCode::Carry : 0) | (overflow_flag ? ConditionCode::Overflow : 0) |
		                (zero_result ? 0 : ConditionCode::Zero) | (negative_flag ? ConditionCode::Negative : 0) |
		                (extend_flag ? ConditionCode::Extend : 0));
	}

	constexpr uint16_t status_word() const {
		return uint16_t(ccr() | (interrupt_level << 8) | (is_supervisor ? ConditionCode::Supervisor : 0) |
		                (trace_flag ? ConditionCode::Trace : 0));
	}

	constexpr void set_ccr(uint16_t value) {
		carry_flag = value & ConditionCode::Carry;
		overflow_flag = value & ConditionCode::Overflow;
		zero_result = !(value & ConditionCode::Zero);
		negative_flag = value & ConditionCode::Negative;
		extend_flag = value & ConditionCode::Extend;
	}

	// Sets every component; switching stack pointers to match S is the caller's business.
	constexpr void set_status_word(uint16_t value) {
		set_ccr(value);
		interrupt_level = (value >> 8) & 7;
		is_supervisor = (value >> 13) & 1;
		trace_flag = value & ConditionCode::Trace;
	}

	// The status word as it was; then supervisor on, trace off and, for a level of 0 or more, the
	// interrupt mask set to it. Every exception starts this way.
	constexpr uint16_t snapshot_for_exception(int new_level) {
		const uint16_t word = status_word();
		is_supervisor = 1;
		trace_flag = 0;
		if(new_level >= 0) interrupt_level = new_level;
		return word;
	}

	constexpr bool evaluate_condition(int condition) const {
		const bool c = carry_flag, v = overflow_flag, z = !zero_result, n = negative_flag;
		switch(condition & 15) {
		default:
		case 0x0:
			return true; // T
		case 0x1:
			return false; // F
		case 0x2:
			return !c && !z; // HI
		case 0x3:
			return c || z; // LS
		case 0x4:
			return !c; // CC
		case 0x5:
			return c; // CS
		case 0x6:
			return !z; // NE
		case 0x7:
			return z; // EQ
		case 0x8:
			return !v; // VC
		case 0x9:
			return v; // VS
		case 0xa:
			return !n; // PL
		case 0xb:
			return n; // MI
		case 0xc:
			return n == v; // GE
		case 0xd:
			return n != v; // LT
		case 0xe:
			return !z && n == v; // GT
		case 0xf:
			return z || n != v; // LE
		}
	}
};

} // namespace InstructionSet::MC68000
