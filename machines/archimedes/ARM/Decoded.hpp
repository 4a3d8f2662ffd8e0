#pragma once

// Instructions decoded once, for the executor's `run`.
//
// A word's decoded form depends on nothing but the word: which of a set of routines specialised at
// build time performs it (its kind) and the fields that routine reads, already extracted (register
// numbers, a rotated immediate, a shift amount, a register list and its length, a branch offset). So
// an entry of the cache of decoded forms holds its word, and serves an instruction exactly when the
// words match: it needs no invalidation when a program changes its own code, pages move or modes
// change. Each kind's routine takes only instructions that touch nothing but registers and
// plain memory; every other word decodes as General and takes the ordinary dispatch.
//
// The kinds:
//	General		anything else (R15 in a field, multiplies, LSR and ASR by 32, rare addressing
//			forms, S-bit block transfers, SWI, coprocessor space)
//	Skip		no effect whatever the flags: condition NV, or TST, TEQ, CMP and CMN without S
//	data processing	by opcode, S and the second operand's form: an immediate (pre-rotated; the rotation
//			kept for the carry), a register as it is, a register shifted by LSL, LSR, ASR or ROR
//			1..31, RRX, or a register shifted by the amount in another
//	single transfer	by bits 25..20 (register or immediate offset, P, U, B, W, L); a register offset
//			only as LSL 0..31
//	block transfer	by bits 24..20 (P, U, W, L; S clear); a list neither empty nor holding R15,
//			kept also as the register numbers in order, four bits each
//	Branch, BranchLink, MovePC (MOV PC, Rm with Rm not R15)

#include <bit>
#include <cstdint>

