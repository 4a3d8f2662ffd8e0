#pragma once

#include "instruction_sets/x86/Instruction.hpp"

#include <bit>
#include <cstdint>
#include <type_traits>

namespace InstructionSet::x86 {

// The register file: fifteen 16-bit registers, AX CX DX BX SP BP SI DI IP ES CS SS DS FS GS, each stored
// low byte first. The byte registers are halves of the first four, addressed in place, so a write to AH
// leaves AL as it was:
//
//	byte source  0  1  2  3  4  5  6  7
//	register     AL CL DL BL AH CH DH BH
//
// FS and GS exist for the later parts' decoders; the 8086 and 80286 never name them.
class Registers {
public:
	static_assert(std::endian::native == std::endian::little,
	              "the byte registers are found in place inside the words they halve");

	constexpr Registers() { values_[Index::CS] = 0xffff; }

	// A general register as a byte (source 0..7: AL..BH) or word (0..7: AX..DI, 8..13: ES..GS) operand.
	template <typename IntT> IntT &operand(Source source) {
		if constexpr(std::is_same_v<IntT, uint8_t>) {
			return byte(source);
		} else {
			return values_[uint8_t(source) + (source >= Source::ES)];
		}
	}

	uint8_t &byte(Source source) { return reinterpret_cast<uint8_t *>(values_)[byte_index(source)]; }
	uint8_t byte(Source source) const { return reinterpret_cast<const uint8_t *>(values_)[byte_index(source)]; }

	// A general register 0..7 as a 16-bit value, as addresses read them whatever the operation's width.
	uint16_t &word(Source source) { return values_[uint8_t(source)]; }
	uint16_t word(Source source) const { return values_[uint8_t(source)]; }

	// A segment register, ES..GS.
	uint16_t &segment(Source source) { return values_[uint8_t(source) + 1]; }
	uint16_t segment(Source source) const { return values_[uint8_t(source) + 1]; }

	uint16_t &ax() { return values_[Index::AX]; }
	uint16_t &cx() { return values_[Index::CX]; }
	uint16_t &dx() { return values_[Index::DX]; }
	uint16_t &bx() { return values_[Index::BX]; }
	uint16_t &sp() { return values_[Index::SP]; }
	uint16_t &bp() { return values_[Index::BP]; }
	uint16_t &si() { return values_[Index::SI]; }
	uint16_t &di() { return values_[Index::DI]; }
	uint16_t &ip() { return values_[Index::IP]; }
	uint16_t &es() { return values_[Index::ES]; }
	uint16_t &cs() { return values_[Index::CS]; }
	uint16_t &ss() { return values_[Index::SS]; }
	uint16_t &ds() { return values_[Index::DS]; }
	uint16_t &fs() { return values_[Index::FS]; }
	uint16_t &gs() { return values_[Index::GS]; }

	uint8_t &al() { return byte(Source::eAX); }
	uint8_t &ah() { return byte(Source::eSP); }
	uint8_t &cl() { return byte(Source::eCX); }

private:
	// AL..BL are the low bytes of the first four words, AH..BH their high bytes.
	static constexpr int byte_index(Source source) {
		const int index = uint8_t(source);
		return ((index & 3) << 1) | (index >> 2);
	}

	enum Index { AX, CX, DX, BX, SP, BP, SI, DI, IP, ES, CS, SS, DS, FS, GS, Count };
	uint16_t values_[Count]{};
};

} // namespace InstructionSet::x86
