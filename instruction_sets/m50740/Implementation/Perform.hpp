#pragma once

// The performers: one instance of `Executor::perform` per pair of operation and addressing mode that the
// opcode map gives, each with its cycle count, operand fetch and operation fixed at compile time.
//
// Every performer works in the same order, which the timing of the port handler and the timers rests on:
//	1. charge the instruction's cycles (plus the T flag's extra, where the operation has one);
//	2. take the operand bytes straight from memory at PC + 1 and PC + 2 and step PC past the instruction;
//	3. do the operation, its data accesses going through `read` and `write`;
//	4. a taken branch then moves PC and charges 2 more cycles.
//
// Legend: lo and hi are the bytes after the opcode; M is the byte at the effective address; with T set,
// M(X) is the zero-page byte at X, which ADC, SBC, AND, ORA, EOR, CMP and LDA use in place of A.

#include "instruction_sets/m50740/Executor.hpp"

namespace InstructionSet::M50740 {

template <Operation operation, AddressingMode mode> void Executor::perform() {
	using Op = Operation;
	using Mode = AddressingMode;
	constexpr int op = int(operation);
	constexpr int instruction_length = 1 + operand_size(mode);
	constexpr int cycles = base_cycles(operation, mode);
	constexpr int t_extra = t_flag_extra_cycles(operation);

	// 1. Cycles first.
	if constexpr(t_extra != 0) {
		spend_cycles(cycles + (index_mode_ ? t_extra : 0));
	} else {
		spend_cycles(cycles);
	}

	// 2. Operand bytes, and PC on to the next instruction.
	const uint16_t opcode_address = program_counter_;
	[[maybe_unused]] uint8_t lo = 0, hi = 0;
	if constexpr(instruction_length > 1) lo = memory_[(opcode_address + 1) & AddressMask];
	if constexpr(instruction_length > 2) hi = memory_[(opcode_address + 2) & AddressMask];
	program_counter_ = uint16_t(opcode_address + instruction_length);

	// Pointers are read straight from memory, like operands; a zero-page pointer wraps within page 0.
	[[maybe_unused]] const auto zero_page_pointer = [this](uint8_t address) {
		return uint16_t(memory_[address] | (memory_[uint8_t(address + 1)] << 8));
	};
	[[maybe_unused]] const auto effective_address = [&]() -> uint16_t {
		if constexpr(mode == Mode::ZeroPage) return lo;
		if constexpr(mode == Mode::ZeroPageX) return uint8_t(lo + x_);
		if constexpr(mode == Mode::ZeroPageY) return uint8_t(lo + y_);
		if constexpr(mode == Mode::Absolute) return uint16_t(lo | (hi << 8));
		if constexpr(mode == Mode::AbsoluteX) return uint16_t((lo | (hi << 8)) + x_);
		if constexpr(mode == Mode::AbsoluteY) return uint16_t((lo | (hi << 8)) + y_);
		if constexpr(mode == Mode::XIndirect) return zero_page_pointer(uint8_t(lo + x_));
		if constexpr(mode == Mode::IndirectY) return uint16_t(zero_page_pointer(lo) + y_);
		return 0;
	};
	const auto set_nz = [this](uint8_t value) { negative_result_ = zero_result_ = value; };
	const auto branch = [this](bool condition, uint8_t displacement) {
		if(!condition) return;
		set_program_counter(uint16_t(program_counter_ + int8_t(displacement)));
		spend_cycles(2);
	};

	// 3. The operation.

	// MARK: Branches, jumps, calls and returns.
	if constexpr(operation >= Op::BBC0 && operation <= Op::BBS7) {
		constexpr uint8_t mask = uint8_t(1 << ((op - int(Op::BBC0)) & 7));
		constexpr bool branch_if_set = operation >= Op::BBS0;
		if constexpr(mode == Mode::AccumulatorRelative) {
			branch(bool(a_ & mask) == branch_if_set, lo);
		} else {
			branch(bool(read(lo) & mask) == branch_if_set, hi);
		}
	} else if constexpr(operation == Op::BCC) {
		branch(!carry_, lo);
	} else if constexpr(operation == Op::BCS) {
		branch(carry_, lo);
	} else if constexpr(operation == Op::BEQ) {
		branch(!zero_result_, lo);
	} else if constexpr(operation == Op::BNE) {
		branch(zero_result_, lo);
	} else if constexpr(operation == Op::BMI) {
		branch(negative_result_ & 0x80, lo);
	} else if constexpr(operation == Op::BPL) {
		branch(!(negative_result_ & 0x80), lo);
	} else if constexpr(operation == Op::BVS) {
		branch(overflow_result_ & 0x80, lo);
	} else if constexpr(operation == Op::BVC) {
		branch(!(overflow_result_ & 0x80), lo);
	} else if constexpr(operation == Op::BRA) {
		// All four cycles are charged up front.
		set_program_counter(uint16_t(program_counter_ + int8_t(lo)));
	} else if constexpr(operation == Op::JMP || operation == Op::JSR) {
		uint16_t target;
		if constexpr(mode == Mode::Absolute) {
			target = uint16_t(lo | (hi << 8));
		} else if constexpr(mode == Mode::AbsoluteIndirect) {
			// The pointer's high byte comes from the next address, even across a page boundary.
			const uint16_t pointer = uint16_t(lo | (hi << 8));
			target = uint16_t(memory_[pointer & AddressMask] | (memory_[(pointer + 1) & AddressMask] << 8));
		} else if constexpr(mode == Mode::ZeroPageIndirect) {
			target = zero_page_pointer(lo);
		} else {
			static_assert(mode == Mode::SpecialPage);
			target = uint16_t(0x1f00 | lo);
		}
		if constexpr(operation == Op::JSR) {
			// The address of the JSR's own last byte; RTS adds one.
			const uint16_t return_address = uint16_t(program_counter_ - 1);
			push(uint8_t(return_address >> 8));
			push(uint8_t(return_address));
		}
		set_program_counter(target);
	} else if constexpr(operation == Op::RTS) {
		const uint8_t low = pull();
		const uint8_t high = pull();
		set_program_counter(uint16_t((low | (high << 8)) + 1));
	} else if constexpr(operation == Op::RTI) {
		set_flags(pull());
		const uint8_t low = pull();
		const uint8_t high = pull();
		set_program_counter(uint16_t(low | (high << 8)));
	} else if constexpr(operation == Op::BRK) {
		// Resumes at the byte after the BRK opcode; B is set only in the pushed P, and I is left alone.
		push(uint8_t(program_counter_ >> 8));
		push(uint8_t(program_counter_));
		push(uint8_t(flags() | 0x10));
		set_program_counter(uint16_t(memory_[0x1ff4] | (memory_[0x1ff5] << 8)));
	}

	// MARK: Flags, transfers, stack and the clock controls.
	else if constexpr(operation == Op::CLC) {
		carry_ = 0;
	} else if constexpr(operation == Op::CLD) {
		decimal_mode_ = 0;
	} else if constexpr(operation == Op::CLI) {
		interrupt_disable_ = 0;
	} else if constexpr(operation == Op::CLT) {
		index_mode_ = 0;
	} else if constexpr(operation == Op::CLV) {
		overflow_result_ = 0;
	} else if constexpr(operation == Op::SEC) {
		carry_ = 1;
	} else if constexpr(operation == Op::SED) {
		decimal_mode_ = 1;
	} else if constexpr(operation == Op::SEI) {
		interrupt_disable_ = 4;
	} else if constexpr(operation == Op::SET) {
		index_mode_ = 1;
	} else if constexpr(operation == Op::INX) {
		set_nz(++x_);
	} else if constexpr(operation == Op::INY) {
		set_nz(++y_);
	} else if constexpr(operation == Op::DEX) {
		set_nz(--x_);
	} else if constexpr(operation == Op::DEY) {
		set_nz(--y_);
	} else if constexpr(operation == Op::NOP || operation == Op::FST || operation == Op::SLW || operation == Op::STP) {
		// The clock controls leave the executor's clock as it is.
	} else if constexpr(operation == Op::PHA) {
		push(a_);
	} else if constexpr(operation == Op::PHP) {
		push(flags());
	} else if constexpr(operation == Op::PLA) {
		a_ = pull();
		set_nz(a_);
	} else if constexpr(operation == Op::PLP) {
		set_flags(pull());
	} else if constexpr(operation == Op::TAX) {
		set_nz(x_ = a_);
	} else if constexpr(operation == Op::TAY) {
		set_nz(y_ = a_);
	} else if constexpr(operation == Op::TSX) {
		set_nz(x_ = s_);
	} else if constexpr(operation == Op::TXA) {
		set_nz(a_ = x_);
	} else if constexpr(operation == Op::TXS) {
		s_ = x_;
	} else if constexpr(operation == Op::TYA) {
		set_nz(a_ = y_);
	}

	// MARK: Operations on one operand byte.
	else if constexpr(operation >= Op::ADC && operation <= Op::TST) {
		uint8_t m;
		if constexpr(mode == Mode::Immediate) {
			m = lo;
		} else {
			m = read(effective_address());
		}

		const auto combine = [&](uint8_t &accumulator) {
			if constexpr(operation == Op::ADC) add_with_carry(m, accumulator);
			if constexpr(operation == Op::SBC) subtract_with_borrow(m, accumulator);
			if constexpr(operation == Op::AND) set_nz(accumulator &= m);
			if constexpr(operation == Op::ORA) set_nz(accumulator |= m);
			if constexpr(operation == Op::EOR) set_nz(accumulator ^= m);
			if constexpr(operation == Op::CMP) {
				set_nz(uint8_t(accumulator - m));
				carry_ = accumulator >= m;
			}
			if constexpr(operation == Op::LDA) set_nz(accumulator = m);
		};

		if constexpr(t_extra != 0) {
			if(index_mode_) {
				// The byte at X stands in for A: read (except by LDA), then written back (except by CMP).
				uint8_t target = 0;
				if constexpr(operation != Op::LDA) target = read(x_);
				combine(target);
				if constexpr(operation != Op::CMP) write(x_, target);
			} else {
				combine(a_);
			}
		} else if constexpr(operation == Op::BIT) {
			zero_result_ = a_ & m;
			negative_result_ = m;
			overflow_result_ = uint8_t(m << 1);
		} else if constexpr(operation == Op::CPX || operation == Op::CPY) {
			const uint8_t reg = operation == Op::CPX ? x_ : y_;
			set_nz(uint8_t(reg - m));
			carry_ = reg >= m;
		} else if constexpr(operation == Op::LDX) {
			set_nz(x_ = m);
		} else if constexpr(operation == Op::LDY) {
			set_nz(y_ = m);
		} else {
			static_assert(operation == Op::TST);
			set_nz(m);
		}
	}

	// MARK: Read-modify-write, in A or memory.
	else if constexpr((operation >= Op::ASL && operation <= Op::RRF)) {
		const auto modify = [&](uint8_t m) -> uint8_t {
			if constexpr(operation == Op::ASL) {
				carry_ = m >> 7;
				m = uint8_t(m << 1);
				set_nz(m);
			} else if constexpr(operation == Op::LSR) {
				carry_ = m & 1;
				m >>= 1;
				set_nz(m);
			} else if constexpr(operation == Op::ROL) {
				const uint8_t result = uint8_t((m << 1) | carry_);
				carry_ = m >> 7;
				m = result;
				set_nz(m);
			} else if constexpr(operation == Op::ROR) {
				const uint8_t result = uint8_t((carry_ << 7) | (m >> 1));
				carry_ = m & 1;
				m = result;
				set_nz(m);
			} else if constexpr(operation == Op::DEC) {
				set_nz(--m);
			} else if constexpr(operation == Op::INC) {
				set_nz(++m);
			} else if constexpr(operation == Op::COM) {
				set_nz(m = uint8_t(~m));
			} else if constexpr(operation == Op::RRF) {
				m = uint8_t((m << 4) | (m >> 4));
			} else if constexpr(operation >= Op::CLB0 && operation <= Op::CLB7) {
				m &= uint8_t(~(1 << (op - int(Op::CLB0))));
			} else {
				static_assert(operation >= Op::SEB0 && operation <= Op::SEB7);
				m |= uint8_t(1 << (op - int(Op::SEB0)));
			}
			return m;
		};

		if constexpr(mode == Mode::Accumulator) {
			a_ = modify(a_);
		} else {
			// One read and one write of the same address; the unchanged byte is never written back.
			const uint16_t address = effective_address();
			write(address, modify(read(address)));
		}
	}

	// MARK: Stores.
	else if constexpr(operation == Op::LDM) {
		write(hi, lo);
	} else if constexpr(operation == Op::STA) {
		write(effective_address(), a_);
	} else if constexpr(operation == Op::STX) {
		write(effective_address(), x_);
	} else if constexpr(operation == Op::STY) {
		write(effective_address(), y_);
	} else {
		static_assert(operation == Op::Invalid, "every operation has a performer");
	}
}

} // namespace InstructionSet::M50740
