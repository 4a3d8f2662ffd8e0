#pragma once

#include "utility/HotInline.hpp"

// The register file of the 26-bit ARM (the ARM2 of the Archimedes): sixteen registers as the current
// mode sees them, the banks the other modes keep, and the flags.
//
// R15 is the program counter and the processor status in one word:
//
//	31 30 29 28 27 26 25 ........................ 2 1 0
//	 N  Z  C  V  I  F  program counter (word address)  mode
//
// Here R15 (active[15]) holds the program counter alone; the status lives in the fields below and the
// word is assembled only where a program reads it (`pc_status`). Between instructions R15 holds the
// address of the next instruction to execute; while the instruction at A executes it holds A + 4.
//
// The flags are stored as the operations produce them, not as bits:
//	negative_flag	N is bit 31
//	zero_result	Z is set exactly when this is 0
//	carry_flag	C, as 0 or 1
//	overflow_flag	V is bit 31
//	interrupt_flags	I (bit 27, IRQs off) and F (bit 26, FIQs off), in their places in the word
// so that an ADDS costs a store of its result for N and Z, and nothing at all is spent on the flags of
// an instruction that never looks at them.

#include <array>
#include <cstddef>
#include <cstdint>

namespace InstructionSet::ARM {

// PSR bits 1..0. Every mode but User is privileged.
enum class Mode : uint32_t { User = 0, FIQ = 1, IRQ = 2, Supervisor = 3 };

namespace ConditionCode {
constexpr uint32_t Negative = 0x8000'0000;
constexpr uint32_t Zero = 0x4000'0000;
constexpr uint32_t Carry = 0x2000'0000;
constexpr uint32_t Overflow = 0x1000'0000;
constexpr uint32_t IRQDisable = 0x0800'0000;
constexpr uint32_t FIQDisable = 0x0400'0000;
} // namespace ConditionCode

// Every write of the program counter keeps these bits, so arithmetic on it wraps within 64 MB.
constexpr uint32_t ProgramCounterMask = 0x03ff'fffc;

struct Registers {
	// (Each flag apart from the one an operation also writes beside it, so that the compiler stores them
	// one by one rather than gathering them into a vector first.)
	uint32_t zero_result = 1;
	uint32_t interrupt_flags = ConditionCode::IRQDisable | ConditionCode::FIQDisable;
	uint32_t negative_flag = 0;
	Mode mode = Mode::Supervisor;
	uint32_t carry_flag = 0;
	uint32_t overflow_flag = 0;

	// Banks. user_registers holds User's R13..R14 while the mode is not User, and the shared R8..R12
	// while the mode is FIQ (at other times those five are stale). Each other bank holds its mode's
	// registers while that mode is not current.
	std::array<uint32_t, 7> user_registers{}; // R8..R14
	std::array<uint32_t, 7> fiq_registers{};  // R8..R14
	std::array<uint32_t, 2> irq_registers{};  // R13..R14
	std::array<uint32_t, 2> supervisor_registers{};

	std::array<uint32_t, 16> active{};

	// MARK: - Flags.

	bool negative() const { return negative_flag & 0x8000'0000; }
	bool zero() const { return !zero_result; }
	bool carry() const { return carry_flag; }
	bool overflow() const { return overflow_flag & 0x8000'0000; }

	void set_nz(uint32_t result) { zero_result = negative_flag = result; }

	// The status bits of R15: flags, I, F and mode, with the program counter field clear.
	VYBRM_HOT_INLINE uint32_t status() const {
		return (negative_flag & ConditionCode::Negative) | (zero_result ? 0 : ConditionCode::Zero) |
		       (carry_flag << 29) | ((overflow_flag >> 3) & ConditionCode::Overflow) | interrupt_flags | uint32_t(mode);
	}

	// R15 read with its status: the program counter plus `offset` (0, 4 or 8), wrapped, with the status
	// bits. While the instruction at A executes, offset 4 gives A + 8 and offset 8 gives A + 12.
	uint32_t pc_status(uint32_t offset) const { return ((active[15] + offset) & ProgramCounterMask) | status(); }

	// R15 read as a bare address: the same without the status bits.
	uint32_t pc(uint32_t offset) const { return (active[15] + offset) & ProgramCounterMask; }

	// MARK: - Condition codes.

	// Whether an instruction with condition `code` (bits 31..28) executes: the ARM's sixteen conditions.
	// (A table of passes by condition and NZCV costs more here: the lazy flags must first be gathered
	// into NZCV, where each case of the switch reads only the one or two flags it needs.)
	bool evaluate_condition(uint32_t code) const {
		// clang-format off
		switch(code) {
		case 0x0: return zero();                              // EQ
		case 0x1: return !zero();                             // NE
		case 0x2: return carry();                             // CS
		case 0x3: return !carry();                            // CC
		case 0x4: return negative();                          // MI
		case 0x5: return !negative();                         // PL
		case 0x6: return overflow();                          // VS
		case 0x7: return !overflow();                         // VC
		case 0x8: return carry() && !zero();                  // HI
		case 0x9: return !carry() || zero();                  // LS
		case 0xa: return negative() == overflow();            // GE
		case 0xb: return negative() != overflow();            // LT
		case 0xc: return !zero() && negative() == overflow(); // GT
		case 0xd: return zero() || negative() != overflow();  // LE
		case 0xe: return true;                                // AL
		default: return false;                                // NV
		}
		// clang-format on
	}

	// MARK: - Modes.

	// Switches the visible registers to those of `target`, saving the leaving mode's own.
	void set_mode(Mode target) {
		if(target == mode) return;

		switch(mode) {
		case Mode::User:
			copy(active, 13, user_registers, 5, 2);
			break;
		case Mode::FIQ:
			copy(active, 8, fiq_registers, 0, 7);
			break;
		case Mode::IRQ:
			copy(active, 13, irq_registers, 0, 2);
			break;
		case Mode::Supervisor:
			copy(active, 13, supervisor_registers, 0, 2);
			break;
		}

		switch(target) {
		case Mode::User:
			copy(user_registers, 5, active, 13, 2);
			break;
		case Mode::IRQ:
			copy(irq_registers, 0, active, 13, 2);
			break;
		case Mode::Supervisor:
			copy(supervisor_registers, 0, active, 13, 2);
			break;
		case Mode::FIQ:
			copy(active, 8, user_registers, 0, 5);
			copy(fiq_registers, 0, active, 8, 7);
			break;
		}

		// FIQ's R8..R12 go back for the shared ones.
		if(mode == Mode::FIQ) copy(user_registers, 0, active, 8, 5);
		mode = target;
	}

	// The status half of a PSR write: the flags always follow bits 31..28; the mode, I and F follow
	// bits 1..0, 27 and 26 only from a privileged mode, so User mode cannot leave itself this way.
	void set_status_bits(uint32_t word) {
		negative_flag = word;
		overflow_flag = word << 3;
		carry_flag = (word >> 29) & 1;
		zero_result = ~word & ConditionCode::Zero;
		if(mode != Mode::User) {
			set_mode(Mode(word & 3));
			interrupt_flags = word & (ConditionCode::IRQDisable | ConditionCode::FIQDisable);
		}
	}

private:
	template <typename From, typename To>
	static void copy(const From &from, std::size_t from_index, To &to, std::size_t to_index, std::size_t count) {
		for(std::size_t index = 0; index < count; ++index)
			to[to_index + index] = from[from_index + index];
	}
};

} // namespace InstructionSet::ARM
