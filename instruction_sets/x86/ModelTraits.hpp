#pragma once

#include "instruction_sets/x86/Decoder.hpp"
#include "instruction_sets/x86/Model.hpp"

#include <cstdint>

namespace InstructionSet::x86 {

// Everything the execution template does differently by processor, in one place.
template <Model model> struct ModelTraits {
	// The decoder whose instructions this part performs: the 8086's, or the 80286's for the 80186 and
	// 80286, whose instruction sets it decodes alike outside the 0x0F page.
	using DecoderT = Decoder<model == Model::i8086 ? Model::i8086 : Model::i80286>;

	// Operation values 102..104: the 8086's undocumented SETMOC, SETMO and IDIV under a repeat prefix,
	// which the 80186 replaced with BOUND, ENTER and LEAVE (0x62, 0xC8, 0xC9).
	static constexpr bool has_80186_operations = model != Model::i8086;

	// The 8086 shifts and rotates by all eight bits of the count; the 80186 onwards use the low five.
	static constexpr uint8_t shift_count_mask = model == Model::i8086 ? 0xff : 0x1f;

	// The 8086's microcode divides magnitudes and refuses a quotient whose magnitude reaches 0x80 (0x8000)
	// before giving it a sign, so IDIV never produces -128 or -32768 there; the 80186 onwards accept them.
	static constexpr bool accepts_most_negative_quotient = model != Model::i8086;

	// The 80286 checks every access against its segment's descriptor, has descriptor tables and faults
	// where the earlier parts carry on.
	static constexpr bool checks_protection = model == Model::i80286;

	// The bits that every FLAGS image shows set (bits 12..15 read as ones before the 80286).
	static constexpr uint16_t fixed_flags = model == Model::i80286 ? 0x0002 : 0xf002;
};

} // namespace InstructionSet::x86
