#pragma once

#include <bit>
#include <cstdint>

namespace InstructionSet::x86 {

// The top bit of an operand width, and the width in bits.
template <typename IntT> constexpr IntT top_bit = IntT(IntT(1) << (sizeof(IntT) * 8 - 1));
template <typename IntT> constexpr int bit_width = int(sizeof(IntT) * 8);

// The flags, kept as the results that produced them rather than as bits: arithmetic stores a few words
// and never folds parity or tests for zero; a flag is evaluated only when something reads it (a
// conditional jump, LAHF, PUSHF, an interrupt).
//
// Every member but `direction`, `zero` and `parity` reads as set when nonzero, so an operation may store
// a masked bit (0x10, 0x80, 0x8000) or a whole value instead of 1. `zero` and `parity` hold the last result
// itself: ZF is set when it is zero, PF when its low byte has an even number of ones. `direction` is the
// step string operations apply to SI and DI.
//
// The FLAGS image, as PUSHF, interrupts and IRET see it:
//
//	 15 14 13 12 11 10  9  8  7  6  5  4  3  2  1  0
//	  -  -  -  - OF DF IF TF SF ZF  -  AF -  PF -  CF
//
// The bits marked - come from the fixed-bits word: 0xF002 on the 8086 and 80186 (bits 12..15 and 1 set),
// 0x0002 on the 80286.
class Flags {
public:
	constexpr explicit Flags(uint16_t fixed_bits = 0xf002) : fixed_bits_(fixed_bits) {}

	uint32_t carry = 0;
	uint32_t auxiliary_carry = 0;
	uint32_t sign = 0;
	uint32_t overflow = 0;
	uint32_t trap = 0;
	uint32_t interrupt = 0;
	int32_t direction = 1;
	uint32_t zero = 0;
	uint32_t parity = 0;

	constexpr bool carry_flag() const { return carry; }
	constexpr bool auxiliary_carry_flag() const { return auxiliary_carry; }
	constexpr bool sign_flag() const { return sign; }
	constexpr bool overflow_flag() const { return overflow; }
	constexpr bool trap_flag() const { return trap; }
	constexpr bool interrupt_flag() const { return interrupt; }
	constexpr bool direction_flag() const { return direction < 0; }
	constexpr bool zero_flag() const { return !zero; }
	constexpr bool parity_flag() const { return !(std::popcount(uint8_t(parity)) & 1); }

	// ZF, SF and PF from a result of the operation's width.
	template <typename IntT> constexpr void set_from_result(IntT result) {
		zero = parity = result;
		sign = result & top_bit<IntT>;
	}

	// CF as the 0 or 1 that ADC, SBB, RCL and RCR feed into their arithmetic.
	constexpr uint32_t carry_bit() const { return carry ? 1 : 0; }

	constexpr uint16_t image() const {
		return uint16_t(fixed_bits_ | (carry_flag() ? 0x0001 : 0) | (parity_flag() ? 0x0004 : 0) |
		                (auxiliary_carry_flag() ? 0x0010 : 0) | (zero_flag() ? 0x0040 : 0) |
		                (sign_flag() ? 0x0080 : 0) | (trap_flag() ? 0x0100 : 0) | (interrupt_flag() ? 0x0200 : 0) |
		                (direction_flag() ? 0x0400 : 0) | (overflow_flag() ? 0x0800 : 0));
	}

	constexpr void set_image(uint16_t image) {
		carry = image & 0x0001;
		auxiliary_carry = image & 0x0010;
		sign = image & 0x0080;
		trap = image & 0x0100;
		interrupt = image & 0x0200;
		overflow = image & 0x0800;
		direction = (image & 0x0400) ? -1 : 1;
		zero = ~image & 0x0040;
		parity = ~image & 0x0004;
	}

	constexpr uint16_t fixed_bits() const { return fixed_bits_; }

private:
	uint16_t fixed_bits_;
};

} // namespace InstructionSet::x86
