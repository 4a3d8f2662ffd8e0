#pragma once

// The 6809's programmer-visible registers and the arithmetic that sets its condition codes.
//
// The condition codes are not kept as one byte: each flag is held in the form cheapest to produce
// from a result, and CC is assembled only when a program reads it (pushes, TFR/EXG, ANDCC/ORCC).
//
//	n	negative: bit 7 of this byte (for 16-bit results, the result's high byte)
//	z	zero: the flag is SET when this byte is 0 (for 16-bit results, high byte OR low byte)
//	v	overflow: bit 7 of this byte
//	c	carry: 0 or 1
//	h	half carry: 0x10 when set, 0 when clear
//	i, f, e	IRQ mask, FIRQ mask, entire-state flag: 0 or 1

#include <cstdint>

namespace CPU::MC6809 {

struct Registers {
	uint16_t x = 0, y = 0;
	uint16_t u = 0; // User stack pointer.
	uint16_t s = 0; // System (hardware) stack pointer.
	uint16_t pc = 0;
	uint16_t d = 0; // A is the high byte, B the low byte.
	uint8_t dp = 0; // The high byte of every direct-page address.

	uint8_t n = 0, z = 0, v = 0, c = 0;
	uint8_t i = 1, h = 0, f = 1, e = 0;

	// Accumulators.
	uint8_t a() const { return uint8_t(d >> 8); }
	uint8_t b() const { return uint8_t(d); }
	void set_a(uint8_t value) { d = uint16_t((d & 0x00ff) | (value << 8)); }
	void set_b(uint8_t value) { d = uint16_t((d & 0xff00) | value); }

	// CC as a byte, bit 7 first: E F H I N Z V C.
	uint8_t cc() const {
		return uint8_t((e << 7) | (f << 6) | (h << 1) | (i << 4) | ((n >> 4) & 0x08) | (z ? 0 : 0x04) |
		               ((v >> 6) & 0x02) | c);
	}
	void set_cc(uint8_t value) {
		e = value >> 7;
		f = (value >> 6) & 1;
		h = (value >> 1) & 0x10;
		i = (value >> 4) & 1;
		n = uint8_t(value << 4) & 0x80;
		z = (value & 0x04) ? 0 : 1;
		v = uint8_t(value << 6) & 0x80;
		c = value & 1;
	}
	void andcc(uint8_t mask) { set_cc(cc() & mask); }
	void orcc(uint8_t mask) { set_cc(cc() | mask); }

	// Flag shorthands: N and Z from an 8- or 16-bit result; the loads, stores and logic also clear V.
	void set_nz8(uint8_t result) { n = z = result; }
	void set_nz16(uint16_t result) {
		n = uint8_t(result >> 8);
		z = uint8_t(result | (result >> 8));
	}
	void set_nz8_clear_v(uint8_t result) {
		set_nz8(result);
		v = 0;
	}
	void set_nz16_clear_v(uint16_t result) {
		set_nz16(result);
		v = 0;
	}

	// 8-bit addition and subtraction with a carry or borrow in: the datasheet's H, N, Z, V and C.
	uint8_t add8(uint8_t a, uint8_t m, uint8_t carry) {
		const int sum = a + m + carry;
		const auto r = uint8_t(sum);
		h = uint8_t(((a & 0xf) + (m & 0xf) + carry) & 0x10);
		set_nz8(r);
		v = uint8_t((a ^ r) & (m ^ r));
		c = uint8_t(sum >> 8);
		return r;
	}
	uint8_t sub8(uint8_t a, uint8_t m, uint8_t borrow) {
		const auto r = uint8_t(a - m - borrow);
		h = uint8_t(((a & 0xf) + (~m & 0xf) + (borrow ^ 1)) & 0x10);
		set_nz8(r);
		v = uint8_t((a ^ r) & (~m ^ r));
		c = a < m + borrow;
		return r;
	}

	void add_a(uint8_t m) { set_a(add8(a(), m, 0)); }
	void add_b(uint8_t m) { set_b(add8(b(), m, 0)); }
	void adc_a(uint8_t m) { set_a(add8(a(), m, c)); }
	void adc_b(uint8_t m) { set_b(add8(b(), m, c)); }
	void subtract_a(uint8_t m) { set_a(sub8(a(), m, 0)); }
	void subtract_b(uint8_t m) { set_b(sub8(b(), m, 0)); }
	void sbc_a(uint8_t m) { set_a(sub8(a(), m, c)); }
	void sbc_b(uint8_t m) { set_b(sub8(b(), m, c)); }
	void cmp_a(uint8_t m) { sub8(a(), m, 0); }
	void cmp_b(uint8_t m) { sub8(b(), m, 0); }

