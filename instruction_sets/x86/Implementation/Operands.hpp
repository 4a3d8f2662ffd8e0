#pragma once

#include "instruction_sets/x86/AccessType.hpp"
#include "instruction_sets/x86/Instruction.hpp"

#include <cstdint>
#include <type_traits>

namespace InstructionSet::x86 {

// The 16-bit offset of a memory operand: [BX+SI+d] is Indirect with base BX and index SI, [SI+d]
// IndirectNoBase with index SI, [BP+d] Indirect with base BP and no index (SP standing for none), a plain
// address DirectAccess. Index and base are read as words whatever the operation's width, and the sum wraps
// at 64 KB. A register operand gives the register's value, as the 8086's LEA of a register does.
template <typename ContextT> uint16_t address(const Instruction &instruction, Source source, ContextT &context) {
	if(source <= Source::eDI) {
		return context.registers.word(source);
	}
	uint16_t offset = uint16_t(instruction.displacement());
	if(source == Source::DirectAccess) {
		return offset;
	}
	const Source index = instruction.index();
	if(index != Source::eSP) {
		offset = uint16_t(offset + context.registers.word(index));
	}
	if(is_indirect(source)) {
		offset = uint16_t(offset + context.registers.word(base_register(source)));
	}
	return offset;
}

template <typename ContextT> uint16_t address(const Instruction &instruction, ContextT &context) {
	return address(instruction, instruction.source(), context);
}

// An operand as what the operation does with it needs: for Read a value (returned through `scratch`), for
// Write and ReadModifyWrite a reference to the register, or to the memory that the context's memory hands
// out. An immediate or absent operand is a scratch copy: the immediate, or 0; writes to it are lost.
template <typename IntT, AccessType type, typename ContextT>
IntT &resolve(const Instruction &instruction, Source source, ContextT &context, IntT &scratch) {
	switch(source) {
	case Source::eAX:
	case Source::eCX:
	case Source::eDX:
	case Source::eBX:
	case Source::eSP:
	case Source::eBP:
	case Source::eSI:
	case Source::eDI:
		return context.registers.template operand<IntT>(source);

	case Source::ES:
	case Source::CS:
	case Source::SS:
	case Source::DS:
	case Source::FS:
	case Source::GS:
		// Only words name segment registers.
		if constexpr(std::is_same_v<IntT, uint16_t>) {
			return context.registers.segment(source);
		} else {
			scratch = 0;
			return scratch;
		}

	case Source::None:
		scratch = 0;
		return scratch;

	case Source::Immediate:
		scratch = IntT(instruction.operand());
		return scratch;

	default: {
		const uint16_t offset = address(instruction, source, context);
		if constexpr(type == AccessType::Read) {
			scratch = context.memory.template read<IntT>(instruction.segment(), offset);
			return scratch;
		} else {
			return context.memory.template access<IntT, type>(instruction.segment(), offset);
		}
	}
	}
}

template <typename IntT, typename ContextT>
IntT read(const Instruction &instruction, Source source, ContextT &context) {
	IntT scratch;
	return resolve<IntT, AccessType::Read>(instruction, source, context, scratch);
}

} // namespace InstructionSet::x86
