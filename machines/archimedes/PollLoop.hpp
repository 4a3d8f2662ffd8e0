#pragma once

// A program waiting on the I/O controller: three instructions in ROM that read one of its interrupt
// registers, test what they read and branch back while it is not yet what they wait for,
//
//	L:	LDR{B} Rd, [Rn, #±offset]	the register; Rd is neither Rn nor R15
//	L+4:	TST, TEQ, CMP or CMN Rd, #immediate
//	L+8:	B<cond> L
//
// Once the loop has gone round with the register as it reads now, every further time round leaves
// the processor exactly as it was: Rd holds what the register reads, the flags are what the test
// makes of that, and the branch is taken. Nothing else changes, the read has no effect of its own
// (these registers are only looked at), and ROM cannot change under the loop, so until the register
// or the interrupt lines change the processor's steps need not run at all, as long as whole times
// round are what is left out: three steps from wherever in the loop the processor is.
//
// `steady` says whether the processor is at that fixed point, judged from the registers and the I/O
// controller as they are, without running anything: in the loop, Rd equal to the register's reading
// and the flags (as far as the test sets them) equal to the test's result of it, with the branch
// taken on them. The machine asks it only of loops in the ROM area, where the words are fixed.

#include "machines/archimedes/ARM/Registers.hpp"

#include <bit>
#include <cstdint>

namespace Archimedes {

class PollLoop {
public:
	static constexpr uint32_t ROMStart = 0x380'0000;
	static constexpr uint32_t AddressEnd = 0x400'0000;

	// Whether the program counter (the next instruction's address) lies in the loop last found.
	bool contains(uint32_t pc) const { return pc - start_ <= 8; }

	// Looks for a loop around `pc` in the ROM area; `word_at(address)` gives a ROM word. On success the
	// loop is the one `contains` and `steady` test from now on.
	template <typename WordAtT> bool find(uint32_t pc, WordAtT &&word_at) {
		for(uint32_t start = pc - 8; start != pc + 4; start += 4) {
			if(start < ROMStart || start > AddressEnd - 12) continue;
			if(decode(start, word_at(start), word_at(start + 4), word_at(start + 8))) return true;
		}
		start_ = NoLoop;
		return false;
	}

	// Whether a processor with these registers is at the loop's fixed point, given the I/O controller
	// `ioc` (whose `interrupt_register` answers what the load reads). Mode and the interrupt lines are
	// the caller's to check too: a User-mode read of the I/O controller aborts.
	template <typename IOControllerT>
	bool steady(const InstructionSet::ARM::Registers &registers, const IOControllerT &ioc) const {
		if(!contains(registers.active[15]) || registers.mode == InstructionSet::ARM::Mode::User) return false;

		const uint32_t base = registers.active[rn_];
		const uint32_t address = add_ ? base + offset_ : base - offset_;
		if(address - 0x300'0000 >= 0x40'0000) return false; // the I/O controller's range, privileged
		uint8_t byte;
		if(!ioc.interrupt_register(address, byte)) return false;
		const uint32_t value = byte_ ? byte : std::rotr(0xff00'ffff | (uint32_t(byte) << 16), int((address & 3) * 8));
		if(registers.active[rd_] != value) return false;

		uint32_t result = 0;
		bool carry = registers.carry(), overflow = registers.overflow();
		switch(test_) {
		case Test::TST:
			result = value & immediate_;
			if(rotated_) carry = immediate_ >> 31;
			break;
		case Test::TEQ:
			result = value ^ immediate_;
			if(rotated_) carry = immediate_ >> 31;
			break;
		case Test::CMP:
			result = value - immediate_;
			carry = value >= immediate_;
			overflow = ((value ^ immediate_) & (value ^ result)) >> 31;
			break;
		case Test::CMN:
			result = value + immediate_;
			carry = result < value;
			overflow = (~(value ^ immediate_) & (value ^ result)) >> 31;
			break;
		}
		if(registers.negative() != bool(result >> 31) || registers.zero() != !result || registers.carry() != carry ||
		   registers.overflow() != overflow) {
			return false;
		}
		return registers.evaluate_condition(condition_);
	}

private:
	static constexpr uint32_t NoLoop = 0x8000'0000; // no program counter lies within 8 bytes above it

	enum class Test : uint8_t { TST, TEQ, CMP, CMN };

	uint32_t start_ = NoLoop;
	uint32_t rd_ = 0, rn_ = 0, offset_ = 0, immediate_ = 0, condition_ = 0;
	bool add_ = false, byte_ = false, rotated_ = false;
	Test test_ = Test::TST;

	bool decode(uint32_t start, uint32_t load, uint32_t test, uint32_t branch) {
		// LDR or LDRB, always, immediate offset, pre-indexed, no write-back.
		if(load >> 28 != 0xe || (load & 0x0f30'0000) != 0x0510'0000) return false;
		const uint32_t rn = (load >> 16) & 0xf, rd = (load >> 12) & 0xf;
		if(rn == 15 || rd == 15 || rn == rd) return false;

		// A test with an immediate operand, always, reading Rd, with a destination field other than
		// R15 (which would make it a PSR write).
		const uint32_t opcode = (test >> 21) & 0xf;
		if(test >> 28 != 0xe || (test & 0x0e10'0000) != 0x0210'0000 || opcode < 8 || opcode > 11 ||
		   ((test >> 16) & 0xf) != rd || ((test >> 12) & 0xf) == 15) {
			return false;
		}

		// B (not BL) back to the load: the target is its own address + 8 + 4 x offset, here 16 bytes back.
		if(branch >> 28 == 0xf || (branch & 0x0f00'0000) != 0x0a00'0000 || (branch & 0xff'ffff) != 0xff'fffc) {
			return false;
		}

		start_ = start;
		rd_ = rd;
		rn_ = rn;
		offset_ = load & 0xfff;
		add_ = load & 0x0080'0000;
		byte_ = load & 0x0040'0000;
		const uint32_t rotate = (test >> 7) & 0x1e;
		immediate_ = std::rotr(test & 0xff, int(rotate));
		rotated_ = rotate;
		test_ = Test(opcode - 8);
		condition_ = branch >> 28;
		return true;
	}
};

} // namespace Archimedes
