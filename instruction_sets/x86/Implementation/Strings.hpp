#pragma once

#include "instruction_sets/x86/Exception.hpp"
#include "instruction_sets/x86/FlowController.hpp"
#include "instruction_sets/x86/Implementation/Arithmetic.hpp"
#include "instruction_sets/x86/Implementation/Descriptors.hpp"
#include "instruction_sets/x86/Instruction.hpp"
#include "utility/HotInline.hpp"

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
// On the 80286 every element is checked, and an element whose access is refused still counts as done
// before the fault is delivered: the index register of each access it had reached, the refused one
// included, has stepped past it, and a repeated form has counted CX down (but for CMPS refused at its
// first read, ES:[DI], which leaves CX alone). The handler returns to the instruction, which carries on
// with the next element; the refused one is lost. Where the refused access is the write of a repeated
// MOVS, STOS or INS, the chip has already begun counting the next element as well, and CX comes down by
// two whatever it held: a last element refused with CX = 1 leaves CX = FFFF. CMPS reads ES:[DI] before
// seg:[SI]; INS reads its port before the check of ES:[DI], so a refused INS has read the port once and
// lost what it read.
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

// What a refused access leaves behind: which of SI and DI have stepped past the element, whether a
// repeated form has counted it, and whether the access was a write, after which CX comes down again, from
// 0 to FFFF too.
namespace Refused {
constexpr int SI = 1, DI = 2, Counted = 4, Write = 8;
}

// One access of an element: on the 80286, if it is refused, the registers move as `refused` says and the
// fault goes on to the instruction's end. Nothing is refused on the 8086.
template <typename IntT, Repetition repetition, int refused, typename ContextT, typename AccessT>
VYBRM_HOT_INLINE auto element_access(ContextT &context, AccessT &&access) {
	if constexpr(has_descriptor_tables<ContextT>) {
		try {
			return access();
		} catch(const Exception &) {
			auto &registers = context.registers;
			const uint16_t distance = step<IntT>(context);
			if constexpr(refused & Refused::SI) registers.si() = uint16_t(registers.si() + distance);
			if constexpr(refused & Refused::DI) registers.di() = uint16_t(registers.di() + distance);
			if constexpr(repetition != Repetition::None && (refused & Refused::Counted)) {
				--registers.cx();
				if constexpr(refused & Refused::Write) --registers.cx();
			}
			throw;
		}
	} else {
		return access();
	}
}

template <typename IntT, Repetition repetition, typename ContextT>
void movs(const Instruction &instruction, ContextT &context) {
	if(!starts<repetition>(context)) return;
	auto &registers = context.registers;
	const IntT value = element_access<IntT, repetition, Refused::SI | Refused::Counted>(
	    context, [&] { return context.memory.template read<IntT>(instruction.segment(), registers.si()); });
	element_access<IntT, repetition, Refused::SI | Refused::DI | Refused::Counted | Refused::Write>(
	    context, [&] { context.memory.template write<IntT>(Source::ES, registers.di(), value); });
	registers.si() = uint16_t(registers.si() + step<IntT>(context));
	registers.di() = uint16_t(registers.di() + step<IntT>(context));
	repeat<repetition>(context);
}

template <typename IntT, Repetition repetition, typename ContextT>
void lods(const Instruction &instruction, ContextT &context) {
	if(!starts<repetition>(context)) return;
	auto &registers = context.registers;
	registers.template operand<IntT>(Source::eAX) = element_access<IntT, repetition, Refused::SI | Refused::Counted>(
	    context, [&] { return context.memory.template read<IntT>(instruction.segment(), registers.si()); });
	registers.si() = uint16_t(registers.si() + step<IntT>(context));
	repeat<repetition>(context);
}

template <typename IntT, Repetition repetition, typename ContextT> void stos(ContextT &context) {
	if(!starts<repetition>(context)) return;
	auto &registers = context.registers;
	element_access<IntT, repetition, Refused::DI | Refused::Counted | Refused::Write>(context, [&] {
		context.memory.template write<IntT>(Source::ES, registers.di(), registers.template operand<IntT>(Source::eAX));
	});
	registers.di() = uint16_t(registers.di() + step<IntT>(context));
	repeat<repetition>(context);
}

// CMPS reads ES:[DI] first, then seg:[SI], and sets the flags of source − destination.
template <typename IntT, Repetition repetition, typename ContextT>
void cmps(const Instruction &instruction, ContextT &context) {
	if(!starts<repetition>(context)) return;
	auto &registers = context.registers;
	const IntT destination = element_access<IntT, repetition, Refused::DI>(
	    context, [&] { return context.memory.template read<IntT>(Source::ES, registers.di()); });
	IntT source = element_access<IntT, repetition, Refused::SI | Refused::DI | Refused::Counted>(
	    context, [&] { return context.memory.template read<IntT>(instruction.segment(), registers.si()); });
	sub<false>(source, destination, context.flags);
	registers.si() = uint16_t(registers.si() + step<IntT>(context));
	registers.di() = uint16_t(registers.di() + step<IntT>(context));
	repeat<repetition>(context);
}

template <typename IntT, Repetition repetition, typename ContextT> void scas(ContextT &context) {
	if(!starts<repetition>(context)) return;
	auto &registers = context.registers;
	IntT accumulator = registers.template operand<IntT>(Source::eAX);
	const IntT value = element_access<IntT, repetition, Refused::DI | Refused::Counted>(
	    context, [&] { return context.memory.template read<IntT>(Source::ES, registers.di()); });
	sub<false>(accumulator, value, context.flags);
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
	const IntT value = in<IntT>(registers.dx(), context);
	element_access<IntT, repetition, Refused::DI | Refused::Counted | Refused::Write>(
	    context, [&] { context.memory.template write<IntT>(Source::ES, registers.di(), value); });
	registers.di() = uint16_t(registers.di() + step<IntT>(context));
	repeat<repetition>(context);
}

template <typename IntT, Repetition repetition, typename ContextT>
void outs(const Instruction &instruction, ContextT &context) {
	if(!starts<repetition>(context)) return;
	auto &registers = context.registers;
	const IntT value = element_access<IntT, repetition, Refused::SI | Refused::Counted>(
	    context, [&] { return context.memory.template read<IntT>(instruction.segment(), registers.si()); });
	out<IntT>(registers.dx(), value, context);
	registers.si() = uint16_t(registers.si() + step<IntT>(context));
	repeat<repetition>(context);
}

} // namespace InstructionSet::x86::Primitive
