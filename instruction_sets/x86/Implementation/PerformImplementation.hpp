#pragma once

// How an x86 instruction is performed.
//
// The decoder has already done the hard part: an Instruction names its operation, its operand size, where
// its source and destination are (a register, a segment register, an immediate, or memory described by
// base, index, displacement and segment) and any operand word. perform chooses a byte or a word form of
// the dispatcher below, and the dispatcher is one switch over the operation. Each case resolves the
// operands it needs in the way it needs them (a value for what it reads; a reference for what it writes,
// into the register file or handed out by the context's memory) and calls a primitive that works on those
// values and the flags. So every operation has one code path for registers and memory alike, and one per
// width, with no width test left inside.
//
// Flags are kept as the results that produced them (Flags.hpp), so the arithmetic stores a few words and
// parity is folded only when something asks.
//
// Memory words that an operation writes are filled into the memory's split-access record and written back
// at the end of every word operation; on the 8086 a word at offset 0xFFFF of a segment has its high byte at
// offset 0, so a word is never a single access (RealModeMemory.hpp).
//
// Nothing here knows what processor it is: the context type names its model, and the few things that
// differ (the meaning of operation values 102..104, the shift-count mask, the range of IDIV's quotient)
// come from ModelTraits. On the 8086 and 80186 nothing allocates or throws, and a divide error is
// delivered as interrupt 0 on the spot; the single-step trap, the hold on interrupts after STI and MOV SS,
// faults and the repetition of string operations are the instruction step's (Executor.hpp).
//
// The 80286 (ProtectedModeContext.hpp) checks every access against its segment's descriptor: every memory
// access goes through the context's memory, saying whether it reads, writes or does both (AccessType),
// and a refused one throws an Exception that unwinds to perform's entry, which hands it to the step as
// the instruction's fault. Every push writes before it moves SP, and ENTER and LEAVE write SP and BP only
// once their accesses are done, so a refused access leaves them as they were; every segment register
// loaded from a value passes through Primitive::load_segment, which reads and checks its descriptor in
// protected mode, and every far load of CS through Primitive::jump_far or the 80286's interrupt entry.

#include "instruction_sets/x86/AccessType.hpp"
#include "instruction_sets/x86/Implementation/Arithmetic.hpp"
#include "instruction_sets/x86/Implementation/ControlTransfer.hpp"
#include "instruction_sets/x86/Implementation/Operands.hpp"
#include "instruction_sets/x86/Implementation/ShiftRoll.hpp"
#include "instruction_sets/x86/Implementation/Stack.hpp"
#include "instruction_sets/x86/Implementation/Strings.hpp"
#include "instruction_sets/x86/Implementation/System.hpp"
#include "instruction_sets/x86/Instruction.hpp"
#include "instruction_sets/x86/ModelTraits.hpp"
#include "utility/HotInline.hpp"

#include <cstdint>
#include <type_traits>

