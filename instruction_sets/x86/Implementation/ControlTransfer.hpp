#pragma once

#include "instruction_sets/x86/Flags.hpp"
#include "instruction_sets/x86/Implementation/Operands.hpp"
#include "instruction_sets/x86/Implementation/Stack.hpp"
#include "instruction_sets/x86/Instruction.hpp"

#include <cstdint>
#include <utility>

// Everything that moves IP. The step has already moved IP past the whole instruction, prefixes included,
// so here IP is the next instruction's offset and relative targets are counted from it. IP, SP and CX wrap
// at 64 KB and are never compared with a limit.
namespace InstructionSet::x86::Primitive {

// Real-mode interrupt delivery: the vector is read from the table at linear 4 × vector before anything is
// pushed (so pushes that land in the table don't change the target), then the flags image, CS and IP are
// pushed, CS:IP is loaded and TF and IF are cleared. Used by INT, INTO, divide errors, the single-step
// trap, faults and hardware interrupts alike.
template <typename ContextT> void interrupt(uint8_t vector, ContextT &context) {
	const uint32_t entry = uint32_t(vector) << 2;
	const uint16_t ip = context.memory.read_linear_word(entry);
	const uint16_t cs = context.memory.read_linear_word(entry + 2);

	push(context.flags.image(), context);
	push(context.registers.cs(), context);
	push(context.registers.ip(), context);
	context.flow_controller.jump(cs, ip);
	context.flags.trap = context.flags.interrupt = 0;
}

// The sixteen conditions of Jcc, in operation order.
// clang-format off
constexpr bool condition(Operation operation, const Flags &flags) {
	switch(operation) {
	default:
	case Operation::JO: return flags.overflow_flag();
	case Operation::JNO: return !flags.overflow_flag();
	case Operation::JB: return flags.carry_flag();
	case Operation::JNB: return !flags.carry_flag();
	case Operation::JZ: return flags.zero_flag();
	case Operation::JNZ: return !flags.zero_flag();
	case Operation::JBE: return flags.carry_flag() || flags.zero_flag();
	case Operation::JNBE: return !flags.carry_flag() && !flags.zero_flag();
	case Operation::JS: return flags.sign_flag();
	case Operation::JNS: return !flags.sign_flag();
	case Operation::JP: return flags.parity_flag();
	case Operation::JNP: return !flags.parity_flag();
	case Operation::JL: return flags.sign_flag() != flags.overflow_flag();
	case Operation::JNL: return flags.sign_flag() == flags.overflow_flag();
	case Operation::JLE: return flags.zero_flag() || flags.sign_flag() != flags.overflow_flag();
	case Operation::JNLE: return !flags.zero_flag() && flags.sign_flag() == flags.overflow_flag();
	}
}
// clang-format on

template <typename ContextT> void jump_relative(const Instruction &instruction, ContextT &context) {
	context.flow_controller.jump(uint16_t(context.registers.ip() + instruction.displacement()));
}

template <typename ContextT> void jump(bool condition, const Instruction &instruction, ContextT &context) {
	if(condition) {
		jump_relative(instruction, context);
	}
}

// LOOP, LOOPE, LOOPNE: CX counts down without touching a flag, so a CX of 0 loops 65,536 times.
template <Operation operation, typename ContextT> void loop(const Instruction &instruction, ContextT &context) {
	const uint16_t cx = --context.registers.cx();
	bool taken = cx != 0;
	if constexpr(operation == Operation::LOOPE) taken &= context.flags.zero_flag();
	if constexpr(operation == Operation::LOOPNE) taken &= !context.flags.zero_flag();
	jump(taken, instruction, context);
}

// The target of a far CALL or JMP, as segment and offset: in the instruction (its operand word holds the
// segment, its displacement the offset), or a pointer in memory, offset first, whose second word wraps
// within the segment.
template <typename ContextT>
std::pair<uint16_t, uint16_t> far_target(const Instruction &instruction, ContextT &context) {
	if(instruction.destination() == Source::Immediate) {
		return {instruction.operand(), uint16_t(instruction.displacement())};
	}
	const uint16_t offset = address(instruction, context);
	return {context.memory.template read<uint16_t>(instruction.segment(), uint16_t(offset + 2)),
	        context.memory.template read<uint16_t>(instruction.segment(), offset)};
}

// A near CALL through a register or memory reads its target before the push, so CALL SP goes to SP's
// value before the return address is pushed.
template <typename ContextT> void call_absolute(const Instruction &instruction, ContextT &context) {
	const uint16_t target = read<uint16_t>(instruction, instruction.source(), context);
	push(context.registers.ip(), context);
	context.flow_controller.jump(target);
}

template <typename ContextT> void call_relative(const Instruction &instruction, ContextT &context) {
	push(context.registers.ip(), context);
	jump_relative(instruction, context);
}

// The far call of real mode, the only kind the 8086 and 80186 make: push CS, push IP, load CS:IP. (The
// 80286's protected-mode call through a descriptor goes here.)
template <typename ContextT> void call_far(uint16_t segment, uint16_t offset, ContextT &context) {
	push(context.registers.cs(), context);
	push(context.registers.ip(), context);
	context.flow_controller.jump(segment, offset);
}

// RET and RETF pop their words and then add the immediate, odd or not, to SP.
template <typename ContextT> void ret_near(const Instruction &instruction, ContextT &context) {
	const uint16_t ip = pop(context);
	context.registers.sp() = uint16_t(context.registers.sp() + instruction.operand());
	context.flow_controller.jump(ip);
}

template <typename ContextT> void ret_far(const Instruction &instruction, ContextT &context) {
	const uint16_t ip = pop(context);
	const uint16_t cs = pop(context);
	context.registers.sp() = uint16_t(context.registers.sp() + instruction.operand());
	context.flow_controller.jump(cs, ip);
}

template <typename ContextT> void iret(ContextT &context) {
	const uint16_t ip = pop(context);
	const uint16_t cs = pop(context);
	context.flags.set_image(pop(context));
	context.flow_controller.jump(cs, ip);
}

template <typename ContextT> void into(ContextT &context) {
	if(context.flags.overflow_flag()) {
		interrupt(4, context);
	}
}

} // namespace InstructionSet::x86::Primitive
