#pragma once

#include "instruction_sets/x86/AccessType.hpp"
#include "instruction_sets/x86/Exception.hpp"
#include "instruction_sets/x86/Implementation/Descriptors.hpp"
#include "instruction_sets/x86/Implementation/Operands.hpp"
#include "instruction_sets/x86/Instruction.hpp"

#include <cstdint>

// The 80286's system instructions: the descriptor-table registers, the machine status word and the
// descriptor tests. No privilege level is checked. ARPL, LAR, LSL, VERR, VERW, LTR and STR exist only in
// protected mode and are invalid opcodes before it; the rest run in real mode too, which is how a
// program builds its tables and enters protected mode with LMSW (nothing but a reset leaves it).
namespace InstructionSet::x86::Primitive {

template <typename ContextT> void require_protected_mode(ContextT &context) {
	if(!context.segments.is_protected) {
		throw Exception::fault(Vector::InvalidOpcode);
	}
}

// ZF alone reports a descriptor test.
template <typename ContextT> void set_zero_flag(bool zero, ContextT &context) { context.flags.zero = !zero; }

// LGDT, LIDT: a limit word and a 24-bit base from the six-byte operand, all six bytes checked first.
template <typename ContextT>
void load_table_register(DescriptorTablePointer &table, const Instruction &instruction, ContextT &context) {
	const Source segment = instruction.segment();
	const uint16_t offset = address(instruction, context);
	context.memory.template authorise<AccessType::Read>(context.segments.descriptor(segment), offset,
	                                                    uint32_t(offset) + 6);
	const uint16_t limit = context.memory.template read<uint16_t>(segment, offset);
	const uint16_t base_low = context.memory.template read<uint16_t>(segment, uint16_t(offset + 2));
	const uint8_t base_high = context.memory.template read<uint8_t>(segment, uint16_t(offset + 4));
	table.limit = limit;
	table.base = uint32_t(base_low) | uint32_t(base_high) << 16;
}

// SGDT, SIDT: the limit and the base as a 32-bit value, whose top byte a load never sets.
template <typename ContextT>
void store_table_register(const DescriptorTablePointer &table, const Instruction &instruction, ContextT &context) {
	const Source segment = instruction.segment();
	const uint16_t offset = address(instruction, context);
	context.memory.template authorise<AccessType::Write>(context.segments.descriptor(segment), offset,
	                                                     uint32_t(offset) + 6);
	context.memory.template write<uint16_t>(segment, offset, table.limit);
	context.memory.template write<uint16_t>(segment, uint16_t(offset + 2), uint16_t(table.base));
	context.memory.template write<uint16_t>(segment, uint16_t(offset + 4), uint16_t(table.base >> 16));
}

// LLDT: the local table's limit and base from a descriptor of type 2 in the global table (bit 2 of the
// selector is not looked at). The null selector, an entry beyond the table or of another type is a
// general-protection fault; an absent table a segment-not-present fault.
template <typename ContextT> void lldt(uint16_t selector, ContextT &context) {
	auto &registers = context.registers;
	const uint16_t index = selector & 0xfff8;
	if(!selector || uint32_t(index) + 7 > registers.gdtr.limit) {
		throw Exception::fault(Vector::GeneralProtection, selector ? index : 0);
	}
	const uint32_t entry = registers.gdtr.base + index;
	const uint16_t access = context.memory.read_table_word(entry + 4);
	if(((access >> 8) & 0x1f) != 0x02) {
		throw Exception::fault(Vector::GeneralProtection, index);
	}
	if(!(access & 0x8000)) {
		throw Exception::fault(Vector::SegmentNotPresent, index);
	}
	registers.ldtr.limit = context.memory.read_table_word(entry);
	registers.ldtr.base = uint32_t(context.memory.read_table_word(entry + 2)) | uint32_t(access & 0xff) << 16;
	registers.ldt_selector = selector;
}

// LTR: an available task-state segment, which is marked busy in its table.
template <typename ContextT> void ltr(uint16_t selector, ContextT &context) {
	const SegmentDescriptor &descriptor = read_descriptor(selector, context);
	const int type = descriptor.type_class();
	if(type != 0x01 && type != 0x09) {
		throw Exception::fault(Vector::GeneralProtection, descriptor.error_code());
	}
	const auto &table = (selector & 4) ? context.registers.ldtr : context.registers.gdtr;
	context.memory.write_table_byte(table.base + (selector & 0xfff8) + 5, uint8_t(descriptor.access | 0x02));
	context.registers.tr = selector;
}

// LAR, LSL, VERR, VERW: a selector beyond its table fails the test rather than faulting.
enum class DescriptorTest { AccessRights, SegmentLimit, Readable, Writable };
template <DescriptorTest test, typename ContextT>
void test_descriptor(const Instruction &instruction, ContextT &context) {
	require_protected_mode(context);
	const uint16_t selector = read<uint16_t>(instruction, instruction.source(), context);
	const SegmentDescriptor *descriptor = nullptr;
	try {
		descriptor = &read_descriptor(selector, context);
	} catch(const Exception &) {
		set_zero_flag(false, context);
		return;
	}
	const int type = descriptor->type_class();
	bool passes = true;
	uint16_t result = 0;
	switch(test) {
	case DescriptorTest::AccessRights:
		result = uint16_t(descriptor->access << 8);
		break;
	case DescriptorTest::SegmentLimit:
		// Task-state segments, local descriptor tables, and code and data segments have limits.
		passes = type == 0x01 || type == 0x02 || type == 0x03 || type == 0x09 || type == 0x0b || type >= 0x10;
		result = uint16_t(descriptor->limit);
		break;
	case DescriptorTest::Readable:
		passes = descriptor->readable();
		break;
	case DescriptorTest::Writable:
		passes = descriptor->writable();
		break;
	}
	if constexpr(test == DescriptorTest::AccessRights || test == DescriptorTest::SegmentLimit) {
		if(passes) {
			uint16_t scratch;
			resolve<uint16_t, AccessType::Write>(instruction, instruction.destination(), context, scratch) = result;
		}
	}
	set_zero_flag(passes, context);
}

// ARPL: raises the requested privilege level in the destination selector's low two bits to the source's.
template <typename ContextT> void arpl(const Instruction &instruction, ContextT &context) {
	require_protected_mode(context);
	const uint16_t source = read<uint16_t>(instruction, instruction.source(), context);
	uint16_t scratch;
	uint16_t &destination =
	    resolve<uint16_t, AccessType::ReadModifyWrite>(instruction, instruction.destination(), context, scratch);
	if((destination & 3) < (source & 3)) {
		destination = uint16_t((destination & ~3) | (source & 3));
		set_zero_flag(true, context);
	} else {
		set_zero_flag(false, context);
	}
}

// LMSW: sets the machine status word, except that PE once set stays set; setting it enables protection,
// with the segment descriptors cached so far left in force until each register is loaded again.
template <typename ContextT> void lmsw(uint16_t value, ContextT &context) {
	auto &registers = context.registers;
	registers.msw = uint16_t(value | (registers.msw & 1));
	if(registers.msw & 1) {
		context.segments.is_protected = true;
	}
}

// The system instructions, which the 80286 decoder gives word size (CLTS byte size).
template <typename ContextT> void perform_system(const Instruction &instruction, ContextT &context) {
	auto &registers = context.registers;
	const auto write_destination = [&](uint16_t value) {
		uint16_t scratch;
		resolve<uint16_t, AccessType::Write>(instruction, instruction.destination(), context, scratch) = value;
	};
	switch(instruction.operation()) {
	default:
		break;
	case Operation::LGDT:
		load_table_register(registers.gdtr, instruction, context);
		break;
	case Operation::LIDT:
		load_table_register(registers.idtr, instruction, context);
		break;
	case Operation::SGDT:
		store_table_register(registers.gdtr, instruction, context);
		break;
	case Operation::SIDT:
		store_table_register(registers.idtr, instruction, context);
		break;
	case Operation::LLDT:
		lldt(read<uint16_t>(instruction, instruction.source(), context), context);
		break;
	case Operation::SLDT:
		write_destination(registers.ldt_selector);
		break;
	case Operation::LTR:
		require_protected_mode(context);
		ltr(read<uint16_t>(instruction, instruction.source(), context), context);
		break;
	case Operation::STR:
		require_protected_mode(context);
		write_destination(registers.tr);
		break;
	case Operation::LMSW:
		lmsw(read<uint16_t>(instruction, instruction.source(), context), context);
		break;
	case Operation::SMSW:
		write_destination(registers.msw);
		break;
	case Operation::CLTS:
		registers.msw &= ~uint16_t(0x0008);
		break;
	case Operation::LAR:
		test_descriptor<DescriptorTest::AccessRights>(instruction, context);
		break;
	case Operation::LSL:
		test_descriptor<DescriptorTest::SegmentLimit>(instruction, context);
		break;
	case Operation::VERR:
		test_descriptor<DescriptorTest::Readable>(instruction, context);
		break;
	case Operation::VERW:
		test_descriptor<DescriptorTest::Writable>(instruction, context);
		break;
	case Operation::ARPL:
		arpl(instruction, context);
		break;
	}
}

} // namespace InstructionSet::x86::Primitive