namespace InstructionSet::x86 {

namespace Detail {

// The count of a shift or rotate: 1 for the D0/D1 forms, the immediate for C0/C1, otherwise CL; masked
// to five bits from the 80186 on.
template <typename ContextT> int shift_count(const Instruction &instruction, ContextT &context) {
	int count;
	switch(instruction.source()) {
	case Source::None:
		count = 1;
		break;
	case Source::Immediate:
		count = instruction.operand() & 0xff;
		break;
	default:
		count = context.registers.cl();
		break;
	}
	return count & ModelTraits<ContextT::model>::shift_count_mask;
}

// IN and OUT name their port by an immediate (carried as a direct address) or by DX.
template <typename ContextT> uint16_t port(Source source, const Instruction &instruction, ContextT &context) {
	return source == Source::eDX ? context.registers.dx() : uint16_t(instruction.displacement());
}

// BOUND: the signed register must lie within the signed pair of words at its memory operand, the upper
// bound's word wrapping within the segment; outside it, the processor faults with vector 5.
template <typename ContextT> void bound(const Instruction &instruction, ContextT &context) {
	using Primitive::SignedT;
	const auto index = SignedT<uint16_t>(context.registers.word(instruction.destination()));
	const uint16_t offset = address(instruction, context);
	const auto lower = SignedT<uint16_t>(context.memory.template read<uint16_t>(instruction.segment(), offset));
	const auto upper =
	    SignedT<uint16_t>(context.memory.template read<uint16_t>(instruction.segment(), uint16_t(offset + 2)));
	if(index < lower || index > upper) {
		context.flow_controller.fault(5);
	}
}

template <typename IntT, typename ContextT> void perform(const Instruction &instruction, ContextT &context) {
	using Primitive::Repetition;
	using Traits = ModelTraits<ContextT::model>;
	constexpr bool is_word = std::is_same_v<IntT, uint16_t>;

	auto &registers = context.registers;
	auto &flags = context.flags;
	auto &flow_controller = context.flow_controller;

	IntT destination_scratch;
	const auto destination_rmw = [&]() -> IntT & {
		return resolve<IntT, AccessType::ReadModifyWrite>(instruction, instruction.destination(), context,
		                                                  destination_scratch);
	};
	const auto destination_write = [&]() -> IntT & {
		return resolve<IntT, AccessType::Write>(instruction, instruction.destination(), context, destination_scratch);
	};
	const auto destination = [&] { return read<IntT>(instruction, instruction.destination(), context); };
	const auto source = [&] { return read<IntT>(instruction, instruction.source(), context); };
	const auto shift = [&](void (*primitive)(IntT &, int, Flags &)) {
		IntT &value = destination_rmw();
		primitive(value, shift_count(instruction, context), flags);
	};

	// One line per operation where it fits.
	// clang-format off
	switch(instruction.operation()) {
	// The 8086 does nothing for an undefined opcode, and nothing without a coprocessor for ESC and WAIT;
	// the 80286's system instructions and LOADALL do nothing on the real-mode cores. The 80286 faults on
	// an undefined opcode, on one that runs past ten bytes, and on ESC while EM says to emulate the
	// coprocessor.
	default:
	case Operation::WAIT:
	case Operation::NOP: break;
	case Operation::Invalid:
		if constexpr(Traits::checks_protection) {
			if(instruction.raises_general_protection()) {
				throw Exception::fault(Vector::GeneralProtection, instruction.error_code());
			}
			throw Exception::fault(Vector::InvalidOpcode);
		}
		break;
	// Without a coprocessor nothing is read, but the operand's word is still checked against its
	// segment's bounds.
	case Operation::ESC:
		if constexpr(Traits::checks_protection) {
			if(registers.msw & 0x0004) throw Exception::fault(Vector::DeviceNotAvailable);
			if(instruction.source() > Source::eDI) {
				const uint32_t offset = address(instruction, context);
				context.memory.template authorise<AccessType::ReadModifyWrite>(
				    context.segments.descriptor(instruction.segment()), offset, offset + 2);
			}
		}
		break;

	case Operation::ARPL:
	case Operation::CLTS:
	case Operation::LAR:
	case Operation::LGDT:
	case Operation::SGDT:
	case Operation::LIDT:
	case Operation::SIDT:
	case Operation::LLDT:
	case Operation::SLDT:
	case Operation::VERR:
	case Operation::VERW:
	case Operation::LMSW:
	case Operation::SMSW:
	case Operation::LSL:
	case Operation::LTR:
	case Operation::STR:
		if constexpr(Traits::checks_protection) Primitive::perform_system(instruction, context);
		break;

	case Operation::AAA: Primitive::aaa_aas<false>(context); break;
	case Operation::AAS: Primitive::aaa_aas<true>(context); break;
	case Operation::DAA: Primitive::daa_das<false>(context); break;
	case Operation::DAS: Primitive::daa_das<true>(context); break;
	case Operation::AAM: Primitive::aam(uint8_t(instruction.operand()), context); break;
	case Operation::AAD: Primitive::aad(uint8_t(instruction.operand()), context); break;

	case Operation::CBW: registers.ah() = (registers.al() & 0x80) ? 0xff : 0x00; break;
	case Operation::CWD: registers.dx() = (registers.ax() & 0x8000) ? 0xffff : 0x0000; break;

	case Operation::HLT: flow_controller.halt(); break;

	case Operation::ADD: Primitive::add<false>(destination_rmw(), source(), flags); break;
	case Operation::ADC: Primitive::add<true>(destination_rmw(), source(), flags); break;
	case Operation::SUB: Primitive::sub<false>(destination_rmw(), source(), flags); break;
	case Operation::SBB: Primitive::sub<true>(destination_rmw(), source(), flags); break;
	case Operation::CMP: {
		IntT value = destination();
		Primitive::sub<false>(value, source(), flags);
	} break;

	case Operation::AND: {
		IntT &value = destination_rmw();
		value &= source();
		Primitive::set_logical(value, flags);
	} break;
	case Operation::OR: {
		IntT &value = destination_rmw();
		value |= source();
		Primitive::set_logical(value, flags);
	} break;
	case Operation::XOR: {
		IntT &value = destination_rmw();
		value ^= source();
		Primitive::set_logical(value, flags);
	} break;
	case Operation::TEST: {
		const IntT value = destination();
		Primitive::set_logical(IntT(value & source()), flags);
	} break;

	case Operation::INC: Primitive::inc(destination_rmw(), flags); break;
	case Operation::DEC: Primitive::dec(destination_rmw(), flags); break;

	// NEG and NOT work on the ModRM operand, which the decoder gives as the source.
	case Operation::NEG:
		Primitive::neg(resolve<IntT, AccessType::ReadModifyWrite>(instruction, instruction.source(), context,
		                                                          destination_scratch),
		               flags);
		break;
	case Operation::NOT: {
		IntT &value = resolve<IntT, AccessType::ReadModifyWrite>(instruction, instruction.source(), context,
		                                                         destination_scratch);
		value = IntT(~value);
	} break;

	case Operation::MUL: Primitive::mul(source(), context); break;
	case Operation::IMUL_1: Primitive::imul(source(), context); break;
	case Operation::DIV: Primitive::div(source(), context); break;
	case Operation::IDIV: Primitive::idiv<false>(source(), context); break;
	case Operation::IMUL_3: {
		const IntT value = source();
		destination_write() = Primitive::imul3(value, IntT(instruction.operand()), flags);
	} break;

	case Operation::IN:
		registers.template operand<IntT>(Source::eAX) =
		    Primitive::in<IntT>(port(instruction.source(), instruction, context), context);
		break;
	case Operation::OUT:
		Primitive::out(port(instruction.destination(), instruction, context),
		               registers.template operand<IntT>(Source::eAX), context);
		break;

	case Operation::JO:
	case Operation::JNO:
	case Operation::JB:
	case Operation::JNB:
	case Operation::JZ:
	case Operation::JNZ:
	case Operation::JBE:
	case Operation::JNBE:
	case Operation::JS:
	case Operation::JNS:
	case Operation::JP:
	case Operation::JNP:
	case Operation::JL:
	case Operation::JNL:
	case Operation::JLE:
	case Operation::JNLE:
		Primitive::jump(Primitive::condition(instruction.operation(), flags), instruction, context);
		break;
	case Operation::JCXZ: Primitive::jump(!registers.cx(), instruction, context); break;
	case Operation::LOOP: Primitive::loop<Operation::LOOP>(instruction, context); break;
	case Operation::LOOPE: Primitive::loop<Operation::LOOPE>(instruction, context); break;
	case Operation::LOOPNE: Primitive::loop<Operation::LOOPNE>(instruction, context); break;

	case Operation::JMPrel: Primitive::jump_relative(instruction, context); break;
	case Operation::JMPabs: flow_controller.jump(read<uint16_t>(instruction, instruction.source(), context)); break;
	case Operation::JMPfar: {
		const auto [segment, offset] = Primitive::far_target(instruction, context);
		Primitive::jump_far(segment, offset, context);
	} break;
	case Operation::CALLrel: Primitive::call_relative(instruction, context); break;
	case Operation::CALLabs: Primitive::call_absolute(instruction, context); break;
	case Operation::CALLfar: {
		const auto [segment, offset] = Primitive::far_target(instruction, context);
		Primitive::call_far(segment, offset, context);
	} break;
	case Operation::RETnear: Primitive::ret_near(instruction, context); break;
	case Operation::RETfar: Primitive::ret_far(instruction, context); break;
	case Operation::IRET: Primitive::iret(context); break;
	case Operation::INT: Primitive::interrupt(uint8_t(instruction.operand()), context); break;
	case Operation::INTO: Primitive::into(context); break;

	case Operation::CLC: flags.carry = 0; break;
	case Operation::STC: flags.carry = 1; break;
	case Operation::CMC: flags.carry = !flags.carry_flag(); break;
	case Operation::CLD: flags.direction = 1; break;
	case Operation::STD: flags.direction = -1; break;
	case Operation::CLI: flags.interrupt = 0; break;
	case Operation::STI:
		flags.interrupt = 1;
		flow_controller.hold(FlowController::HoldInterrupts);
		break;
	case Operation::LAHF: registers.ah() = uint8_t(flags.image()); break;
	case Operation::SAHF: {
		const uint8_t ah = registers.ah();
		flags.sign = ah & 0x80;
		flags.zero = !(ah & 0x40);
		flags.auxiliary_carry = ah & 0x10;
		flags.parity = !(ah & 0x04);
		flags.carry = ah & 0x01;
	} break;
	case Operation::SALC: registers.al() = flags.carry_flag() ? 0xff : 0x00; break;

	case Operation::MOV: {
		const IntT value = source();
		const Source target = instruction.destination();
		if(is_word && target >= Source::ES && target <= Source::GS) {
			Primitive::load_segment(target, value, context);
		} else {
			destination_write() = value;
		}
	} break;
	case Operation::XCHG: {
		IntT &first = destination_rmw();
		IntT source_scratch;
		IntT &second = resolve<IntT, AccessType::ReadModifyWrite>(instruction, instruction.source(), context,
		                                                          source_scratch);
		const IntT swap = first;
		first = second;
		second = swap;
	} break;
	case Operation::XLAT:
		registers.al() = context.memory.template read<uint8_t>(instruction.segment(),
		                                                       uint16_t(registers.bx() + registers.al()));
		break;
	case Operation::LEA: destination_write() = IntT(address(instruction, context)); break;
	case Operation::LDS:
	case Operation::LES:
		if constexpr(is_word) {
			const uint16_t offset = address(instruction, context);
			const uint16_t value = context.memory.template read<uint16_t>(instruction.segment(), offset);
			const uint16_t segment =
			    context.memory.template read<uint16_t>(instruction.segment(), uint16_t(offset + 2));
			// The segment first: on the 80286 a refused selector leaves the register as it was.
			Primitive::load_segment(instruction.operation() == Operation::LDS ? Source::DS : Source::ES, segment,
			                        context);
			destination_write() = value;
		}
		break;

	case Operation::PUSH:
		if constexpr(is_word) Primitive::push(instruction, context);
		break;
	case Operation::POP:
		if constexpr(is_word) Primitive::pop(instruction, context);
		break;
	case Operation::PUSHF: Primitive::pushf(context); break;
	case Operation::POPF: Primitive::popf(context); break;
	case Operation::PUSHA: Primitive::pusha(context); break;
	case Operation::POPA: Primitive::popa(context); break;

	case Operation::ROL: shift(Primitive::rol<IntT>); break;
	case Operation::ROR: shift(Primitive::ror<IntT>); break;
	case Operation::RCL: shift(Primitive::rcl<IntT>); break;
	case Operation::RCR: shift(Primitive::rcr<IntT>); break;
	case Operation::SAL: shift(Primitive::sal<IntT>); break;
	case Operation::SAR: shift(Primitive::sar<IntT>); break;
	case Operation::SHR: shift(Primitive::shr<IntT>); break;

	// 102..104: SETMOC, SETMO and IDIV with a repeat prefix on the 8086; BOUND, ENTER, LEAVE from the 80186.
	case Operation::SETMOC:
		if constexpr(Traits::has_80186_operations) {
			if constexpr(is_word) bound(instruction, context);
		} else if(registers.cl()) {
			Primitive::setmo(destination_write(), flags);
		}
		break;
	case Operation::SETMO:
		if constexpr(Traits::has_80186_operations) {
			Primitive::enter(instruction, context);
		} else {
			Primitive::setmo(destination_write(), flags);
		}
		break;
	case Operation::IDIV_REP:
		if constexpr(Traits::has_80186_operations) {
			Primitive::leave(context);
		} else {
			Primitive::idiv<true>(source(), context);
		}
		break;

	case Operation::MOVS: Primitive::movs<IntT, Repetition::None>(instruction, context); break;
	case Operation::MOVS_REP: Primitive::movs<IntT, Repetition::Rep>(instruction, context); break;
	case Operation::LODS: Primitive::lods<IntT, Repetition::None>(instruction, context); break;
	case Operation::LODS_REP: Primitive::lods<IntT, Repetition::Rep>(instruction, context); break;
	case Operation::STOS: Primitive::stos<IntT, Repetition::None>(context); break;
	case Operation::STOS_REP: Primitive::stos<IntT, Repetition::Rep>(context); break;
	case Operation::CMPS: Primitive::cmps<IntT, Repetition::None>(instruction, context); break;
	case Operation::CMPS_REPE: Primitive::cmps<IntT, Repetition::RepE>(instruction, context); break;
	case Operation::CMPS_REPNE: Primitive::cmps<IntT, Repetition::RepNE>(instruction, context); break;
	case Operation::SCAS: Primitive::scas<IntT, Repetition::None>(context); break;
	case Operation::SCAS_REPE: Primitive::scas<IntT, Repetition::RepE>(context); break;
	case Operation::SCAS_REPNE: Primitive::scas<IntT, Repetition::RepNE>(context); break;
	case Operation::INS: Primitive::ins<IntT, Repetition::None>(context); break;
	case Operation::INS_REP: Primitive::ins<IntT, Repetition::Rep>(context); break;
	case Operation::OUTS: Primitive::outs<IntT, Repetition::None>(instruction, context); break;
	case Operation::OUTS_REP: Primitive::outs<IntT, Repetition::Rep>(instruction, context); break;
	}
	// clang-format on

	if constexpr(is_word) {
		context.memory.write_back();
	}
}

// The commonest operations between registers, or a register and an immediate, and the conditional jumps:
// what most of a program's instructions are. They touch no memory, so they are done here, by the same
// primitives, without the dispatcher's frame; true if the instruction was one of them.
template <typename IntT, typename ContextT>
VYBRM_HOT_INLINE bool perform_register_form(const Instruction &instruction, ContextT &context) {
	const Operation operation = instruction.operation();
	auto &flags = context.flags;
	if(operation >= Operation::JO && operation <= Operation::JNLE) {
		Primitive::jump(Primitive::condition(operation, flags), instruction, context);
		return true;
	}

	const Source destination = instruction.destination();
	if(destination > Source::eDI) return false;
	IntT &target = context.registers.template operand<IntT>(destination);
	if(operation == Operation::INC) {
		Primitive::inc(target, flags);
		return true;
	}
	if(operation == Operation::DEC) {
		Primitive::dec(target, flags);
		return true;
	}

	const Source source = instruction.source();
	IntT value;
	if(source <= Source::eDI) {
		value = context.registers.template operand<IntT>(source);
	} else if(source == Source::Immediate) {
		value = IntT(instruction.operand());
	} else {
		return false;
	}
	switch(operation) {
	case Operation::MOV:
		target = value;
		return true;
	case Operation::ADD:
		Primitive::add<false>(target, value, flags);
		return true;
	case Operation::ADC:
		Primitive::add<true>(target, value, flags);
		return true;
	case Operation::SUB:
		Primitive::sub<false>(target, value, flags);
		return true;
	case Operation::SBB:
		Primitive::sub<true>(target, value, flags);
		return true;
	case Operation::CMP: {
		IntT copy = target;
		Primitive::sub<false>(copy, value, flags);
	}
		return true;
	case Operation::AND:
		target &= value;
		Primitive::set_logical(target, flags);
		return true;
	case Operation::OR:
		target |= value;
		Primitive::set_logical(target, flags);
		return true;
	case Operation::XOR:
		target ^= value;
		Primitive::set_logical(target, flags);
		return true;
	case Operation::TEST:
		Primitive::set_logical(IntT(target & value), flags);
		return true;
	default:
		return false;
	}
}

} // namespace Detail

// Performs one decoded instruction on a context (RealModeContext.hpp describes what a context offers), with
// IP already past the instruction. Only 16-bit addressing is performed; anything else does nothing.
template <typename ContextT> void perform_sized(const Instruction &instruction, ContextT &context) {
	switch(instruction.operation_size()) {
	case DataSize::Byte:
		if(!Detail::perform_register_form<uint8_t>(instruction, context))
			Detail::perform<uint8_t>(instruction, context);
		break;
	case DataSize::Word:
		if(!Detail::perform_register_form<uint16_t>(instruction, context))
			Detail::perform<uint16_t>(instruction, context);
		break;
	default:
		break;
	}
}

// The 80286's faults unwind the operation to here, where they become the step's fault to deliver, with the
// repetition of a string operation ended and any word handed out by memory left unwritten. Nothing
// else is undone: what the operation did before the refused access stands.
template <typename ContextT> void perform(const Instruction &instruction, ContextT &context) {
	if(instruction.address_size() != AddressSize::b16) return;
	if constexpr(ModelTraits<ContextT::model>::checks_protection) {
		try {
			perform_sized(instruction, context);
		} catch(const Exception &exception) {
			context.memory.discard();
			context.flow_controller.end_repeat();
			context.flow_controller.fault(exception.vector(), exception.error_code());
		}
	} else {
		perform_sized(instruction, context);
	}
}

} // namespace InstructionSet::x86
