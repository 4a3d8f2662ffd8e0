#pragma once

// The register and arithmetic part of the 8-bit 6502s' operations, shared by both cores: each
// takes the flag components, the registers it changes and the operand byte. `is_cmos` selects
// the 65C02's decimal-mode flags; nothing else here differs between the parts.

#include "processors/6502/Flags.hpp"

#include <cstdint>

namespace CPU::MOS6502Esque::Operations {

// Bit 7 of this is the carry out of bit 7 of a + b, from the sum's low eight bits.
constexpr uint8_t carry_out(uint8_t a, uint8_t b, uint8_t sum) { return uint8_t(((~sum | (a & b)) & (a | b)) >> 7); }

template <bool is_cmos> void adc(Flags &flags, uint8_t &a, uint8_t operand) {
	if(!flags.decimal) {
		const int total = a + operand + flags.carry;
		const auto sum = uint8_t(total);
		flags.overflow = uint8_t((((a ^ sum) & (operand ^ sum)) >> 1) & Flags::Overflow);
		flags.carry = uint8_t(total >> 8);
		a = sum;
		flags.set_nz(a);
		return;
	}

	// Decimal: the NMOS part adjusts each nibble after a binary add and takes N and V from the
	// result before the high nibble's adjustment and Z from the binary sum; the 65C02 takes N and
	// Z from the final result.
	auto sum = uint8_t(a + operand + flags.carry);
	if constexpr(!is_cmos) flags.zero_result = sum;
	uint8_t carry = carry_out(a, operand, sum);
	if((a ^ operand ^ sum) & 0x10) {
		sum = uint8_t((sum & 0xf0) | ((sum + 6) & 0x0f));
	} else if((sum & 0x0e) >= 0x0a) {
		carry |= sum >= 0xfa;
		sum = uint8_t(sum + 6);
	}
	flags.overflow = uint8_t((((operand ^ sum) & (a ^ sum)) >> 1) & Flags::Overflow);
	if constexpr(!is_cmos) flags.negative_result = sum;
	flags.carry = carry | (sum >= 0xa0);
	a = flags.carry ? uint8_t(sum + 0x60) : sum;
	if constexpr(is_cmos) flags.set_nz(a);
}

template <bool is_cmos> void sbc(Flags &flags, uint8_t &a, uint8_t operand) {
	const auto inverse = uint8_t(~operand);
	if(!flags.decimal) {
		adc<is_cmos>(flags, a, inverse);
		return;
	}

	// Decimal: a binary add of the complement, whose carry and overflow stand, then a borrow
	// correction of each nibble: within the nibble on the NMOS part, across the byte on the 65C02.
	const auto sum = uint8_t(a + inverse + flags.carry);
	flags.carry = carry_out(a, inverse, sum);
	flags.overflow = uint8_t((((sum ^ a) & (inverse ^ sum)) >> 1) & Flags::Overflow);
	const bool no_low_borrow = (a ^ inverse ^ sum) & 0x10;
	uint8_t result;
	if constexpr(is_cmos) {
		result = no_low_borrow ? sum : uint8_t(sum - 6);
	} else {
		flags.set_nz(sum);
		result = no_low_borrow ? sum : uint8_t((sum & 0xf0) | ((sum + 10) & 0x0f));
	}
	a = flags.carry ? result : uint8_t(result - 0x60);
	if constexpr(is_cmos) flags.set_nz(a);
}

inline void compare(Flags &flags, uint8_t reg, uint8_t operand) {
	flags.carry = reg >= operand;
	flags.set_nz(uint8_t(reg - operand));
}

inline void bit(Flags &flags, uint8_t a, uint8_t operand) {
	flags.zero_result = a & operand;
	flags.negative_result = operand;
	flags.overflow = operand & Flags::Overflow;
}

inline void asl(Flags &flags, uint8_t &operand) {
	flags.carry = operand >> 7;
	operand = uint8_t(operand << 1);
	flags.set_nz(operand);
}
inline void lsr(Flags &flags, uint8_t &operand) {
	flags.carry = operand & 1;
	operand >>= 1;
	flags.set_nz(operand);
}
inline void rol(Flags &flags, uint8_t &operand) {
	const uint8_t carry = operand >> 7;
	operand = uint8_t((operand << 1) | flags.carry);
	flags.carry = carry;
	flags.set_nz(operand);
}
// ROR without N and Z: the first half of RRA.
inline void ror_no_nz(Flags &flags, uint8_t &operand) {
	const uint8_t carry = operand & 1;
	operand = uint8_t((operand >> 1) | (flags.carry << 7));
	flags.carry = carry;
}
inline void ror(Flags &flags, uint8_t &operand) {
	ror_no_nz(flags, operand);
	flags.set_nz(operand);
}

// The undocumented NMOS operations.

// AND #, then LSR A.
inline void asr(Flags &flags, uint8_t &a, uint8_t operand) {
	a &= operand;
	lsr(flags, a);
}

// AND #, then ROR A with the flags of neither: V and C come from the rotated result's bits 6
// and 5 in binary mode; decimal mode adds a BCD adjustment that keeps N and Z from before it.
inline void arr(Flags &flags, uint8_t &a, uint8_t operand) {
	const uint8_t t = a & operand;
	a = uint8_t((flags.carry << 7) | (t >> 1));
	flags.set_nz(a);
	flags.overflow = (t ^ (t >> 1)) & Flags::Overflow;
	if(!flags.decimal) {
		flags.carry = t >> 7;
		return;
	}
	if((t & 0x0f) + (t & 0x01) > 5) a = uint8_t((a & 0xf0) | ((a + 6) & 0x0f));
	flags.carry = (t & 0xf0) + (t & 0x10) > 0x50;
	if(flags.carry) a = uint8_t(a + 0x60);
}

// AND # setting C from bit 7 as ASL would.
inline void anc(Flags &flags, uint8_t &a, uint8_t operand) {
	a &= operand;
	flags.set_nz(a);
	flags.carry = a >> 7;
}

// X := (A AND X) − operand, setting the flags as CMP does and ignoring decimal mode.
inline void sbx(Flags &flags, uint8_t &x, uint8_t a, uint8_t operand) {
	const int difference = (a & x) - operand;
	x = uint8_t(difference);
	flags.carry = !(difference & 0x100);
	flags.set_nz(x);
}

// The two whose results depend on an analogue effect; 0xEE is the constant taken for it.
inline void ane(Flags &flags, uint8_t &a, uint8_t x, uint8_t operand) {
	a = uint8_t((a | 0xee) & operand & x);
	flags.set_nz(a);
}
inline void lxa(Flags &flags, uint8_t &a, uint8_t &x, uint8_t operand) {
	a = x = uint8_t((a | 0xee) & operand);
	flags.set_nz(a);
}

inline void las(Flags &flags, uint8_t &a, uint8_t &x, uint8_t &s, uint8_t operand) {
	a = x = s = operand & s;
	flags.set_nz(a);
}

// The 65C02's test-and-set and test-and-reset: Z from A AND the byte before the change.
inline void tsb(Flags &flags, uint8_t a, uint8_t &operand) {
	flags.zero_result = a & operand;
	operand |= a;
}
inline void trb(Flags &flags, uint8_t a, uint8_t &operand) {
	flags.zero_result = a & operand;
	operand &= uint8_t(~a);
}

// RMB and SMB take their bit number from bits 4 to 6 of the opcode.
inline uint8_t opcode_bit(uint8_t opcode) { return uint8_t(1 << ((opcode >> 4) & 7)); }

} // namespace CPU::MOS6502Esque::Operations
