#pragma once

// Indexed addressing: the post-byte's forms, their address arithmetic and its cost.
//
// P is the post-byte, R the register in bits 6..5 (X, Y, U, S). With bit 7 clear, bits 4..0 are a
// signed offset (-16..15) from R; with bit 7 set the low nibble picks the form and bit 4 asks for
// indirection, except for ,R+ and ,-R, which have none:
//
//	nibble	form		address			offset bytes	idle cycles
//	0	,R+		R, then R += 1		0		2
//	1	,R++		R, then R += 2		0		3
//	2	,-R		R -= 1, then R		0		2
//	3	,--R		R -= 2, then R		0		3
//	4	,R		R			0		0
//	5	B,R		R + B (signed)		0		1
//	6	A,R		R + A (signed)		0		1
//	8	n8,R		R + n8 (signed)		1		1
//	9	n16,R		R + n16			2		3
//	B	D,R		R + D			0		4
//	C	n8,PCR		PC + n8 (signed)	1		1
//	D	n16,PCR		PC + n16		2		4
//	F	[n16]		n16			2		1
//	7, A, E	undefined	R, as ,R		0		0
//
// PC in the PC-relative forms is the address of the byte after the last offset byte; all sums wrap
// at 16 bits. Indirection costs three more cycles in the run loop: the pointer's two reads and one idle.

#include "Registers.hpp"

#include "utility/HotInline.hpp"

#include <cstdint>

namespace CPU::MC6809 {

struct IndexedOperand {
	uint8_t postbyte = 0;
	uint16_t offset = 0; // The offset bytes as read: an 8-bit offset in the low byte, 16 bits high byte first.
};

VYBRM_HOT_INLINE constexpr int indexed_offset_bytes(uint8_t postbyte) {
	if(!(postbyte & 0x80)) return 0;
	switch(postbyte & 0xf) {
	case 0x8:
	case 0xc:
		return 1;
	case 0x9:
	case 0xd:
	case 0xf:
		return 2;
	default:
		return 0;
	}
}

VYBRM_HOT_INLINE constexpr bool indexed_is_indirect(uint8_t postbyte) {
	if((postbyte & 0x90) != 0x90) return false;
	const int form = postbyte & 0xf;
	return form != 0x0 && form != 0x2;
}

VYBRM_HOT_INLINE constexpr int indexed_extra_cycles(uint8_t postbyte) {
	if(!(postbyte & 0x80)) return 1;
	constexpr int cycles[16] = {2, 3, 2, 3, 0, 1, 1, 0, 1, 3, 0, 4, 1, 4, 0, 1};
	return cycles[postbyte & 0xf];
}
constexpr int indexed_extra_cycles(IndexedOperand operand) { return indexed_extra_cycles(operand.postbyte); }

// The base register's value for the form, with its auto-increment or auto-decrement applied.
VYBRM_HOT_INLINE uint16_t indexed_base_address(IndexedOperand operand, Registers &registers) {
	uint16_t *const bases[4] = {&registers.x, &registers.y, &registers.u, &registers.s};
	uint16_t &base = *bases[(operand.postbyte >> 5) & 3];
	if(!(operand.postbyte & 0x80)) return base;

	switch(operand.postbyte & 0xf) {
	case 0x0:
		return base++;
	case 0x1: {
		const uint16_t value = base;
		base = uint16_t(base + 2);
		return value;
	}
	case 0x2:
		return --base;
	case 0x3:
		return base = uint16_t(base - 2);
	default:
		return base;
	}
}

// The effective address of the form, before any indirection; reads PC as it stands.
VYBRM_HOT_INLINE uint16_t indexed_effective_address(IndexedOperand operand, Registers &registers) {
	const uint16_t base = indexed_base_address(operand, registers);
	const uint8_t postbyte = operand.postbyte;
	if(!(postbyte & 0x80)) {
		const int offset = (postbyte & 0x10) ? int(postbyte & 0x1f) - 32 : int(postbyte & 0x0f);
		return uint16_t(base + offset);
	}

	switch(postbyte & 0xf) {
	case 0x5:
		return uint16_t(base + int8_t(registers.b()));
	case 0x6:
		return uint16_t(base + int8_t(registers.a()));
	case 0x8:
		return uint16_t(base + int8_t(operand.offset));
	case 0x9:
		return uint16_t(base + operand.offset);
	case 0xb:
		return uint16_t(base + registers.d);
	case 0xc:
		return uint16_t(registers.pc + int8_t(operand.offset));
	case 0xd:
		return uint16_t(registers.pc + operand.offset);
	case 0xf:
		return operand.offset;
	default:
		return base;
	}
}

} // namespace CPU::MC6809
