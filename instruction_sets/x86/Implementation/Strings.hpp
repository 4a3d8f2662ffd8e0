#pragma once

#include "instruction_sets/x86/FlowController.hpp"
#include "instruction_sets/x86/Implementation/Arithmetic.hpp"
#include "instruction_sets/x86/Instruction.hpp"

#include <cstdint>
#include <type_traits>

// String operations and port I/O.
//
// A repeated string operation performs one element per call: with CX = 0 it does nothing at all;
// otherwise it moves or compares one element, counts CX down and, while elements remain (and, for REPE
// and REPNE, while ZF agrees), asks the flow controller to perform the same instruction again. The step
// does so without fetching or decoding, and between elements an interrupt may be taken, which returns to
// the instruction's first prefix byte with CX, SI and DI where they were left.
//
// The source is seg:[SI], seg being DS or the override; the destination is always ES:[DI]. SI and DI step
// by ±1 or ±2 and wrap within their segments.
//
// On the 80286 every element is checked (the source read, then the destination), and an element that is
// refused faults before SI, DI or CX move: the handler returns to the instruction, which starts again at
// the element that faulted and loses nothing. CMPS checks ES:[DI] before seg:[SI]; INS reads its port
// before the check of ES:[DI], so a refused INS has read the port once.
namespace InstructionSet::x86::Primitive {

enum class Repetition { None, Rep, RepE, RepNE };

template <typename IntT, typename ContextT> uint16_t step(ContextT &context) {
	return uint16_t(context.flags.direction * int(sizeof(IntT)));
}

template <Repetition repetition, typename ContextT> bool starts(ContextT &context) {
	return repetition == Repetition::None || context.registers.cx();
}

template <Repetition repetition, typename ContextT> void repeat(ContextT &context) {
	if constexpr(repetition != Repetition::None) {
		bool more = --context.registers.cx() != 0;
		if constexpr(repetition == Repetition::RepE) more &= context.flags.zero_flag();
		if constexpr(repetition == Repetition::RepNE) more &= !context.flags.zero_flag();
		if(more) {
			context.flow_controller.repeat_last();
		}
	}
}

template <typename IntT, Repetition repetition, typename ContextT>
void movs(const Instruction &instruction, ContextT &context) {
	if(!starts<repetition>(context)) return;
	auto &registers = context.registers;
	const IntT value = context.memory.template read<IntT>(instruction.segment(), registers.si());
	context.memory.template write<IntT>(Source::ES, registers.di(), value);
	registers.si() = uint16_t(registers.si() + step<IntT>(context));
	registers.di() = uint16_t(registers.di() + step<IntT>(context));
	repeat<repetition>(context);
}

template <typename IntT, Repetition repetition, typename ContextT>
void lods(const Instruction &instruction, ContextT &context) {
	if(!starts<repetition>(context)) return;
	auto &registers = context.registers;
	registers.template operand<IntT>(Source::eAX) =
	    context.memory.template read<IntT>(instruction.segment(), registers.si());
	registers.si() = uint16_t(registers.si() + step<IntT>(context));
	repeat<repetition>(context);
}

template <typename IntT, Repetition repetition, typename ContextT> void stos(ContextT &context) {
	if(!starts<repetition>(context)) return;
	auto &registers = context.registers;
	context.memory.template write<IntT>(Source::ES, registers.di(), registers.template operand<IntT>(Source::eAX));
	registers.di() = uint16_t(registers.di() + step<IntT>(context));
	repeat<repetition>(context);
}

// CMPS reads ES:[DI] first, then seg:[SI], and sets the flags of source − destination.
template <typename IntT, Repetition repetition, typename ContextT>
void cmps(const Instruction &instruction, ContextT &context) {
	if(!starts<repetition>(context)) return;
	auto &registers = context.registers;
	const IntT destination = context.memory.template read<IntT>(Source::ES, registers.di());
	IntT source = context.memory.template read<IntT>(instruction.segment(), registers.si());
	sub<false>(source, destination, context.flags);
	registers.si() = uint16_t(registers.si() + step<IntT>(context));
	registers.di() = uint16_t(registers.di() + step<IntT>(context));
	repeat<repetition>(context);
}

template <typename IntT, Repetition repetition, typename ContextT> void scas(ContextT &context) {
	if(!starts<repetition>(context)) return;
	auto &registers = context.registers;
	IntT accumulator = registers.template operand<IntT>(Source::eAX);
	sub<false>(accumulator, context.memory.template read<IntT>(Source::ES, registers.di()), context.flags);
	registers.di() = uint16_t(registers.di() + step<IntT>(context));
	repeat<repetition>(context);
}

// Port I/O is byte-wide: a word is the low byte at the port, then the high byte at the next port. A word
// written to 0x1F0, the AT disk controller's 16-bit data port, is dropped whole rather than split into a
// byte for 0x1F0 and one for 0x1F1, the controller's error register. The 8086 and 80186 read such a word
// as two bytes; the 80286 reads it as 0x00FF without reaching the ports.
template <typename IntT, typename ContextT> IntT in(uint16_t port, ContextT &context) {
	if constexpr(std::is_same_v<IntT, uint8_t>) {
		return context.io.in(port);
	} else {
		if(has_descriptor_tables<ContextT> && port == 0x1f0) return 0x00ff;
		const uint8_t low = context.io.in(port);
		return uint16_t(low | (context.io.in(uint16_t(port + 1)) << 8));
	}
}

template <typename IntT, typename ContextT> void out(uint16_t port, IntT value, ContextT &context) {
	if constexpr(std::is_same_v<IntT, uint8_t>) {
		context.io.out(port, value);
	} else {
		if(port == 0x1f0) return;
		context.io.out(port, uint8_t(value));
		context.io.out(uint16_t(port + 1), uint8_t(value >> 8));
	}
}

// INS reads the port before it stores; OUTS reads its element before the first port write.
template <typename IntT, Repetition repetition, typename ContextT> void ins(ContextT &context) {
	if(!starts<repetition>(context)) return;
	auto &registers = context.registers;
	context.memory.template write<IntT>(Source::ES, registers.di(), in<IntT>(registers.dx(), context));
	registers.di() = uint16_t(registers.di() + step<IntT>(context));
	repeat<repetition>(context);
}

template <typename IntT, Repetition repetition, typename ContextT>
void outs(const Instruction &instruction, ContextT &context) {
	if(!starts<repetition>(context)) return;
	auto &registers = context.registers;
	out<IntT>(registers.dx(), context.memory.template read<IntT>(instruction.segment(), registers.si()), context);
	registers.si() = uint16_t(registers.si() + step<IntT>(context));
	repeat<repetition>(context);
}

} // namespace InstructionSet::x86::Primitive
