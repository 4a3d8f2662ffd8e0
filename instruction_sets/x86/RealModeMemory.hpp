#pragma once

#include "instruction_sets/x86/AccessType.hpp"
#include "instruction_sets/x86/Instruction.hpp"
#include "instruction_sets/x86/Segments.hpp"
#include "instruction_sets/x86/WriteWatch.hpp"

#include <array>
#include <cassert>
#include <cstdint>
#include <type_traits>

namespace InstructionSet::x86 {

// The 8086's and 80186's view of memory: one megabyte, every byte readable and writable, no access ever
// refused. A linear address is the segment's base plus a 16-bit offset, wrapped at 1 MB.
//
// The word access rule: the high byte of a word is at the next offset of the same segment, so a word at
// segment offset 0xFFFF has its high byte at segment:0000, and one whose low byte sits at linear 0xFFFFF
// has its high byte at linear 0. Words are therefore always two byte accesses here.
//
// An operation that writes a word operand (MOV, ADD to memory, XCHG) is handed a reference to the
// split-access record's value, filled from memory first when the operation also reads it; the operation's
// end writes the record back to both its addresses (write_back). So registers and memory words share one
// code path, a reference to a 16-bit value, and memory is only ever touched a byte at a time.
class RealModeMemory {
public:
	static constexpr uint32_t Size = 1 << 20;
	static constexpr uint32_t AddressMask = Size - 1;

	explicit RealModeMemory(const Segments &segments) : segments_(segments) {}

	// A byte or word operand that the operation writes, or reads and writes: a reference into memory for a
	// byte; for a word, the split-access record's value, written back by write_back.
	template <typename IntT, AccessType type> IntT &access(Source segment, uint16_t offset) {
		static_assert(type != AccessType::Read, "operands that are only read are read by value");
		const uint32_t base = segments_.descriptor(segment).base;
		if constexpr(std::is_same_v<IntT, uint8_t>) {
			const uint32_t address = (base + offset) & AddressMask;
			write_watch.check(address);
			return memory_[address];
		} else {
			assert(!pending_);
			pending_ = true;
			low_address_ = (base + offset) & AddressMask;
			high_address_ = (base + uint16_t(offset + 1)) & AddressMask;
			if constexpr(type == AccessType::ReadModifyWrite) {
				value_ = uint16_t(memory_[low_address_] | (memory_[high_address_] << 8));
			}
			return value_;
		}
	}

	// Completes a word written through access: its low byte to the low address, its high byte to the high.
	void write_back() {
		if(pending_) {
			write_watch.check(low_address_);
			write_watch.check(high_address_);
			memory_[low_address_] = uint8_t(value_);
			memory_[high_address_] = uint8_t(value_ >> 8);
			pending_ = false;
		}
	}

	template <typename IntT> IntT read(Source segment, uint16_t offset) const {
		const uint32_t base = segments_.descriptor(segment).base;
		if constexpr(std::is_same_v<IntT, uint8_t>) {
			return memory_[(base + offset) & AddressMask];
		} else {
			return uint16_t(memory_[(base + offset) & AddressMask] |
			                (memory_[(base + uint16_t(offset + 1)) & AddressMask] << 8));
		}
	}

	// Stack words, string elements and the like, written at once.
	template <typename IntT> void write(Source segment, uint16_t offset, IntT value) {
		const uint32_t base = segments_.descriptor(segment).base;
		const uint32_t address = (base + offset) & AddressMask;
		write_watch.check(address);
		memory_[address] = uint8_t(value);
		if constexpr(std::is_same_v<IntT, uint16_t>) {
			const uint32_t high_address = (base + uint16_t(offset + 1)) & AddressMask;
			write_watch.check(high_address);
			memory_[high_address] = uint8_t(value >> 8);
		}
	}

	// A word at a linear address, as the interrupt vector table is read.
	uint16_t read_linear_word(uint32_t address) const {
		return uint16_t(memory_[address & AddressMask] | (memory_[(address + 1) & AddressMask] << 8));
	}

	uint8_t *data() { return memory_.data(); }
	const uint8_t *data() const { return memory_.data(); }

	// Writes that someone must hear of first.
	WriteWatch write_watch;

private:
	const Segments &segments_;

	// The split-access record.
	bool pending_ = false;
	uint32_t low_address_ = 0;
	uint32_t high_address_ = 0;
	uint16_t value_ = 0;

	std::array<uint8_t, Size> memory_{};
};

} // namespace InstructionSet::x86
