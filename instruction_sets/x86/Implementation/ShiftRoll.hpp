#pragma once

#include "instruction_sets/x86/Flags.hpp"

#include <cstdint>
#include <type_traits>

// Shifts and rotates by a count of 0..255 as the processor passes it on: the 8086 uses the whole count, so
// SHL AX, CL with CL = 32 clears AX; the 80186 onwards mask it to five bits first (ModelTraits). A count
// of 0 stores nothing and changes no flag. AF is never changed.
namespace InstructionSet::x86::Primitive {

template <typename IntT> constexpr uint32_t bit(IntT value, int index) { return (uint32_t(value) >> index) & 1; }

template <typename IntT> void rol(IntT &destination, int count, Flags &flags) {
	if(!count) return;
	constexpr int w = bit_width<IntT>;
	const int k = count & (w - 1);
	const IntT result = IntT(k ? (destination << k) | (destination >> (w - k)) : destination);
	flags.carry = result & 1;
	flags.overflow = bit(result, 0) ^ bit(result, w - 1);
	destination = result;
}

template <typename IntT> void ror(IntT &destination, int count, Flags &flags) {
	if(!count) return;
	constexpr int w = bit_width<IntT>;
	const int k = count & (w - 1);
	const IntT result = IntT(k ? (destination >> k) | (destination << (w - k)) : destination);
	flags.carry = result & top_bit<IntT>;
	flags.overflow = (result ^ (result << 1)) & top_bit<IntT>;
	destination = result;
}

// RCL and RCR rotate the w + 1 bits of CF and the operand together, so a count that is a multiple of
// w + 1 leaves both as they were.
template <bool left, typename IntT> void rotate_through_carry(IntT &destination, int count, Flags &flags) {
	if(!count) return;
	constexpr int w = bit_width<IntT>;
	const int k = count % (w + 1);
	const uint32_t d = destination;
	uint32_t carry = flags.carry_bit();
	IntT result = destination;
	if(k) {
		if constexpr(left) {
			result = IntT((d << k) | (d >> (w + 1 - k)) | (carry << (k - 1)));
			carry = bit(d, w - k);
		} else {
			result = IntT((d >> k) | (d << (w + 1 - k)) | (carry << (w - k)));
			carry = bit(d, k - 1);
		}
	}
	flags.carry = carry;
	flags.overflow = left ? carry ^ bit(result, w - 1) : bit(result, w - 1) ^ bit(result, w - 2);
	destination = result;
}

template <typename IntT> void rcl(IntT &destination, int count, Flags &flags) {
	rotate_through_carry<true>(destination, count, flags);
}
template <typename IntT> void rcr(IntT &destination, int count, Flags &flags) {
	rotate_through_carry<false>(destination, count, flags);
}

// SAL: the last bit shifted out is CF; OF is CF XOR the new top bit, for every count.
template <typename IntT> void sal(IntT &destination, int count, Flags &flags) {
	if(!count) return;
	constexpr int w = bit_width<IntT>;
	const uint32_t d = destination;
	const IntT result = count < w ? IntT(d << count) : IntT(0);
	flags.carry = count <= w ? bit(d, w - count) : 0;
	flags.overflow = flags.carry ^ bit(result, w - 1);
	flags.set_from_result(result);
	destination = result;
}

// SAR: the sign copied in; past the width every bit is the sign, and so is CF.
template <typename IntT> void sar(IntT &destination, int count, Flags &flags) {
	if(!count) return;
	constexpr int w = bit_width<IntT>;
	using SignedT = std::make_signed_t<IntT>;
	const int32_t d = SignedT(destination);
	const IntT result = IntT(d >> (count < w ? count : w - 1));
	flags.carry = count < w ? bit(destination, count - 1) : bit(destination, w - 1);
	flags.overflow = 0;
	flags.set_from_result(result);
	destination = result;
}

// SHR: OF is the old top bit for a single shift, clear for more.
template <typename IntT> void shr(IntT &destination, int count, Flags &flags) {
	if(!count) return;
	constexpr int w = bit_width<IntT>;
	const uint32_t d = destination;
	const IntT result = count < w ? IntT(d >> count) : IntT(0);
	flags.carry = count <= w ? bit(d, count - 1) : 0;
	flags.overflow = count == 1 ? bit(d, w - 1) : 0;
	flags.set_from_result(result);
	destination = result;
}

// SETMO, and SETMOC when CL is nonzero: the 8086's undocumented /6 of the shift group writes all ones and
// leaves the flags of an OR with all ones.
template <typename IntT> void setmo(IntT &destination, Flags &flags) {
	destination = IntT(~0);
	flags.carry = flags.auxiliary_carry = flags.overflow = 0;
	flags.set_from_result(destination);
}

} // namespace InstructionSet::x86::Primitive
