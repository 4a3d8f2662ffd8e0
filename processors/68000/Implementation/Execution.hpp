#pragma once

// The execution loop.
//
// How it works. The 68000 never leaves a bus cycle half done from the programmer's point of view,
// and a machine only needs the processor to stop at points where its state is whole; so this core
// runs each instruction, and each exception sequence, from start to finish as straight-line code:
// a sequence of calls that each perform one microcycle through the machine's handler and charge its
// length (plus whatever wait the handler returns) to the budget. `run_for` checks the budget only at
// the start of an instruction, so an instruction may overrun; the overrun is repaid from the next
// call. That leaves three resting states between calls: the start of an instruction, the STOP wait
// and the halted state.
//
// Why it is built this way. The chip's order of microcycles per instruction is the contract with the
// machines (their device side effects and their DMA slots depend on it), and straight-line code
// shows that order plainly, instruction family by instruction family, with nothing to save when
// returning; the alternative, a resumable state machine with a thousand states, buys the ability to
// stop mid-instruction, which nothing needs.
//
// Faults. A bus or address error can strike any access. The access records what the error frame
// needs and throws; the loop catches it, abandons the instruction and runs the group 0 exception,
// which stacks the frame. A fault during that exception, or during reset, is a double fault: as on
// the chip, the processor halts until it is reset, idling away whatever time it is given.

#include "utility/Log.hpp"

namespace CPU::MC68000 {

template <class T> void Processor<T>::run_for(HalfCycles duration) {
	time_total += duration;
	time_remaining += duration;
	if(time_remaining < HalfCycles(0)) return;

	while(true) {
		try {
			switch(state) {
			case Reset:
				reset_sequence();
				break;
			case Halted:
				halt();
				return;
			case Stopped:
				stop_wait();
				if(state == Stopped) return;
				break;
			case BeginInstruction:
				break;
			default: {
				static Log::Limiter limiter;
				if(limiter.allow()) Log::warning("Unhandled state: %d; opcode is %04x", state, opcode);
				state = Reset;
				continue;
			}
			}

			if(fault_pending_) {
				fault_pending_ = false;
				group0_exception();
			}

			while(true) {
				if(time_remaining < HalfCycles(0)) {
					state = BeginInstruction;
					return;
				}
				double_fault_halts_ = false;
				execute_instruction();
				if(state == Stopped) break;
				state = BeginInstruction;
			}
		} catch(const AccessFault &) {
			if(double_fault_halts_) {
				state = Halted;
				halt();
				return;
			}
			state = BeginInstruction;
			fault_pending_ = true;
		}
	}
}

template <class T> void Processor<T>::execute_instruction() {
	using InstructionSet::MC68000::Decoder;

	// Trace outranks an interrupt: with both due, the trace frame is stacked first and the interrupt
	// is taken before the trace handler's first instruction, so neither is lost.
	instruction_address = program_counter - 4;
	if(trace_pending) {
		// The trace exception stacks the address of the instruction about to run.
		group12_exception(9, instruction_address, 2);
		return;
	}
	if(interrupt_is_due()) {
		interrupt_exception();
		return;
	}
	trace_pending = status.trace_flag != 0;

	opcode = prefetch_queue[0];
	instruction = Decoder::decode(opcode);
	fault_in_instruction_ = true;
	fault_reports_opcode_ = false;
	fault_program_counter_ = instruction_address + 2;
	exception_vector = -1;

	if(instruction.operation() == Operation::Undefined) {
		const int vector = (opcode >> 12) == 0xa   ? InstructionSet::MC68000::LineAVector
		                   : (opcode >> 12) == 0xf ? InstructionSet::MC68000::LineFVector
		                                           : InstructionSet::MC68000::IllegalInstructionVector;
		group12_exception(vector, instruction_address, 2);
		return;
	}
	if(instruction.requires_supervisor() && !status.is_supervisor) {
		group12_exception(InstructionSet::MC68000::PrivilegeViolationVector, instruction_address, 2);
		return;
	}

	switch(instruction.operation()) {
#define dispatch(x)                                                                                                    \
	case Operation::x:                                                                                                 \
		execute<Operation::x>();                                                                                       \
		break;
		MC68000_OPERATIONS(dispatch)
#undef dispatch
	default:
		break;
	}
}

} // namespace CPU::MC68000
