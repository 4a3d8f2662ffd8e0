#pragma once

#include "instruction_sets/x86/Instruction.hpp"
#include "instruction_sets/x86/Registers.hpp"

#include <cstdint>

namespace InstructionSet::x86 {

// What the processor keeps of a segment between loads of its register. The 8086 and 80186 only ever hold
// the real-mode form: base = value × 16, offsets 0..0xFFFF, a readable and writable data segment. The
// 80286 also fills descriptors from tables in memory, which is where the limit, access byte and table
// indicator come from.
struct SegmentDescriptor {
	uint32_t base = 0;
	// The raw limit of a table entry; 0 after a real-mode load.
	uint32_t limit = 0;
	// The valid offsets, inclusive.
	uint32_t lower_bound = 0;
	uint32_t upper_bound = 0xffff;
	uint8_t access = 0x92;
	// The selector with its low three bits clear; after a real-mode load, the whole segment value.
	uint16_t selector_index = 0;
	uint8_t table_indicator = 0;

	// The real-mode load of a segment register's value; the table indicator is left as it was.
	constexpr void load_real_mode(uint16_t value) {
		base = uint32_t(value) << 4;
		limit = 0;
		lower_bound = 0;
		upper_bound = 0xffff;
		access = 0x92;
		selector_index = value;
	}

	// The type class, access & 0x1F: the S bit (code or data), the four type bits and the accessed bit.
	constexpr int type_class() const { return access & 0x1f; }
	// Every data segment, and code segments with the readable bit.
	constexpr bool readable() const { return (access & 0x18) == 0x10 || (access & 0x1a) == 0x1a; }
	// Data segments with the writable bit.
	constexpr bool writable() const { return (access & 0x1a) == 0x12; }
	constexpr bool is_system() const { return !(access & 0x10); }
	constexpr bool is_execute_only_code() const { return (access & 0x1a) == 0x18; }

	// Whether offsets begin .. end - 1 all lie within the segment (and within 64 KB).
	constexpr bool contains(uint32_t begin, uint32_t end) const {
		return begin >= lower_bound && end - 1 <= upper_bound && end - 1 <= 0xffff;
	}

	// What a fault against this segment reports: the selector's index and table indicator.
	constexpr uint16_t error_code() const { return uint16_t(selector_index | (table_indicator << 2)); }
};

// Where a descriptor table lies: the offset of its last byte and its linear base.
struct DescriptorTablePointer {
	uint16_t limit = 0;
	uint32_t base = 0;
};

// The cached descriptors of ES, CS, SS, DS, FS and GS, in that order, as instructions number segments.
class Segments {
public:
	explicit Segments(const Registers &registers) : registers_(registers) {
		for(int segment = 0; segment < 6; segment++) {
			reload(Source(uint8_t(Source::ES) + segment));
		}
	}

	// A segment register's descriptor after a write to the register: in real mode the real-mode load of the
	// value just written; with the 80286's protection enabled, the descriptor just read from its table.
	void reload(Source segment) {
		if(is_protected) {
			descriptor(segment) = last_loaded;
		} else {
			descriptor(segment).load_real_mode(registers_.segment(segment));
		}
	}

	SegmentDescriptor &descriptor(Source segment) { return descriptors_[uint8_t(segment) - uint8_t(Source::ES)]; }
	const SegmentDescriptor &descriptor(Source segment) const {
		return descriptors_[uint8_t(segment) - uint8_t(Source::ES)];
	}

	// Set by the 80286 when LMSW enables protection; cleared only by a processor reset.
	bool is_protected = false;
	// The descriptor most recently read from a table.
	SegmentDescriptor last_loaded;

private:
	const Registers &registers_;
	SegmentDescriptor descriptors_[6];
};

} // namespace InstructionSet::x86