namespace InstructionSet::ARM {

namespace DataProcessing {
enum Opcode : uint32_t { AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN };

// The logical operations take C from the shifter and leave V alone; the arithmetic ones set C and V
// from the sum.
constexpr bool is_logical(uint32_t opcode) {
	return opcode == AND || opcode == EOR || opcode == TST || opcode == TEQ || opcode >= ORR;
}
// TST, TEQ, CMP and CMN write no register.
constexpr bool is_test(uint32_t opcode) { return opcode >= TST && opcode <= CMN; }

// Whether a data processing instruction names R15 in a register field it uses: Rn and Rd, and with a
// register operand Rm, and Rs where the shift is by register. A field holds 15 exactly when its nibble
// of the inverted word is zero, which the borrow of a subtraction finds in all at once (a borrow carried
// past a field reaches the next only where a lower field was zero already).
template <bool immediate> constexpr bool names_r15(uint32_t instruction) {
	const uint32_t fields = immediate ? 0x1'1000 : 0x1'1001 | ((instruction & 0x10) << 4);
	const uint32_t inverted = ~instruction;
	return (inverted - fields) & ~inverted & (fields << 3);
}
} // namespace DataProcessing

struct alignas(32) DecodedInstruction {
	uint32_t word = 0;
	uint16_t kind = 0;
	uint8_t rd = 0, rn = 0, rm = 0;
	uint8_t rs = 0;     // Rs; for a block with the base listed, 1 + the number of registers listed below it
	uint8_t amount = 0; // shift amount; an immediate's rotation; a block's length in bytes
	uint32_t value = 0; // immediate operand; immediate offset; register list; branch offset in bytes + 4
	// Where the executor performs it; the executor's own, filled in as it takes the form.
	const void *code = nullptr;
	uint64_t registers = 0; // a block's registers in ascending order, four bits each from bit 0
};

namespace Decoded {

enum Form : uint32_t {
	Immediate,
	Register,
	LSL,
	LSR,
	ASR,
	ROR,
	RRX,
	LSLByRegister,
	LSRByRegister,
	ASRByRegister,
	RORByRegister,
	FormCount
};

constexpr uint32_t General = 0;
constexpr uint32_t Skip = 1;
constexpr uint32_t DataProcessingBase = 2;
constexpr uint32_t SingleTransferBase = DataProcessingBase + 32 * FormCount;
constexpr uint32_t BlockTransferBase = SingleTransferBase + 64;
constexpr uint32_t Branch = BlockTransferBase + 32;
constexpr uint32_t BranchLink = Branch + 1;
constexpr uint32_t MovePC = BranchLink + 1;
constexpr uint32_t KindCount = MovePC + 1;

constexpr uint32_t data_processing(uint32_t opcode, bool set_flags, Form form) {
	return DataProcessingBase + (opcode * 2 + set_flags) * FormCount + form;
}

// The cache: direct-mapped by the instruction's address, so that a run of instructions fills a run of
// entries; an entry serves whatever address finds it as long as its word is the word there.
constexpr int CacheBits = 12;
constexpr uint32_t cache_slot(uint32_t address) { return (address >> 2) & ((1u << CacheBits) - 1); }

constexpr DecodedInstruction decode(uint32_t word) {
	DecodedInstruction decoded;
	decoded.word = word;
	decoded.kind = General;
	decoded.rd = uint8_t((word >> 12) & 0xf);
	decoded.rn = uint8_t((word >> 16) & 0xf);
	decoded.rm = uint8_t(word & 0xf);
	const auto kind = [&](uint32_t value) {
		decoded.kind = uint16_t(value);
		return decoded;
	};

	if(word >> 28 == 0xf) return kind(Skip);
	const uint32_t dispatch_case = (word >> 20) & 0xff;
	if(dispatch_case < 0x40) {
		using namespace DataProcessing;
		const bool immediate = dispatch_case & 0x20;
		const uint32_t opcode = (dispatch_case >> 1) & 0xf;
		const bool set_flags = dispatch_case & 1;
		if(is_test(opcode) && !set_flags) return kind(Skip);
		if((word & 0x0fff'fff0) == 0x01a0'f000 && decoded.rm != 15) return kind(MovePC);
		if(immediate ? names_r15<true>(word) : names_r15<false>(word)) return decoded;
		if(immediate) {
			decoded.amount = uint8_t((word >> 7) & 0x1e);
			decoded.value = std::rotr(word & 0xff, decoded.amount);
			return kind(data_processing(opcode, set_flags, Immediate));
		}
		if(word & 0x10) {
			// (Multiplies, bits 7..4 = 1001, are General.)
			if(word & 0x80) return decoded;
			decoded.rs = uint8_t((word >> 8) & 0xf);
			return kind(data_processing(opcode, set_flags, Form(LSLByRegister + ((word >> 5) & 3))));
		}
		const uint32_t amount = (word >> 7) & 0x1f;
		decoded.amount = uint8_t(amount);
		switch((word >> 5) & 3) {
		case 0:
			return kind(data_processing(opcode, set_flags, amount ? LSL : Register));
		case 1:
			return amount ? kind(data_processing(opcode, set_flags, LSR)) : decoded;
		case 2:
			return amount ? kind(data_processing(opcode, set_flags, ASR)) : decoded;
		default:
			return kind(data_processing(opcode, set_flags, amount ? ROR : RRX));
		}
	}
	if(dispatch_case < 0x80) {
		const bool register_offset = dispatch_case & 0x20;
		const bool pre_indexed = dispatch_case & 0x10;
		const bool user_form = !pre_indexed && (dispatch_case & 0x02);
		if(user_form || decoded.rn == 15 || decoded.rd == 15) return decoded;
		if(register_offset) {
			if(word & 0x70 || decoded.rm == 15) return decoded;
			decoded.amount = uint8_t((word >> 7) & 0x1f);
		} else {
			decoded.value = word & 0xfff;
		}
		return kind(SingleTransferBase + (dispatch_case & 0x3f));
	}
	if(dispatch_case < 0xa0) {
		const uint32_t list = word & 0xffff;
		if(dispatch_case & 0x04 || decoded.rn == 15 || list - 1 >= 0x7fff) return decoded;
		decoded.value = list;
		decoded.amount = uint8_t(std::popcount(list) * 4);
		for(uint32_t remaining = list, shift = 0; remaining; remaining &= remaining - 1, shift += 4)
			decoded.registers |= uint64_t(std::countr_zero(remaining)) << shift;
		// Whether the base is in the list, and for a store where it is not the first, its place.
		if((list >> decoded.rn) & 1) decoded.rs = uint8_t(1 + std::popcount(list & ((1u << decoded.rn) - 1)));
		return kind(BlockTransferBase + (dispatch_case & 0x1f));
	}
	if(dispatch_case < 0xc0) {
		decoded.value = (word << 2) + 4;
		return kind(dispatch_case & 0x10 ? BranchLink : Branch);
	}
	return decoded;
}

} // namespace Decoded
} // namespace InstructionSet::ARM
