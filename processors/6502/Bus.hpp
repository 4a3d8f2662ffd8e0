#pragma once

// Typed addresses and data for bus handlers whose every cycle is a template instance.
//
// A core that knows, at compile time, that an access is to the zero page, the stack page or the
// vector page says so through the address's type, so a machine's handler can decode such an
// access without comparing the address with anything. Each kind converts to the full address.
// A read hands the handler a byte to fill by reference, a write hands it the byte by value.

#include <cstdint>

namespace Bus::Address {

template <typename IntT> struct Literal {
	IntT address;
	constexpr operator IntT() const { return address; }
};

// Offsets within the three fixed pages of a 6502's address space.
struct PageZero {
	uint8_t offset;
	constexpr operator uint16_t() const { return offset; }
};
struct PageOne {
	uint8_t offset;
	constexpr operator uint16_t() const { return uint16_t(0x0100 | offset); }
};
struct VectorPage {
	uint8_t offset;
	constexpr operator uint16_t() const { return uint16_t(0xff00 | offset); }
};

} // namespace Bus::Address

namespace Bus::Data {

enum class AccessType { Read, Write };

template <typename IntT, AccessType type> struct Value;
template <typename IntT> struct Value<IntT, AccessType::Read> { using type = IntT &; };
template <typename IntT> struct Value<IntT, AccessType::Write> { using type = IntT; };

} // namespace Bus::Data
