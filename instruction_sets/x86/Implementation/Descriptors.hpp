#pragma once

#include "instruction_sets/x86/Exception.hpp"
#include "instruction_sets/x86/Instruction.hpp"
#include "instruction_sets/x86/Model.hpp"
#include "instruction_sets/x86/Segments.hpp"

#include <cstdint>

// The 80286's descriptor tables: segment loads with protection enabled take their descriptors from the
// global or local table in memory, the register's type rules are checked before the register changes,
// and far transfers load CS from the table without a type check. The model has no privilege levels: the
// present bit of a segment descriptor and the null selector are not examined.
namespace InstructionSet::x86::Primitive {

template <typename ContextT> constexpr bool has_descriptor_tables = ContextT::model == Model::i80286;

// Reads the 8-byte entry of a selector (bit 2 picks the local table) into the segments' last-loaded
// descriptor; an entry beyond its table's limit is a general-protection fault naming the selector.
template <typename ContextT> const SegmentDescriptor &read_descriptor(uint16_t selector, ContextT &context) {
	const DescriptorTablePointer &table = (selector & 4) ? context.registers.ldtr : context.registers.gdtr;
	const uint16_t index = selector & 0xfff8;
	if(uint32_t(index) + 7 > table.limit) {
		throw Exception::fault(Vector::GeneralProtection, selector & 0xfffc);
	}
	const uint32_t entry = table.base + index;
	const uint16_t limit = context.memory.read_table_word(entry);
	const uint16_t base = context.memory.read_table_word(entry + 2);
	const uint16_t access = context.memory.read_table_word(entry + 4);

	SegmentDescriptor &descriptor = context.segments.last_loaded;
	descriptor.base = uint32_t(base) | uint32_t(access & 0xff) << 16;
	descriptor.limit = limit;
	descriptor.access = uint8_t(access >> 8);
	descriptor.selector_index = index;
	descriptor.table_indicator = (selector >> 2) & 1;
	// Expand-down data segments hold the offsets above the limit.
	if((descriptor.access & 0x1c) == 0x14) {
		descriptor.lower_bound = uint32_t(limit) + 1;
		descriptor.upper_bound = 0xffffffff;
	} else {
		descriptor.lower_bound = 0;
		descriptor.upper_bound = limit;
	}
	return descriptor;
}

// Whether a descriptor may be held by a data or stack segment register: ES and DS refuse system
// descriptors and code that can't be read; SS takes writable data only; CS is loaded by far transfers.
inline void validate_as(const SegmentDescriptor &descriptor, Source segment) {
	bool allowed = true;
	switch(segment) {
	case Source::ES:
	case Source::DS:
		allowed = !descriptor.is_system() && !descriptor.is_execute_only_code();
		break;
	case Source::SS:
		allowed = descriptor.writable();
		break;
	default:
		break;
	}
	if(!allowed) {
		throw Exception::fault(Vector::GeneralProtection, descriptor.error_code());
	}
}

// The check before a segment register takes a value: in protected mode its descriptor is read and
// validated, leaving it in last_loaded for the reload that follows the register write.
template <typename ContextT> void preauthorise(Source segment, uint16_t selector, ContextT &context) {
	if constexpr(has_descriptor_tables<ContextT>) {
		if(context.segments.is_protected) {
			validate_as(read_descriptor(selector, context), segment);
		}
	}
}

// A far transfer's load of CS and IP. With protection enabled the selector's descriptor is read first
// (an entry beyond its table faults before anything changes) and taken whatever its type.
template <typename ContextT> void jump_far(uint16_t segment, uint16_t offset, ContextT &context) {
	if constexpr(has_descriptor_tables<ContextT>) {
		if(context.segments.is_protected) {
			read_descriptor(segment, context);
		}
	}
	context.flow_controller.jump(segment, offset);
}

} // namespace InstructionSet::x86::Primitive
