#pragma once

#include "instruction_sets/x86/AccessType.hpp"
#include "instruction_sets/x86/Exception.hpp"
#include "instruction_sets/x86/Instruction.hpp"
#include "instruction_sets/x86/Segments.hpp"
#include "instruction_sets/x86/WriteWatch.hpp"

#include <array>
#include <cassert>
#include <cstdint>
#include <type_traits>

namespace InstructionSet::x86 {

// The 80286's view of memory: one megabyte of RAM on a 24-bit bus. Every access an instruction makes
// for its operands and its stack is checked against the cached descriptor of the segment it goes through
// before anything is read or written, and refused with a general-protection fault:
//
//	read              the offsets in bounds and the segment readable (every data segment, readable code)
//	write             the offsets in bounds and the segment writable data
//	read-modify-write the offsets in bounds only
//
// The bounds rule also refuses a word at offset 0xFFFF, in real mode too: the 80286 never splits a word
// across a segment's end as the 8086 does. A linear address is (base + offset) & address_mask, the mask
// being the board's A20 gate; the second byte of a word follows the first without wrapping. Addresses
// from 1 MB up hold nothing: they read as 0xFF and writes to them vanish.
class ProtectedModeMemory {
public:
	static constexpr uint32_t Size = 1 << 20;

	explicit ProtectedModeMemory(const Segments &segments) : segments_(segments) {}

	// 0xFFFFFFFF with the A20 gate open; 0xFFEFFFFF with it closed, folding the second megabyte onto the first.
	uint32_t address_mask = 0xffffffff;

	// The board's A20 gate (the AT keyboard controller's output port bit 1): closed, address line 20 is held
	// low, so linear addresses from 1 MB up to 2 MB fold onto the first megabyte as on an 8086.
	void set_a20(bool open) { address_mask = open ? 0xffffffff : 0xffefffff; }

	// A byte or word operand that the operation writes, or reads and writes. A word is handed out as a
	// record written back by write_back, as its bytes may straddle the end of memory.
	template <typename IntT, AccessType type> IntT &access(Source segment, uint16_t offset) {
		static_assert(type != AccessType::Read, "operands that are only read are read by value");
		const SegmentDescriptor &descriptor = segments_.descriptor(segment);
		authorise<type>(descriptor, offset, offset + uint32_t(sizeof(IntT)));
		const uint32_t linear = (descriptor.base + offset) & address_mask;
		if constexpr(std::is_same_v<IntT, uint8_t>) {
			write_watch.check(linear);
			if(linear < Size) return memory_[linear];
			outside_ = 0xff;
			return outside_;
		} else {
			assert(!pending_);
			pending_ = true;
			address_ = linear;
			if constexpr(type == AccessType::ReadModifyWrite) {
				value_ = load_word(linear);
			}
			return value_;
		}
	}

	void write_back() {
		if(pending_) {
			store_word(address_, value_);
			pending_ = false;
		}
	}

	// Forgets a word handed out by access, as an instruction that faults after it never writes it.
	void discard() { pending_ = false; }

	template <typename IntT> IntT read(Source segment, uint16_t offset) const {
		const SegmentDescriptor &descriptor = segments_.descriptor(segment);
		authorise<AccessType::Read>(descriptor, offset, offset + uint32_t(sizeof(IntT)));
		const uint32_t linear = (descriptor.base + offset) & address_mask;
		if constexpr(std::is_same_v<IntT, uint8_t>) {
			return load_byte(linear);
		} else {
			return load_word(linear);
		}
	}

	template <typename IntT> void write(Source segment, uint16_t offset, IntT value) {
		const SegmentDescriptor &descriptor = segments_.descriptor(segment);
		authorise<AccessType::Write>(descriptor, offset, offset + uint32_t(sizeof(IntT)));
		const uint32_t linear = (descriptor.base + offset) & address_mask;
		if constexpr(std::is_same_v<IntT, uint8_t>) {
			store_byte(linear, value);
		} else {
			store_word(linear, value);
		}
	}

	// Checks the bytes that a pop of `size` bytes will read from SS:SP, before anything moves. Bytes that
	// run past offset 0xFFFF continue at offset 0, but only in whole words.
	void preauthorise_stack_read(uint16_t sp, uint32_t size) const {
		const SegmentDescriptor &stack = segments_.descriptor(Source::SS);
		if(sp + size <= 0x10000) {
			authorise<AccessType::Read>(stack, sp, sp + size);
			return;
		}
		if(sp & 1) throw Exception::fault(Vector::GeneralProtection, stack.error_code());
		authorise<AccessType::Read>(stack, sp, 0x10000);
		authorise<AccessType::Read>(stack, 0, sp + size - 0x10000);
	}

	// Checks the `size` bytes below SS:SP that pushes will write, before anything moves.
	void preauthorise_stack_write(uint16_t sp, uint32_t size) const {
		const SegmentDescriptor &stack = segments_.descriptor(Source::SS);
		if(sp > 0 && sp < size) {
			if(sp & 1) throw Exception::fault(Vector::GeneralProtection, stack.error_code());
			authorise<AccessType::Write>(stack, 0, sp);
			authorise<AccessType::Write>(stack, sp - size + 0x10000, 0x10000);
			return;
		}
		const uint32_t begin = uint16_t(sp - size);
		authorise<AccessType::Write>(stack, begin, begin + size);
	}

	// A word at a linear address, unmasked: the real-mode interrupt vector table.
	uint16_t read_linear_word(uint32_t address) const { return load_word(address); }

	// Descriptor-table entries and gates, read and marked through the address mask.
	uint16_t read_table_word(uint32_t address) const { return load_word(address & address_mask); }
	void write_table_byte(uint32_t address, uint8_t value) { store_byte(address & address_mask, value); }

	uint8_t *data() { return memory_.data(); }
	const uint8_t *data() const { return memory_.data(); }

	// Writes that someone must hear of first.
	WriteWatch write_watch;

	// The check of one access, by what the access does with the bytes.
	template <AccessType type>
	static void authorise(const SegmentDescriptor &descriptor, uint32_t begin, uint32_t end) {
		bool allowed = descriptor.contains(begin, end);
		if constexpr(type == AccessType::Read) allowed &= descriptor.readable();
		if constexpr(type == AccessType::Write) allowed &= descriptor.writable();
		if(!allowed) [[unlikely]] {
			throw Exception::fault(Vector::GeneralProtection, descriptor.error_code());
		}
	}

private:
	const Segments &segments_;

	uint8_t load_byte(uint32_t linear) const { return linear < Size ? memory_[linear] : 0xff; }
	uint16_t load_word(uint32_t linear) const { return uint16_t(load_byte(linear) | (load_byte(linear + 1) << 8)); }
	void store_byte(uint32_t linear, uint8_t value) {
		write_watch.check(linear);
		if(linear < Size) memory_[linear] = value;
	}
	void store_word(uint32_t linear, uint16_t value) {
		store_byte(linear, uint8_t(value));
		store_byte(linear + 1, uint8_t(value >> 8));
	}

	// The word handed out by access, and the byte that stands for memory beyond the megabyte.
	bool pending_ = false;
	uint32_t address_ = 0;
	uint16_t value_ = 0;
	uint8_t outside_ = 0xff;

	std::array<uint8_t, Size> memory_{};
};

} // namespace InstructionSet::x86
