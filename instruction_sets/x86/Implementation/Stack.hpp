#pragma once

#include "instruction_sets/x86/AccessType.hpp"
#include "instruction_sets/x86/FlowController.hpp"
#include "instruction_sets/x86/Implementation/Descriptors.hpp"
#include "instruction_sets/x86/Implementation/Operands.hpp"
#include "instruction_sets/x86/Instruction.hpp"

#include <cstdint>

// The stack: words at SS:SP, SP moving by exactly two and wrapping within the segment, each word by the
// memory's word rule (a word at SS:FFFF has its high byte at SS:0000). A push lowers SP and then writes; a
// pop reads and then raises SP.
namespace InstructionSet::x86::Primitive {

template <typename ContextT> void push(uint16_t value, ContextT &context) {
	const uint16_t sp = uint16_t(context.registers.sp() - 2);
	context.memory.template write<uint16_t>(Source::SS, sp, value);
	context.registers.sp() = sp;
}

template <typename ContextT> uint16_t pop(ContextT &context) {
	const uint16_t value = context.memory.template read<uint16_t>(Source::SS, context.registers.sp());
	context.registers.sp() = uint16_t(context.registers.sp() + 2);
	return value;
}

// A segment register written from a value (MOV, POP, LDS, LES) and its descriptor reloaded. After SS the
// processor holds interrupts and the single-step trap for one instruction, so the SP load that follows
// completes the new stack before anything can push onto it. The 80286 checks the value's descriptor
// before anything changes.
template <typename ContextT> void load_segment(Source segment, uint16_t value, ContextT &context) {
	preauthorise(segment, value, context);
	context.registers.segment(segment) = value;
	context.segments.reload(segment);
	if(segment == Source::SS) {
		context.flow_controller.hold(FlowController::HoldInterrupts | FlowController::HoldTrap);
	}
}

// PUSH: the 8086 and 80186 lower SP before they read the operand, so PUSH SP pushes the lowered value;
// the 80286 reads the operand first and pushes SP as it was.
template <typename ContextT> void push(const Instruction &instruction, ContextT &context) {
	const Source source = instruction.source();
	const uint16_t value = source == Source::eSP && !has_descriptor_tables<ContextT>
	                           ? uint16_t(context.registers.sp() - 2)
	                           : read<uint16_t>(instruction, source, context);
	push(value, context);
}

// POP: the word is popped before the destination is written, so POP SP leaves SP as the popped word.
template <typename ContextT> void pop(const Instruction &instruction, ContextT &context) {
	const uint16_t value = pop(context);
	const Source destination = instruction.destination();
	if(destination >= Source::ES && destination <= Source::GS) {
		load_segment(destination, value, context);
	} else {
		uint16_t scratch;
		resolve<uint16_t, AccessType::Write>(instruction, destination, context, scratch) = value;
	}
}

template <typename ContextT> void pushf(ContextT &context) { push(context.flags.image(), context); }
template <typename ContextT> void popf(ContextT &context) { context.flags.set_image(pop(context)); }

template <typename ContextT> void push_all(uint16_t sp, ContextT &context) {
	auto &registers = context.registers;
	push(registers.ax(), context);
	push(registers.cx(), context);
	push(registers.dx(), context);
	push(registers.bx(), context);
	push(sp, context);
	push(registers.bp(), context);
	push(registers.si(), context);
	push(registers.di(), context);
}

// PUSHA pushes SP as it was before the first push; POPA skips the word that holds it. On the 80286 a
// refused push puts SP back where PUSHA found it (the words already stored stay), and POPA checks all
// sixteen bytes before it changes a register, leaving the skipped word unread.
template <typename ContextT> void pusha(ContextT &context) {
	const uint16_t sp = context.registers.sp();
	if constexpr(has_descriptor_tables<ContextT>) {
		try {
			push_all(sp, context);
		} catch(const Exception &) {
			context.registers.sp() = sp;
			throw;
		}
	} else {
		push_all(sp, context);
	}
}

template <typename ContextT> void popa(ContextT &context) {
	auto &registers = context.registers;
	if constexpr(has_descriptor_tables<ContextT>) {
		context.memory.preauthorise_stack_read(registers.sp(), 16);
	}
	registers.di() = pop(context);
	registers.si() = pop(context);
	registers.bp() = pop(context);
	registers.sp() = uint16_t(registers.sp() + 2);
	registers.bx() = pop(context);
	registers.dx() = pop(context);
	registers.cx() = pop(context);
	registers.ax() = pop(context);
}

// ENTER frame, level: push BP, copy level - 1 frame pointers down from the old frame, push the new frame
// pointer, make it BP and reserve `frame` bytes below what was pushed. Only the low five bits of the level count, so
// level 33 is level 1. SP and BP are written only at the end: a memory that refuses a stack access (the
// 80286's checks) leaves them as they were, with the words already stored standing.
template <typename ContextT> void enter(const Instruction &instruction, ContextT &context) {
	const uint16_t frame = uint16_t(instruction.displacement());
	const int level = instruction.operand() & 0x1f;
	uint16_t sp = context.registers.sp();
	uint16_t bp = context.registers.bp();

	const auto stack_push = [&](uint16_t value) {
		sp = uint16_t(sp - 2);
		context.memory.template write<uint16_t>(Source::SS, sp, value);
	};

	stack_push(bp);
	const uint16_t frame_pointer = sp;
	if(level > 0) {
		for(int copy = 1; copy < level; copy++) {
			bp = uint16_t(bp - 2);
			stack_push(context.memory.template read<uint16_t>(Source::SS, bp));
		}
		stack_push(frame_pointer);
	}
	context.registers.bp() = frame_pointer;
	context.registers.sp() = uint16_t(sp - frame);
}

// LEAVE: SP = BP, then pop BP; the word is read before either register changes.
template <typename ContextT> void leave(ContextT &context) {
	const uint16_t bp = context.registers.bp();
	const uint16_t value = context.memory.template read<uint16_t>(Source::SS, bp);
	context.registers.sp() = uint16_t(bp + 2);
	context.registers.bp() = value;
}

} // namespace InstructionSet::x86::Primitive
