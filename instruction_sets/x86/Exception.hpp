#pragma once

#include <cstdint>

namespace InstructionSet::x86 {

// A fault of the 80286: the vector in bits 16..23 of its code, the error code in bits 0..15. Thrown by an
// access or an operation that the processor refuses, it unwinds the instruction to perform's entry, which
// hands it to the instruction step for delivery with IP back at the instruction's first byte. Only the
// failure path throws, so the ordinary path pays nothing for it.
struct Exception {
	uint32_t code;

	static constexpr Exception fault(uint8_t vector, uint16_t error_code = 0) {
		return Exception{uint32_t(vector) << 16 | error_code};
	}
	constexpr uint8_t vector() const { return uint8_t(code >> 16); }
	constexpr uint16_t error_code() const { return uint16_t(code); }
};

// The vectors the 80286 raises itself.
namespace Vector {
constexpr uint8_t DivideError = 0;
constexpr uint8_t Overflow = 4;
constexpr uint8_t BoundRange = 5;
constexpr uint8_t InvalidOpcode = 6;
constexpr uint8_t DeviceNotAvailable = 7;
constexpr uint8_t DoubleFault = 8;
constexpr uint8_t SegmentNotPresent = 11;
constexpr uint8_t GeneralProtection = 13;
} // namespace Vector

} // namespace InstructionSet::x86
