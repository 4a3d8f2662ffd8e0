#pragma once

// The status register P of the 8-bit 6502s, kept as six components that the operations can set
// with plain stores: N and Z are the last result bytes that set them, so most instructions write
// one byte to both instead of computing two bits.

#include <cstdint>

namespace CPU::MOS6502Esque {

struct Flags {
	static constexpr uint8_t Carry = 0x01, Zero = 0x02, InterruptDisable = 0x04, Decimal = 0x08, Break = 0x10,
	                         Unused = 0x20, Overflow = 0x40, Negative = 0x80;

	uint8_t overflow = 0;          // 0 or 0x40.
	uint8_t carry = 0;             // 0 or 1.
	uint8_t negative_result = 0;   // N is its bit 7.
	uint8_t zero_result = 0;       // Z is set exactly when this is 0.
	uint8_t decimal = 0;           // 0 or 0x08.
	uint8_t interrupt_mask = 0xfb; // 0xfb while I is set, 0xff while clear; ANDed with the IRQ request.

	void set_nz(uint8_t value) { negative_result = zero_result = value; }
	bool interrupts_disabled() const { return !(interrupt_mask & InterruptDisable); }
	void set_interrupt_disable(bool disabled) { interrupt_mask = disabled ? 0xfb : 0xff; }

	// P as PHP and BRK push it: bits 5 and 4 set. An interrupt pushes it with bit 4 clear.
	uint8_t get_status_byte() const {
		return uint8_t((negative_result & Negative) | overflow | Unused | Break | decimal |
		               (~interrupt_mask & InterruptDisable) | (zero_result ? 0 : Zero) | carry);
	}
	// PLP and RTI: bits 5 and 4 have no storage.
	void set_status_byte(uint8_t p) {
		overflow = p & Overflow;
		carry = p & Carry;
		negative_result = p;
		zero_result = uint8_t(~p & Zero);
		decimal = p & Decimal;
		interrupt_mask = uint8_t(~p | 0xfb);
	}
};

} // namespace CPU::MOS6502Esque
