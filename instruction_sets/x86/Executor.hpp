#pragma once

#include "instruction_sets/x86/Exception.hpp"
#include "instruction_sets/x86/FlowController.hpp"
#include "instruction_sets/x86/Instruction.hpp"
#include "instruction_sets/x86/ModelTraits.hpp"
#include "instruction_sets/x86/Perform.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace InstructionSet::x86 {

// The instruction step: fetches at CS:IP, decodes, moves IP past the instruction and performs it, or
// performs a repeated string instruction's next element again without fetching. After the instruction it
// delivers a fault the instruction raised (IP back at its first byte) and then, if TF was set when the
// instruction began, the single-step trap, interrupt 1. A machine's run loop decides when to step and
// offers hardware interrupts between steps through accepts_interrupts and interrupt.
template <typename ContextT> class Executor {
public:
	explicit Executor(ContextT &context) : context_(context) {}

	VYBRM_HOT_INLINE void step() {
		auto &flow_controller = context_.flow_controller;
		if(flow_controller.halted()) return;

		const bool tracing = context_.flags.trap_flag();
		flow_controller.release();
		bool fetched = true;
		if(flow_controller.repeating()) {
			flow_controller.end_repeat();
		} else {
			start_ip_ = context_.registers.ip();
			fetched = fetch_and_decode();
			if(fetched) context_.registers.ip() = uint16_t(start_ip_ + decoded_.first);
		}
		if(fetched) {
			perform(decoded_.second, context_);
		} else {
			// The 80286 reports a fetch beyond the code segment's limit as a general-protection fault
			// with error code 0, the instruction's first byte its return address.
			flow_controller.fault(Vector::GeneralProtection, 0);
		}

		if(flow_controller.fault_pending()) {
			flow_controller.end_repeat();
			context_.registers.ip() = start_ip_;
			const uint16_t error_code = flow_controller.fault_error_code();
			Primitive::deliver_fault(flow_controller.take_fault(), error_code, context_);
		}

		// The trap follows any instruction begun with TF set, a repeated string instruction's every element
		// included (returning to its first prefix byte), but not the one after a load of SS.
		if(tracing && !(flow_controller.held() & FlowController::HoldTrap) && !flow_controller.is_shut_down()) {
			interrupt(1);
		}
	}

	// Whether a hardware interrupt may be taken now: IF is set and the last instruction wasn't STI or a
	// load of SS.
	bool accepts_interrupts() const {
		return context_.flags.interrupt_flag() && !(context_.flow_controller.held() & FlowController::HoldInterrupts);
	}

	// Takes an interrupt between steps. One that arrives between the elements of a repeated string
	// instruction returns to the instruction's first prefix byte, to carry on where it stopped; and any
	// interrupt ends a HLT. A processor that has shut down takes none; only a reset restarts it.
	void interrupt(uint8_t vector) {
		auto &flow_controller = context_.flow_controller;
		if(flow_controller.is_shut_down()) return;
		if(flow_controller.repeating()) {
			flow_controller.end_repeat();
			context_.registers.ip() = start_ip_;
		}
		flow_controller.resume();
		enter(vector);
	}

	// The instruction last decoded, with its length, and the IP of its first byte.
	const std::pair<int, Instruction> &instruction() const { return decoded_; }
	uint16_t start_ip() const { return start_ip_; }

private:
	ContextT &context_;

	// An interrupt that isn't a fault of the instruction. On the 80286 its delivery can itself fault (a
	// refused stack, a bad gate), and that fault is delivered in its place.
	void enter(uint8_t vector) {
		if constexpr(ModelTraits<ContextT::model>::checks_protection) {
			try {
				Primitive::interrupt(vector, context_);
			} catch(const Exception &exception) {
				Primitive::deliver_fault(exception.vector(), exception.error_code(), context_);
			}
		} else {
			Primitive::interrupt(vector, context_);
		}
	}
	using DecoderT = typename ModelTraits<ContextT::model>::DecoderT;
	static constexpr bool protection_checked = ModelTraits<ContextT::model>::checks_protection;
	DecoderT decoder_;
	uint16_t start_ip_ = 0;
	std::pair<int, Instruction> decoded_;

	// Recently decoded instructions of up to eight bytes, by linear address, each with its bytes: an entry
	// serves only while memory still holds those bytes, so code that rewrites itself is decoded afresh.
	static_assert(std::endian::native == std::endian::little, "an entry's bytes are read as one little-endian word");
	static constexpr uint32_t CacheSize = 1024;
	static constexpr int CachedLength = 8;
	struct CachedInstruction {
		uint32_t linear = ~0u;
		uint64_t bytes = 0;
		uint64_t byte_mask = 0;
		std::pair<int, Instruction> decoded;
	};
	std::array<CachedInstruction, CacheSize> cache_{};

	// The common case first, inline: an entry of the cache for this address whose bytes memory still holds,
	// where eight bytes lie ahead within the code segment (an entry is only ever made where they also lay
	// ahead within the megabyte, but CS may have changed since).
	VYBRM_HOT_INLINE bool fetch_and_decode() {
		constexpr uint32_t Size = 1 << 20;
		const auto &code = context_.segments.descriptor(Source::CS);
		const uint32_t offset = start_ip_;
		const uint32_t linear = (code.base + offset) & (Size - 1);
		const CachedInstruction &entry = cache_[linear & (CacheSize - 1)];
		const bool limited = protection_checked && context_.segments.is_protected;
		if(entry.linear == linear && offset + CachedLength <= std::min<uint32_t>(code.upper_bound, 0xffff) + 1 &&
		   (!limited || offset >= code.lower_bound)) [[likely]] {
			uint64_t window;
			std::memcpy(&window, context_.memory.data() + linear, sizeof(window));
			if(!((window ^ entry.bytes) & entry.byte_mask)) [[likely]] {
				decoded_ = entry.decoded;
				return true;
			}
		}
		return fetch_and_decode_in_full();
	}

	// The instruction's bytes follow IP through the code segment, wrapping to CS:0000 at the segment's upper
	// bound, and through memory, wrapping to linear 0 at the end of the megabyte. The decoder takes them in
	// contiguous runs and keeps its place between runs; as it stops at its length limit, every instruction
	// completes. With the 80286's protection enabled nothing wraps within the segment: an instruction
	// that begins outside the code segment's bounds, or needs a byte beyond its limit, is not fetched, and
	// the answer is false.
	[[gnu::noinline]] bool fetch_and_decode_in_full() {
		constexpr uint32_t Size = 1 << 20;
		const auto &code = context_.segments.descriptor(Source::CS);
		const uint8_t *const memory = context_.memory.data();
		const uint32_t upper_bound = std::min<uint32_t>(code.upper_bound, 0xffff);
		const bool limited = protection_checked && context_.segments.is_protected;

		uint32_t offset = start_ip_;
		uint32_t linear = (code.base + offset) & (Size - 1);
		if(limited && (offset < code.lower_bound || offset > upper_bound)) [[unlikely]] {
			return false;
		}

		// Where eight bytes lie ahead in both the segment and the megabyte, an instruction that fits in them
		// is looked for in the cache first.
		CachedInstruction *entry = nullptr;
		uint64_t window = 0;
		if(offset + CachedLength <= upper_bound + 1 && linear + CachedLength <= Size) {
			std::memcpy(&window, memory + linear, sizeof(window));
			entry = &cache_[linear & (CacheSize - 1)];
			if(entry->linear == linear && !((window ^ entry->bytes) & entry->byte_mask)) {
				decoded_ = entry->decoded;
				return true;
			}
		}

		while(true) {
			const uint32_t segment_left = offset <= upper_bound ? upper_bound - offset + 1 : 0;
			const uint32_t run = std::min(segment_left, Size - linear);
			if(run) {
				decoded_ = decoder_.decode(memory + linear, run);
				if(decoded_.first > 0) break;
			}
			offset += run;
			linear += run;
			if(offset > upper_bound) {
				if(limited) [[unlikely]] {
					decoder_ = DecoderT();
					return false;
				}
				offset = 0;
				linear = code.base & (Size - 1);
			} else if(linear == Size) {
				linear = 0;
			}
		}

		// With eight bytes in the first run, an instruction of up to eight bytes came from the window.
		if(entry && decoded_.first <= CachedLength) {
			entry->linear = (code.base + start_ip_) & (Size - 1);
			entry->byte_mask =
			    decoded_.first == CachedLength ? ~uint64_t(0) : (uint64_t(1) << (8 * decoded_.first)) - 1;
			entry->bytes = window & entry->byte_mask;
			entry->decoded = decoded_;
		}
		return true;
	}
};

} // namespace InstructionSet::x86
