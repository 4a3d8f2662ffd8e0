#pragma once

#include "instruction_sets/x86/Exception.hpp"
#include "instruction_sets/x86/Flags.hpp"
#include "instruction_sets/x86/Implementation/Descriptors.hpp"
#include "instruction_sets/x86/Implementation/Operands.hpp"
#include "instruction_sets/x86/Implementation/Stack.hpp"
#include "instruction_sets/x86/Instruction.hpp"
#include "utility/Log.hpp"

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
template <typename ContextT> void interrupt(uint8_t vector, ContextT &context);

// The 80286's interrupt entry. In real mode the vector is read from the table at IDTR's base (unmasked;
// beyond the megabyte it reads all ones) and TF and IF are cleared. In protected mode the vector's
// 8-byte gate is read from the interrupt descriptor table: beyond the table's limit is a general-protection
// fault, a gate whose present bit is clear a segment-not-present fault; an interrupt gate clears IF, a
// trap gate leaves the flags; CS is then loaded through the descriptor tables. Exceptions that carry an
// error code in protected mode (8, 10..13) push it after IP. Every byte the pushes will write is checked
// before the first of them, so a refused stack leaves SP where it was.
template <typename ContextT>
void interrupt_80286(uint8_t vector, bool push_error_code, uint16_t error_code, ContextT &context) {
	auto &registers = context.registers;
	auto &memory = context.memory;
	uint16_t offset, selector;
	bool clears_interrupt = true, clears_trap = true;
	if(!context.segments.is_protected) {
		const uint32_t entry = registers.idtr.base + (uint32_t(vector) << 2);
		offset = memory.read_linear_word(entry);
		selector = memory.read_linear_word(entry + 2);
		push_error_code = false;
	} else {
		const uint32_t index = uint32_t(vector) << 3;
		// The error code names the gate, with bit 1 saying that it lies in the interrupt table.
		if(index + 7 > registers.idtr.limit) {
			throw Exception::fault(Vector::GeneralProtection, uint16_t(index + 2));
		}
		const uint32_t gate = registers.idtr.base + index;
		const uint16_t access = memory.read_table_word(gate + 4);
		if(!(access & 0x8000)) {
			throw Exception::fault(Vector::SegmentNotPresent, uint16_t(index + 2));
		}
		offset = memory.read_table_word(gate);
		selector = memory.read_table_word(gate + 2);
		clears_trap = false;
		switch((access >> 8) & 0xf) {
		case 6:
			break;
		case 7:
			clears_interrupt = false;
			break;
		default: {
			// Task gates and the 80386's gates: entered as a trap gate, as no task switch is modelled.
			static Log::HardwareNote unhandled_gate(Log::Hardware::Unimplemented, "80286");
			unhandled_gate("interrupt %d through a gate of type %d, entered as a trap gate", vector,
			               (access >> 8) & 0xf);
			clears_interrupt = false;
		} break;
		}
	}

	memory.preauthorise_stack_write(registers.sp(), push_error_code ? 8 : 6);
	push(context.flags.image(), context);
	push(registers.cs(), context);
	push(registers.ip(), context);
	if(push_error_code) {
		push(error_code, context);
	}
	jump_far(selector, offset, context);
	if(clears_interrupt) context.flags.interrupt = 0;
	if(clears_trap) context.flags.trap = 0;
}

// Delivers a fault with IP already back at the faulting instruction. The 80286 answers a fault raised while
// it delivers one with a double fault, vector 8, and a fault while delivering that by shutting down.
template <typename ContextT> void deliver_fault(uint8_t vector, uint16_t error_code, ContextT &context) {
	if constexpr(has_descriptor_tables<ContextT>) {
		// Double fault, invalid task state, segment not present, stack and general protection faults
		// carry an error code.
		const bool pushes_error_code = vector == 8 || (vector >= 10 && vector <= 13);
		try {
			interrupt_80286(vector, pushes_error_code, error_code, context);
			return;
		} catch(const Exception &) {
		}
		try {
			interrupt_80286(Vector::DoubleFault, true, 0, context);
			return;
		} catch(const Exception &) {
		}
		context.flow_controller.shut_down();
	} else {
		(void)error_code;
		interrupt(vector, context);
	}
}

template <typename ContextT> void interrupt(uint8_t vector, ContextT &context) {
	if constexpr(has_descriptor_tables<ContextT>) {
		interrupt_80286(vector, false, 0, context);
		return;
	}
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

// The far call: push CS, push IP, load CS:IP. The 80286 checks the four bytes below SP first; with
// protection enabled it reads the target's descriptor before that. A call to a code segment pushes and
// transfers as in real mode (no privilege levels are modelled); one to a call gate or a task-state segment
// is not modelled and does nothing; anything else is a general-protection fault.
template <typename ContextT> void call_far(uint16_t segment, uint16_t offset, ContextT &context) {
	if constexpr(has_descriptor_tables<ContextT>) {
		if(context.segments.is_protected) {
			const SegmentDescriptor &target = read_descriptor(segment, context);
			const int type = target.type_class();
			if(type == 0x01 || type == 0x04 || type == 0x09 || type == 0x0c) {
				static Log::HardwareNote unhandled_call(Log::Hardware::Unimplemented, "80286");
				unhandled_call("far call through a gate or task-state segment %04x ignored", segment);
				return;
			}
			if(type < 0x18) {
				throw Exception::fault(Vector::GeneralProtection, target.error_code());
			}
		}
		context.memory.preauthorise_stack_write(context.registers.sp(), 4);
	}
	push(context.registers.cs(), context);
	push(context.registers.ip(), context);
	// With protection enabled the target's descriptor is still the last read, and CS takes it.
	context.flow_controller.jump(segment, offset);
}

// RET and RETF pop their words and then add the immediate, odd or not, to SP.
template <typename ContextT> void ret_near(const Instruction &instruction, ContextT &context) {
	const uint16_t ip = pop(context);
	context.registers.sp() = uint16_t(context.registers.sp() + instruction.operand());
	context.flow_controller.jump(ip);
}

// The 80286 checks every word RETF and IRET will pop before the first; a CS that its table refuses then
// faults with SP advanced (and, for IRET, the flags loaded).
template <typename ContextT> void ret_far(const Instruction &instruction, ContextT &context) {
	if constexpr(has_descriptor_tables<ContextT>) {
		context.memory.preauthorise_stack_read(context.registers.sp(), 4);
	}
	const uint16_t ip = pop(context);
	const uint16_t cs = pop(context);
	context.registers.sp() = uint16_t(context.registers.sp() + instruction.operand());
	jump_far(cs, ip, context);
}

template <typename ContextT> void iret(ContextT &context) {
	if constexpr(has_descriptor_tables<ContextT>) {
		context.memory.preauthorise_stack_read(context.registers.sp(), 6);
	}
	const uint16_t ip = pop(context);
	const uint16_t cs = pop(context);
	context.flags.set_image(pop(context));
	jump_far(cs, ip, context);
}

template <typename ContextT> void into(ContextT &context) {
	if(context.flags.overflow_flag()) {
		interrupt(4, context);
	}
}

} // namespace InstructionSet::x86::Primitive
