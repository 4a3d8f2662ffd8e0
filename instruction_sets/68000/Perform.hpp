#pragma once

// The arithmetic and logic of the 68000: given a descriptor and its operand values, compute the
// result and the condition codes. Nothing here touches the bus. The execution engine fetches the
// operands into two 32-bit cells (source and destination), calls the performer once, stores what
// the instruction writes back, and then reads what the performer left in the processor record: a
// branch target, the continuation to take (Bcc, DBcc, Scc, CHK), an exception vector, or an extra
// internal duration in units of two clock cycles.
//
// A byte operation works on the low byte of a cell and a word operation on the low word; the rest
// of the cell is left as it was, so a data register updated through its cell keeps its upper bits.
//
// `ProcessorT` supplies the fields `state`, `instruction_address`, `program_counter`, `registers`,
// `stack_pointers`, `active_stack_pointer`, `exception_vector` and `dynamic_duration`, and the
// continuation constants BranchTaken, BranchNotTakenByte, BranchNotTakenWord, DBccConditionTrue,
// DBccBranch, DBccCounterExpired, SccTrue, SccFalse, CHKNoTrap, CHKTrapAbove and CHKTrapNegative.

#include "instruction_sets/68000/Instruction.hpp"
#include "instruction_sets/68000/Status.hpp"

#include <bit>
#include <cstdint>
#include <utility>

