#pragma once

#include "instruction_sets/x86/Flags.hpp"
#include "instruction_sets/x86/Implementation/ControlTransfer.hpp"
#include "instruction_sets/x86/ModelTraits.hpp"

#include <cstdint>
#include <type_traits>

// Arithmetic, logic, multiplication, division and the decimal adjustments. A flag these don't name keeps
// its value; where the 8086 leaves a flag undefined, it is left as it was.
namespace InstructionSet::x86::Primitive {

// A divide error: on the 8086 and 80186 interrupt 0 at once, returning after the instruction; the 80286
// makes it a fault, returning to the instruction itself. Either way no register has changed.
template <typename ContextT> void divide_error(ContextT &context) {
	if constexpr(has_descriptor_tables<ContextT>) {
		throw Exception::fault(Vector::DivideError);
	} else {
		interrupt(0, context);
	}
}

// ADD and ADC; CF is the carry out of the top bit, right also when ADC's carry-in makes the sum wrap.
template <bool with_carry, typename IntT> void add(IntT &destination, IntT source, Flags &flags) {
	const IntT carry = with_carry ? IntT(flags.carry_bit()) : IntT(0);
	const IntT result = IntT(destination + source + carry);
	flags.carry = ((destination & source) | ((destination | source) & ~result)) & top_bit<IntT>;
	flags.auxiliary_carry = (destination ^ source ^ result) & 0x10;
	flags.overflow = ~(destination ^ source) & (destination ^ result) & top_bit<IntT>;
	flags.set_from_result(result);
	destination = result;
}

// SUB, SBB and CMP (which passes a copy as its destination); CF is the borrow out of the top bit.
template <bool with_borrow, typename IntT> void sub(IntT &destination, IntT source, Flags &flags) {
	const IntT borrow = with_borrow ? IntT(flags.carry_bit()) : IntT(0);
	const IntT result = IntT(destination - source - borrow);
	flags.carry = ((source & ~destination) | (result & (source | ~destination))) & top_bit<IntT>;
	flags.auxiliary_carry = (destination ^ source ^ result) & 0x10;
	flags.overflow = (destination ^ source) & (destination ^ result) & top_bit<IntT>;
	flags.set_from_result(result);
	destination = result;
}

// AND, OR, XOR and TEST clear CF and OF; the 8086 leaves AF undefined, and AF is cleared here.
template <typename IntT> void set_logical(IntT result, Flags &flags) {
	flags.carry = flags.overflow = flags.auxiliary_carry = 0;
	flags.set_from_result(result);
}

template <typename IntT> void inc(IntT &destination, Flags &flags) {
	const IntT result = IntT(destination + 1);
	flags.overflow = destination == IntT(top_bit<IntT> - 1);
	flags.auxiliary_carry = (destination ^ result) & 0x10;
	flags.set_from_result(result);
	destination = result;
}

template <typename IntT> void dec(IntT &destination, Flags &flags) {
	const IntT result = IntT(destination - 1);
	flags.overflow = destination == top_bit<IntT>;
	flags.auxiliary_carry = (destination ^ result) & 0x10;
	flags.set_from_result(result);
	destination = result;
}

template <typename IntT> void neg(IntT &destination, Flags &flags) {
	const IntT result = IntT(-destination);
	flags.carry = result;
	flags.overflow = destination == top_bit<IntT>;
	flags.auxiliary_carry = (destination ^ result) & 0x10;
	flags.set_from_result(result);
	destination = result;
}

// The accumulator pair of multiplication and division: AH:AL for bytes, DX:AX for words.
template <typename IntT, typename ContextT> IntT &low_half(ContextT &context) {
	return context.registers.template operand<IntT>(Source::eAX);
}
template <typename IntT, typename ContextT> IntT &high_half(ContextT &context) {
	if constexpr(std::is_same_v<IntT, uint8_t>) {
		return context.registers.ah();
	} else {
		return context.registers.dx();
	}
}

// MUL and IMUL: CF and OF together say that the product needed its high half.
template <typename IntT, typename ContextT> void mul(IntT source, ContextT &context) {
	const uint32_t product = uint32_t(low_half<IntT>(context)) * source;
	low_half<IntT>(context) = IntT(product);
	high_half<IntT>(context) = IntT(product >> bit_width<IntT>);
	context.flags.carry = context.flags.overflow = product >> bit_width<IntT>;
}

template <typename IntT> using SignedT = std::make_signed_t<IntT>;

template <typename IntT, typename ContextT> void imul(IntT source, ContextT &context) {
	const int32_t product = int32_t(SignedT<IntT>(low_half<IntT>(context))) * int32_t(SignedT<IntT>(source));
	low_half<IntT>(context) = IntT(product);
	high_half<IntT>(context) = IntT(product >> bit_width<IntT>);
	context.flags.carry = context.flags.overflow = product != int32_t(SignedT<IntT>(IntT(product)));
}

// IMUL with an immediate (80186): the low half of the signed product; CF and OF say it didn't fit.
template <typename IntT> IntT imul3(IntT source, IntT multiplier, Flags &flags) {
	const int32_t product = int32_t(SignedT<IntT>(source)) * int32_t(SignedT<IntT>(multiplier));
	flags.carry = flags.overflow = product != int32_t(SignedT<IntT>(IntT(product)));
	return IntT(product);
}

// DIV: AH:AL or DX:AX by the source, quotient to the low half, remainder to the high. A zero divisor, or a
// quotient too wide for the low half, leaves every register alone and is a divide error.
template <typename IntT, typename ContextT> void div(IntT divisor, ContextT &context) {
	const uint32_t dividend = uint32_t(high_half<IntT>(context)) << bit_width<IntT> | low_half<IntT>(context);
	if(!divisor || dividend / divisor > IntT(~0)) {
		divide_error(context);
		return;
	}
	low_half<IntT>(context) = IntT(dividend / divisor);
	high_half<IntT>(context) = IntT(dividend % divisor);
}

// IDIV: signed, truncating toward zero, so the remainder takes the dividend's sign. The 8086 divides
// magnitudes and refuses a quotient whose magnitude doesn't fit seven (fifteen) bits, so -128 (-32768)
// raises interrupt 0 there too. Under a REP prefix its microcode negates the quotient (IDIV_REP). The
// division is done in 64 bits, so that -32768 × 65536 by -1 can't trap the host.
template <bool negate, typename IntT, typename ContextT> void idiv(IntT divisor, ContextT &context) {
	const int64_t dividend = int64_t(SignedT<std::conditional_t<std::is_same_v<IntT, uint8_t>, uint16_t, uint32_t>>(
	    uint32_t(high_half<IntT>(context)) << bit_width<IntT> | low_half<IntT>(context)));
	const int64_t signed_divisor = SignedT<IntT>(divisor);
	if(!signed_divisor) {
		divide_error(context);
		return;
	}
	int64_t quotient = dividend / signed_divisor;
	const int64_t remainder = dividend % signed_divisor;

	constexpr int64_t largest = int64_t(top_bit<IntT>) - 1;
	constexpr int64_t smallest = ModelTraits<ContextT::model>::accepts_most_negative_quotient ? -largest - 1 : -largest;
	if(quotient < smallest || quotient > largest) {
		divide_error(context);
		return;
	}
	if constexpr(negate) quotient = -quotient;
	low_half<IntT>(context) = IntT(quotient);
	high_half<IntT>(context) = IntT(remainder);
}

// The decimal adjustments work on AL and AH whatever the operation's width.

// AAA, AAS: an unpacked BCD digit in AL after an addition or subtraction, the carry into AH.
template <bool subtract, typename ContextT> void aaa_aas(ContextT &context) {
	auto &registers = context.registers;
	auto &flags = context.flags;
	if((registers.al() & 0x0f) > 9 || flags.auxiliary_carry_flag()) {
		if constexpr(has_descriptor_tables<ContextT>) {
			// The 80286 adjusts AX as a whole, so a carry or borrow out of AL reaches AH as well.
			registers.ax() = uint16_t(subtract ? registers.ax() - 6 : registers.ax() + 6);
		} else {
			registers.al() = uint8_t(subtract ? registers.al() - 6 : registers.al() + 6);
		}
		registers.ah() = uint8_t(subtract ? registers.ah() - 1 : registers.ah() + 1);
		flags.auxiliary_carry = flags.carry = 1;
	} else {
		flags.carry = 0;
	}
	registers.al() &= 0x0f;
}

// DAA, DAS: two packed BCD digits in AL. A step whose test fails leaves AF or CF as it was, which is then
// clear.
template <bool subtract, typename ContextT> void daa_das(ContextT &context) {
	auto &al = context.registers.al();
	auto &flags = context.flags;
	const uint8_t old_al = al;
	const bool old_auxiliary_carry = flags.auxiliary_carry_flag();
	const bool old_carry = flags.carry_flag();

	if constexpr(has_descriptor_tables<ContextT>) {
		// The 80286 tests the high digit against 0x99 whatever AF was, and its low-digit step can set CF
		// by itself: DAA when AL + 6 carries out, DAS when AL - 6 borrows after a half borrow.
		if((old_al & 0x0f) > 9) {
			al = uint8_t(subtract ? al - 6 : al + 6);
			if(!subtract && old_al >= 0xfa) flags.carry = 1;
			flags.auxiliary_carry = 1;
		} else if(old_auxiliary_carry) {
			al = uint8_t(subtract ? al - 6 : al + 6);
			if(subtract ? old_al <= 5 : old_al >= 0xfa) flags.carry = 1;
			flags.auxiliary_carry = 1;
		}
		if(old_carry || old_al > 0x99) {
			al = uint8_t(subtract ? al - 0x60 : al + 0x60);
			flags.carry = 1;
		}
		flags.set_from_result(al);
		return;
	}
	if(old_auxiliary_carry || (old_al & 0x0f) > 9) {
		al = uint8_t(subtract ? al - 6 : al + 6);
		flags.auxiliary_carry = 1;
	}
	if(old_carry || old_al > (old_auxiliary_carry ? 0x9f : 0x99)) {
		al = uint8_t(subtract ? al - 0x60 : al + 0x60);
		flags.carry = 1;
	}
	flags.set_from_result(al);
}

// AAM: AL split into AH = AL / base, AL = AL mod base; a base of 0 is a divide error.
template <typename ContextT> void aam(uint8_t base, ContextT &context) {
	if(!base) {
		divide_error(context);
		return;
	}
	auto &registers = context.registers;
	registers.ah() = uint8_t(registers.al() / base);
	registers.al() = uint8_t(registers.al() % base);
	context.flags.set_from_result(registers.al());
}

template <typename ContextT> void aad(uint8_t base, ContextT &context) {
	auto &registers = context.registers;
	registers.al() = uint8_t(registers.ah() * base + registers.al());
	registers.ah() = 0;
	context.flags.set_from_result(registers.al());
}

} // namespace InstructionSet::x86::Primitive