	// 16-bit addition and subtraction (ADDD, SUBD and the 16-bit compares): H is left alone.
	uint16_t add16(uint16_t value, uint16_t m) {
		const uint32_t sum = uint32_t(value) + m;
		const auto r = uint16_t(sum);
		set_nz16(r);
		v = uint8_t(((value ^ r) & (m ^ r)) >> 8);
		c = uint8_t(sum >> 16);
		return r;
	}
	uint16_t sub16(uint16_t value, uint16_t m) {
		const auto r = uint16_t(value - m);
		set_nz16(r);
		v = uint8_t(((value ^ r) & ~(m ^ r)) >> 8);
		c = value < m;
		return r;
	}
	void subtract_d(uint16_t m) { d = sub16(d, m); }

	// Decimal adjust of A after a BCD addition.
	void daa() {
		const uint8_t before = a();
		const uint8_t low_correction = (h || (before & 0x0f) > 9) ? 0x06 : 0x00;
		const auto partial = uint8_t(before + low_correction);
		const uint8_t high_correction = (c || before >= 0xa0 || partial >= 0xa0) ? 0x60 : 0x00;
		const auto r = uint8_t(partial + high_correction);
		set_a(r);
		set_nz8(r);
		v = uint8_t((r ^ before) & 0x80);
		c |= r < before;
	}

	// Shifts, rotates and the other single-operand operations, on a value; each returns the result.
	uint8_t neg(uint8_t value) {
		const auto r = uint8_t(-value);
		set_nz8(r);
		v = value == 0x80 ? 0x80 : 0;
		c = value != 0;
		return r;
	}
	uint8_t com(uint8_t value) {
		const auto r = uint8_t(~value);
		set_nz8_clear_v(r);
		c = 1;
		return r;
	}
	uint8_t lsr(uint8_t value) {
		const auto r = uint8_t(value >> 1);
		set_nz8(r);
		c = value & 1;
		return r;
	}
	uint8_t ror(uint8_t value) {
		const auto r = uint8_t((c << 7) | (value >> 1));
		set_nz8(r);
		c = value & 1;
		return r;
	}
	uint8_t asr(uint8_t value) {
		const auto r = uint8_t((value >> 1) | (value & 0x80));
		set_nz8(r);
		c = value & 1;
		return r;
	}
	uint8_t asl(uint8_t value) {
		const auto r = uint8_t(value << 1);
		set_nz8(r);
		v = value ^ r;
		c = value >> 7;
		return r;
	}
	uint8_t rol(uint8_t value) {
		const auto r = uint8_t((value << 1) | c);
		set_nz8(r);
		v = value ^ r;
		c = value >> 7;
		return r;
	}
	uint8_t dec(uint8_t value) {
		const auto r = uint8_t(value - 1);
		set_nz8(r);
		v = r == 0x7f ? 0x80 : 0;
		return r;
	}
	uint8_t inc(uint8_t value) {
		const auto r = uint8_t(value + 1);
		set_nz8(r);
		v = r == 0x80 ? 0x80 : 0;
		return r;
	}
	void tst(uint8_t value) { set_nz8_clear_v(value); }
	uint8_t clr() {
		n = v = c = 0;
		z = 0;
		return 0;
	}

	// TFR and EXG register codes: 0 D, 1 X, 2 Y, 3 U, 4 S, 5 PC, 8 A, 9 B, 10 CC, 11 DP. Reading
	// gives 16 bits: A and B come up as 0xFF00 | value, CC and DP as the byte in both halves, an
	// undefined code as 0xFFFF. Writing an 8-bit register takes the low byte; undefined codes are ignored.
	uint16_t transfer_source(int code) const {
		switch(code) {
		case 0:
			return d;
		case 1:
			return x;
		case 2:
			return y;
		case 3:
			return u;
		case 4:
			return s;
		case 5:
			return pc;
		case 8:
			return uint16_t(0xff00 | a());
		case 9:
			return uint16_t(0xff00 | b());
		case 10:
			return uint16_t(cc() * 0x0101);
		case 11:
			return uint16_t(dp * 0x0101);
		default:
			return 0xffff;
		}
	}
	void transfer_destination(int code, uint16_t value) {
		switch(code) {
		case 0:
			d = value;
			break;
		case 1:
			x = value;
			break;
		case 2:
			y = value;
			break;
		case 3:
			u = value;
			break;
		case 4:
			s = value;
			break;
		case 5:
			pc = value;
			break;
		case 8:
			set_a(uint8_t(value));
			break;
		case 9:
			set_b(uint8_t(value));
			break;
		case 10:
			set_cc(uint8_t(value));
			break;
		case 11:
			dp = uint8_t(value);
			break;
		default:
			break;
		}
	}
	void tfr(uint8_t postbyte) { transfer_destination(postbyte & 0xf, transfer_source(postbyte >> 4)); }
	void exg(uint8_t postbyte) {
		const uint16_t first = transfer_source(postbyte >> 4);
		const uint16_t second = transfer_source(postbyte & 0xf);
		transfer_destination(postbyte & 0xf, first);
		transfer_destination(postbyte >> 4, second);
	}
};

} // namespace CPU::MC6809