namespace InstructionSet::MC68000 {

namespace PerformDetail {

template <DataSize size> struct Size;
template <> struct Size<DataSize::Byte> {
	static constexpr uint32_t mask = 0xff, msb = 0x80;
	static constexpr int bits = 8;
};
template <> struct Size<DataSize::Word> {
	static constexpr uint32_t mask = 0xffff, msb = 0x8000;
	static constexpr int bits = 16;
};
template <> struct Size<DataSize::LongWord> {
	static constexpr uint32_t mask = 0xffff'ffff, msb = 0x8000'0000;
	static constexpr int bits = 32;
};

// Replaces the part of a cell that an operation of this size writes.
template <DataSize size> constexpr void write(uint32_t &cell, uint32_t value) {
	cell = (cell & ~Size<size>::mask) | (value & Size<size>::mask);
}

constexpr uint32_t sign_extend_byte(uint32_t value) { return uint32_t(int32_t(int8_t(value))); }
constexpr uint32_t sign_extend_word(uint32_t value) { return uint32_t(int32_t(int16_t(value))); }

template <DataSize size> constexpr void set_nz(Status &status, uint32_t result) {
	status.zero_result = result & Size<size>::mask;
	status.negative_flag = result & Size<size>::msb;
}

template <DataSize size> constexpr void set_logical(Status &status, uint32_t result) {
	set_nz<size>(status, result);
	status.overflow_flag = status.carry_flag = 0;
}

// destination + source or destination - source, with X added or subtracted for ADDX, SUBX; the
// compares leave X alone.
template <DataSize size, bool is_subtraction, bool with_extend, bool sets_extend>
constexpr uint32_t add_or_subtract(Status &status, uint32_t source, uint32_t destination) {
	using S = Size<size>;
	const uint64_t s = source & S::mask, d = destination & S::mask;
	const uint64_t x = with_extend && status.extend_flag ? 1 : 0;
	const uint64_t wide = is_subtraction ? d - s - x : d + s + x;
	const uint32_t result = uint32_t(wide) & S::mask;
	status.carry_flag = (wide >> S::bits) & 1;
	if constexpr(sets_extend) status.extend_flag = status.carry_flag;
	status.overflow_flag = ((is_subtraction ? (s ^ d) : ~(s ^ d)) & (result ^ d)) & S::msb;
	status.negative_flag = result & S::msb;
	if constexpr(with_extend)
		status.zero_result |= result;
	else
		status.zero_result = result;
	return result;
}

// Packed BCD, byte only; Z is only ever cleared, for chaining across bytes.
constexpr uint32_t abcd(Status &status, uint32_t source, uint32_t destination) {
	const int s = int(source & 0xff), d = int(destination & 0xff), x = status.extend_flag ? 1 : 0;
	const int raw = s + d + x;
	int result = raw;
	if((s & 0xf) + (d & 0xf) + x > 9) result += 6;
	if(result > 0x9f) result += 0x60;
	status.carry_flag = status.extend_flag = result > 0xff;
	status.negative_flag = result & 0x80;
	status.overflow_flag = ~raw & result & 0x80;
	status.zero_result |= uint32_t(result & 0xff);
	return uint32_t(result);
}

constexpr uint32_t sbcd(Status &status, uint32_t source, uint32_t destination) {
	const int s = int(source & 0xff), d = int(destination & 0xff), x = status.extend_flag ? 1 : 0;
	const int raw = d - s - x;
	const int low = (d & 0xf) - (s & 0xf) - x;
	const int corrected = low < 0 ? raw - 6 : raw;
	const int result = raw < 0 ? corrected - 0x60 : corrected;
	status.carry_flag = status.extend_flag = (corrected & 0x300) != 0;
	status.negative_flag = result & 0x80;
	status.overflow_flag = raw & ~result & 0x80;
	status.zero_result |= uint32_t(result & 0xff);
	return uint32_t(result);
}

// An overflowing division leaves the register alone; the chip's microcode leaves N set and Z clear.
constexpr void set_overflowed_division(Status &status) {
	status.overflow_flag = status.negative_flag = 1;
	status.carry_flag = 0;
	status.zero_result = 1;
}

enum class ShiftKind { ASL, ASR, LSL, LSR, ROL, ROR, ROXL, ROXR };

template <DataSize size, ShiftKind kind> constexpr uint32_t shift(Status &status, uint32_t value_in, int count) {
	using S = Size<size>;
	constexpr int n = S::bits;
	const uint32_t value = value_in & S::mask;
	uint32_t result = value;

	if constexpr(kind != ShiftKind::ROXL && kind != ShiftKind::ROXR) {
		status.overflow_flag = 0;
		if(!count) {
			status.carry_flag = 0;
		} else {
			switch(kind) {
			case ShiftKind::ASL:
			case ShiftKind::LSL:
				if(count < n) {
					result = (value << count) & S::mask;
					status.carry_flag = (value >> (n - count)) & 1;
				} else {
					result = 0;
					status.carry_flag = count == n ? value & 1 : 0;
				}
				status.extend_flag = status.carry_flag;
				if constexpr(kind == ShiftKind::ASL) {
					// Set if the sign changed at any point during the shift.
					if(count < n) {
						const uint32_t top = uint32_t(((uint64_t(1) << (count + 1)) - 1) << (n - count - 1)) & S::mask;
						status.overflow_flag = (value & top) != 0 && (value & top) != top;
					} else {
						status.overflow_flag = value != 0;
					}
				}
				break;
			case ShiftKind::ASR: {
				const bool sign = value & S::msb;
				if(count < n) {
					result = uint32_t(int64_t(int32_t(value << (32 - n))) >> (32 - n + count)) & S::mask;
					status.carry_flag = (value >> (count - 1)) & 1;
				} else {
					result = sign ? S::mask : 0;
					status.carry_flag = sign;
				}
				status.extend_flag = status.carry_flag;
			} break;
			case ShiftKind::LSR:
				if(count < n) {
					result = value >> count;
					status.carry_flag = (value >> (count - 1)) & 1;
				} else {
					result = 0;
					status.carry_flag = count == n ? (value >> (n - 1)) & 1 : 0;
				}
				status.extend_flag = status.carry_flag;
				break;
			case ShiftKind::ROL: {
				const int c = count & (n - 1);
				result = c ? ((value << c) | (value >> (n - c))) & S::mask : value;
				status.carry_flag = result & 1;
			} break;
			case ShiftKind::ROR: {
				const int c = count & (n - 1);
				result = c ? ((value >> c) | (value << (n - c))) & S::mask : value;
				status.carry_flag = result & S::msb;
			} break;
			default:
				break;
			}
		}
	} else {
		// Through X, over n + 1 bits.
		status.overflow_flag = 0;
		int effective = count;
		if constexpr(n == 8) effective = count % 9;
		if constexpr(n == 16) effective = count % 17;
		if constexpr(n == 32) effective = count > 32 ? count - 33 : count;
		if(effective) {
			const uint64_t wide = (uint64_t(status.extend_flag ? 1 : 0) << n) | value;
			const uint64_t wide_mask = (uint64_t(1) << (n + 1)) - 1;
			const uint64_t rotated = kind == ShiftKind::ROXL
			                             ? ((wide << effective) | (wide >> (n + 1 - effective))) & wide_mask
			                             : ((wide >> effective) | (wide << (n + 1 - effective))) & wide_mask;
			result = uint32_t(rotated) & S::mask;
			status.extend_flag = (rotated >> n) & 1;
		}
		status.carry_flag = status.extend_flag;
	}

	set_nz<size>(status, result);
	return result;
}

} // namespace PerformDetail

// Performs one operation whose identity is known at compile time; see `perform_operation`.
template <Operation operation, typename ProcessorT>
constexpr void perform(Instruction instruction, uint32_t &source, uint32_t &destination, Status &status,
                       ProcessorT &processor) {
	using namespace PerformDetail;
	using O = Operation;
	constexpr auto B = DataSize::Byte;
	constexpr auto W = DataSize::Word;
	constexpr auto L = DataSize::LongWord;

#define all_sizes(name, ...)                                                                                           \
	if constexpr(operation == O::name##b) {                                                                            \
		constexpr auto size = B;                                                                                       \
		__VA_ARGS__;                                                                                                   \
	}                                                                                                                  \
	if constexpr(operation == O::name##w) {                                                                            \
		constexpr auto size = W;                                                                                       \
		__VA_ARGS__;                                                                                                   \
	}                                                                                                                  \
	if constexpr(operation == O::name##l) {                                                                            \
		constexpr auto size = L;                                                                                       \
		__VA_ARGS__;                                                                                                   \
	}

	// Arithmetic.
	all_sizes(ADD, write<size>(destination, add_or_subtract<size, false, false, true>(status, source, destination)));
	all_sizes(ADDX, write<size>(destination, add_or_subtract<size, false, true, true>(status, source, destination)));
	all_sizes(SUB, write<size>(destination, add_or_subtract<size, true, false, true>(status, source, destination)));
	all_sizes(SUBX, write<size>(destination, add_or_subtract<size, true, true, true>(status, source, destination)));
	all_sizes(CMP, add_or_subtract<size, true, false, false>(status, source, destination));
	if constexpr(operation == O::CMPAl) add_or_subtract<L, true, false, false>(status, source, destination);
	if constexpr(operation == O::CMPAw)
		add_or_subtract<L, true, false, false>(status, sign_extend_word(source), destination);
	if constexpr(operation == O::ADDAw) destination += sign_extend_word(source);
	if constexpr(operation == O::ADDAl) destination += source;
	if constexpr(operation == O::SUBAw) destination -= sign_extend_word(source);
	if constexpr(operation == O::SUBAl) destination -= source;
	all_sizes(NEG, {
		const uint32_t operand = source & Size<size>::mask;
		const uint32_t result = (0 - operand) & Size<size>::mask;
		status.carry_flag = status.extend_flag = result != 0;
		status.overflow_flag = result & operand & Size<size>::msb;
		set_nz<size>(status, result);
		write<size>(source, result);
	});
	all_sizes(NEGX, {
		const uint32_t operand = source & Size<size>::mask;
		const uint32_t result = (0 - operand - (status.extend_flag ? 1 : 0)) & Size<size>::mask;
		status.carry_flag = status.extend_flag = operand || status.extend_flag;
		status.overflow_flag = result & operand & Size<size>::msb;
		status.zero_result |= result;
		status.negative_flag = result & Size<size>::msb;
		write<size>(source, result);
	});
	if constexpr(operation == O::ABCD) write<B>(destination, abcd(status, source, destination));
	if constexpr(operation == O::SBCD) write<B>(destination, sbcd(status, source, destination));
	if constexpr(operation == O::NBCD) write<B>(source, sbcd(status, source, 0));

	// Data movement.
	all_sizes(MOVE, {
		set_logical<size>(status, source);
		write<size>(destination, source);
	});
	if constexpr(operation == O::MOVEAw) destination = sign_extend_word(source);
	if constexpr(operation == O::MOVEAl || operation == O::LEA) destination = source;
	all_sizes(TST, set_logical<size>(status, source));
	all_sizes(CLR, {
		write<size>(source, 0);
		set_logical<size>(status, 0);
	});
	if constexpr(operation == O::EXG) std::swap(source, destination);
	if constexpr(operation == O::SWAP) {
		source = (source << 16) | (source >> 16);
		set_logical<L>(status, source);
	}
	if constexpr(operation == O::EXTbtow) {
		write<W>(source, sign_extend_byte(source));
		set_logical<W>(status, source);
	}
	if constexpr(operation == O::EXTwtol) {
		source = sign_extend_word(source);
		set_logical<L>(status, source);
	}

	// Logic.
	all_sizes(AND, {
		write<size>(destination, destination & source);
		set_logical<size>(status, destination);
	});
	all_sizes(OR, {
		write<size>(destination, destination | source);
		set_logical<size>(status, destination);
	});
	all_sizes(EOR, {
		write<size>(destination, destination ^ source);
		set_logical<size>(status, destination);
	});
	all_sizes(NOT, {
		write<size>(source, ~source);
		set_logical<size>(status, source);
	});
	if constexpr(operation == O::TAS) {
		set_logical<B>(status, source);
		source |= 0x80;
	}

	// Multiplication and division.
	if constexpr(operation == O::MULU) {
		destination = (destination & 0xffff) * (source & 0xffff);
		set_logical<L>(status, destination);
		processor.dynamic_duration = 17 + std::popcount(source & 0xffff);
	}
	if constexpr(operation == O::MULS) {
		destination = uint32_t(int32_t(int16_t(destination)) * int32_t(int16_t(source)));
		set_logical<L>(status, destination);
		processor.dynamic_duration = 17 + std::popcount((source ^ (source << 1)) & 0xffff);
	}
	if constexpr(operation == O::DIVU || operation == O::DIVS) {
		const uint32_t divisor = source & 0xffff;
		if(!divisor) {
			status.carry_flag = status.overflow_flag = status.negative_flag = 0;
			status.zero_result = 1;
			processor.exception_vector = 5;
			processor.dynamic_duration = 4;
			return;
		}
		if constexpr(operation == O::DIVU) {
			const uint32_t dividend = destination;
			const uint32_t quotient = dividend / divisor;
			if(quotient > 0xffff) {
				set_overflowed_division(status);
				processor.dynamic_duration = 3;
				return;
			}
			status.carry_flag = 0;
			destination = ((dividend % divisor) << 16) | quotient;
			status.overflow_flag = 0;
			set_nz<W>(status, quotient);

			// The shift-and-subtract loop of the microcode: each step that needs no subtraction
			// costs a little more than one that does.
			int duration = 36;
			const uint32_t h = divisor << 16;
			uint32_t v = dividend;
			for(int step = 0; step < 15; ++step) {
				if(v & 0x8000'0000) {
					v = (v << 1) - h;
				} else {
					v <<= 1;
					duration += 2;
					if(v >= h) {
						v -= h;
						--duration;
					}
				}
			}
			processor.dynamic_duration = duration;
		} else {
			const int32_t dividend = int32_t(destination);
			const int32_t signed_divisor = int16_t(divisor);
			const int64_t quotient = int64_t(dividend) / signed_divisor;
			const uint64_t dividend_magnitude = uint64_t(dividend < 0 ? -int64_t(dividend) : dividend);
			const uint32_t divisor_magnitude = uint32_t(signed_divisor < 0 ? -signed_divisor : signed_divisor);

			// A quotient that plainly cannot fit is caught before dividing; one that only turns out
			// too large at the end takes the whole division.
			if((dividend_magnitude >> 16) >= divisor_magnitude) {
				set_overflowed_division(status);
				processor.dynamic_duration = dividend < 0 ? 7 : 6;
				return;
			}
			const uint32_t magnitude = uint32_t(quotient < 0 ? -quotient : quotient);
			processor.dynamic_duration = 55 + (dividend < 0 ? 1 : 0) +
			                             (signed_divisor < 0 ? 4 : (dividend < 0 ? 5 : 3)) +
			                             (15 - std::popcount(magnitude & 0xfffe));
			if(quotient < -32768 || quotient > 32767) {
				set_overflowed_division(status);
				return;
			}
			const int32_t remainder = int32_t(int64_t(dividend) % signed_divisor);
			destination = (uint32_t(remainder) << 16) | (uint32_t(quotient) & 0xffff);
			status.carry_flag = status.overflow_flag = 0;
			set_nz<W>(status, uint32_t(quotient));
		}
	}

	// Bit operations: modulo 32 in a data register, modulo 8 in memory.
	if constexpr(operation == O::BTST || operation == O::BCHG || operation == O::BCLR || operation == O::BSET) {
		const int bit = int(source) & (instruction.operand(1) < 8 ? 31 : 7);
		const uint32_t mask = 1u << bit;
		status.zero_result = destination & mask;
		if constexpr(operation == O::BCHG) destination ^= mask;
		if constexpr(operation == O::BCLR) destination &= ~mask;
		if constexpr(operation == O::BSET) destination |= mask;
		if constexpr(operation != O::BTST) processor.dynamic_duration = bit > 15 ? 1 : 0;
	}

	// Shifts and rotates: of a register by a count modulo 64, or of a memory word by one.
#define shift_family(name, kind)                                                                                       \
	all_sizes(name, {                                                                                                  \
		const int count = int(source & 63);                                                                            \
		write<size>(destination, shift<size, ShiftKind::kind>(status, destination, count));                            \
		processor.dynamic_duration = count + (size == L ? 2 : 1);                                                      \
	});                                                                                                                \
	if constexpr(operation == O::name##m) write<W>(source, shift<W, ShiftKind::kind>(status, source, 1));
	shift_family(ASL, ASL);
	shift_family(ASR, ASR);
	shift_family(LSL, LSL);
	shift_family(LSR, LSR);
	shift_family(ROL, ROL);
	shift_family(ROR, ROR);
	shift_family(ROXL, ROXL);
	shift_family(ROXR, ROXR);
#undef shift_family

	// Status register.
	if constexpr(operation == O::MOVEfromSR) write<W>(source, status.status_word());
	if constexpr(operation == O::MOVEtoCCR) status.set_ccr(uint16_t(source));
	if constexpr(operation == O::ORItoCCR) status.set_ccr(uint16_t(status.ccr() | (source & 0xff)));
	if constexpr(operation == O::ANDItoCCR) status.set_ccr(uint16_t(status.ccr() & source));
	if constexpr(operation == O::EORItoCCR) status.set_ccr(uint16_t(status.ccr() ^ (source & 0xff)));
	if constexpr(operation == O::MOVEtoSR || operation == O::STOP || operation == O::ORItoSR ||
	             operation == O::ANDItoSR || operation == O::EORItoSR) {
		uint16_t word = uint16_t(source);
		if constexpr(operation == O::ORItoSR) word = uint16_t(status.status_word() | source);
		if constexpr(operation == O::ANDItoSR) word = uint16_t(status.status_word() & source);
		if constexpr(operation == O::EORItoSR) word = uint16_t(status.status_word() ^ source);
		status.set_status_word(word);

		// A write of S always swaps A7 through the stack-pointer pair; an unchanged S swaps it
		// with itself.
		processor.stack_pointers[processor.active_stack_pointer] = processor.registers[15];
		processor.active_stack_pointer = status.is_supervisor;
		processor.registers[15] = processor.stack_pointers[processor.active_stack_pointer];
	}
	if constexpr(operation == O::MOVEtoUSP) processor.stack_pointers[0] = source;
	if constexpr(operation == O::MOVEfromUSP) source = processor.stack_pointers[0];

	// Traps.
	if constexpr(operation == O::TRAP) processor.exception_vector = 32 + int(source & 15);
	if constexpr(operation == O::TRAPV) {
		if(status.overflow_flag) processor.exception_vector = 7;
	}
	if constexpr(operation == O::CHK) {
		const int16_t value = int16_t(destination), bound = int16_t(source);
		status.overflow_flag = status.carry_flag = 0;
		status.zero_result = uint16_t(value);
		if(value > bound || value < 0) {
			// N reports which bound was broken. The chip first compares with the upper bound by a
			// 16-bit subtraction whose sign alone it tests, so a negative register whose difference
			// from the bound wraps positive leaves by the faster path.
			status.negative_flag = value < 0;
			processor.exception_vector = 6;
			processor.state = (value < 0 && int16_t(uint16_t(value - bound)) <= 0) ? ProcessorT::CHKTrapNegative
			                                                                       : ProcessorT::CHKTrapAbove;
		} else {
			status.negative_flag = 0;
			processor.state = ProcessorT::CHKNoTrap;
		}
	}

	// Flow-control decisions.
	if constexpr(operation == O::Bccb || operation == O::Bccw) {
		if(status.evaluate_condition(instruction.condition())) {
			const uint32_t displacement = operation == O::Bccb ? sign_extend_byte(source) : sign_extend_word(source);
			processor.program_counter = processor.instruction_address + 2 + displacement;
			processor.state = ProcessorT::BranchTaken;
		} else {
			processor.state = operation == O::Bccb ? ProcessorT::BranchNotTakenByte : ProcessorT::BranchNotTakenWord;
		}
	}
	if constexpr(operation == O::DBcc) {
		if(status.evaluate_condition(instruction.condition())) {
			processor.state = ProcessorT::DBccConditionTrue;
		} else {
			const uint32_t counter = source & 0xffff;
			write<W>(source, counter - 1);
			processor.program_counter = processor.instruction_address + 2 + sign_extend_word(destination);
			processor.state = counter ? ProcessorT::DBccBranch : ProcessorT::DBccCounterExpired;
		}
	}
	if constexpr(operation == O::Scc) {
		const bool condition = status.evaluate_condition(instruction.condition());
		write<B>(source, condition ? 0xff : 0x00);
		processor.state = condition ? ProcessorT::SccTrue : ProcessorT::SccFalse;
	}

#undef all_sizes
}

// Performs the operation the descriptor names on the two operand cells. Operations that are pure
// data movement or flow control run by the engine (NOP, PEA, JMP, JSR, RTS, BSR, MOVEM, MOVEP, RTE,
// RTR, LINK, UNLK, RESET) do nothing here.
template <typename ProcessorT>
constexpr void perform_operation(Instruction instruction, uint32_t &source, uint32_t &destination, Status &status,
                                 ProcessorT &processor) {
	switch(instruction.operation()) {
#define perform_case(x)                                                                                                \
	case Operation::x:                                                                                                 \
		perform<Operation::x>(instruction, source, destination, status, processor);                                    \
		break;
		MC68000_OPERATIONS(perform_case)
#undef perform_case
	default:
		break;
	}
}

template <typename ProcessorT>
constexpr void perform_dbcc(Instruction instruction, uint32_t &counter, uint32_t &displacement, Status &status,
                            ProcessorT &processor) {
	perform<Operation::DBcc>(instruction, counter, displacement, status, processor);
}

template <typename ProcessorT>
constexpr void perform_bcc_byte(Instruction instruction, uint32_t &displacement, uint32_t &unused, Status &status,
                                ProcessorT &processor) {
	perform<Operation::Bccb>(instruction, displacement, unused, status, processor);
}

template <typename ProcessorT>
constexpr void perform_bcc_word(Instruction instruction, uint32_t &displacement, uint32_t &unused, Status &status,
                                ProcessorT &processor) {
	perform<Operation::Bccw>(instruction, displacement, unused, status, processor);
}

} // namespace InstructionSet::MC68000
