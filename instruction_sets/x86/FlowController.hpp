#pragma once

#include "instruction_sets/x86/Instruction.hpp"
#include "instruction_sets/x86/Registers.hpp"
#include "instruction_sets/x86/Segments.hpp"

#include <cstdint>

namespace InstructionSet::x86 {

// How operations move the instruction pointer and what they tell the instruction step: whether a repeated
// string operation has more to do, whether HLT has stopped the processor, whether interrupts wait one more
// instruction, and whether the instruction faulted.
class FlowController {
public:
	FlowController(Registers &registers, Segments &segments) : registers_(registers), segments_(segments) {}

	// Clears every state flag, as a processor reset does.
	void reset() {
		repeat_ = halted_ = fault_pending_ = shut_down_ = false;
		hold_ = 0;
	}

	// A near transfer.
	void jump(uint16_t ip) { registers_.ip() = ip; }

	// A far transfer: CS is loaded first, then IP.
	void jump(uint16_t segment, uint16_t offset) {
		registers_.cs() = segment;
		segments_.reload(Source::CS);
		registers_.ip() = offset;
	}

	// A repeated string operation with iterations left: the step performs the same instruction again.
	void repeat_last() { repeat_ = true; }
	bool repeating() const { return repeat_; }
	void end_repeat() { repeat_ = false; }

	void halt() { halted_ = true; }
	bool halted() const { return halted_; }
	void resume() { halted_ = shut_down_; }

	// The chip takes no hardware interrupt straight after STI, nor any interrupt or single-step trap
	// straight after a load of SS, so that `mov ss, ax` and the `mov sp, ...` that follows it run as a pair.
	enum Hold : uint8_t {
		HoldInterrupts = 1,
		HoldTrap = 2,
	};
	void hold(uint8_t hold) { hold_ |= hold; }
	uint8_t held() const { return hold_; }
	void release() { hold_ = 0; }

	// An instruction that the processor refuses to complete (BOUND out of range, and every fault of the
	// 80286): the step delivers the vector with IP back at the instruction's first byte. The error code is
	// the 80286's, which it pushes for some vectors in protected mode.
	void fault(uint8_t vector, uint16_t error_code = 0) {
		fault_pending_ = true;
		fault_vector_ = vector;
		fault_error_code_ = error_code;
	}
	bool fault_pending() const { return fault_pending_; }
	uint16_t fault_error_code() const { return fault_error_code_; }
	uint8_t take_fault() {
		fault_pending_ = false;
		return fault_vector_;
	}

	// The 80286 stops when it cannot deliver a double fault, and signals the shutdown on its status lines;
	// the board decides what follows (the AT resets the processor). It stays halted until then.
	void shut_down() { shut_down_ = halted_ = true; }
	bool is_shut_down() const { return shut_down_; }

private:
	Registers &registers_;
	Segments &segments_;

	bool repeat_ = false;
	bool halted_ = false;
	uint8_t hold_ = 0;
	bool fault_pending_ = false;
	uint8_t fault_vector_ = 0;
	uint16_t fault_error_code_ = 0;
	bool shut_down_ = false;
};

} // namespace InstructionSet::x86
