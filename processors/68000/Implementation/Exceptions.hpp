#pragma once

// Exception processing: reset, bus and address errors (group 0), interrupts, and the exceptions
// that instructions raise (group 1 and 2: illegal and unimplemented opcodes, privilege violation,
// trace, TRAP, TRAPV, CHK, divide by zero); and the STOP wait.
//
// Every exception builds the status word, then enters supervisor state with trace off and A7 as
// the supervisor stack pointer; it stacks a frame, reads the new program counter from the vector
// table and refills the prefetch queue (np n np) before the next instruction starts.

namespace CPU::MC68000 {

template <class T> void Processor<T>::enter_supervisor_state() {
	trace_pending = false;
	stack_pointers[active_stack_pointer] = registers[15];
	active_stack_pointer = 1;
	registers[15] = stack_pointers[1];
}

template <class T> void Processor<T>::load_vector_and_restart(int vector) {
	program_counter = read<DataSize::LongWord>(uint32_t(vector) << 2);
	prefetch();
	idle(1);
	prefetch();
}

// Enters supervisor state and writes the three words that every group 0, 1 and 2 frame starts with,
// in the chip's order: the program counter's low word, the status word, the high word. Returns the
// supervisor stack pointer as it was before the frame.
template <class T> uint32_t Processor<T>::begin_frame(uint32_t stacked_program_counter) {
	const uint16_t saved_status = status.snapshot_for_exception(-1);
	enter_supervisor_state();
	const uint32_t stack = registers[15];
	write<DataSize::Word>(stack - 2, stacked_program_counter);
	write<DataSize::Word>(stack - 6, saved_status);
	write<DataSize::Word>(stack - 4, stacked_program_counter >> 16);
	return stack;
}

template <class T> void Processor<T>::reset_sequence() {
	// A fault anywhere in here is a double fault: the chip halts.
	double_fault_halts_ = true;
	fault_in_instruction_ = false;
	idle(7);

	status.snapshot_for_exception(7);
	enter_supervisor_state();
	registers[15] = read<DataSize::LongWord>(0);
	program_counter = read<DataSize::LongWord>(4);
	prefetch();
	idle(1);
	prefetch();
	state = BeginInstruction;
}

template <class T>
void Processor<T>::group12_exception(int vector, uint32_t stacked_program_counter, int idle_microcycles) {
	fault_in_instruction_ = false;
	if(idle_microcycles) idle(idle_microcycles);

	registers[15] = begin_frame(stacked_program_counter) - 6;
	load_vector_and_restart(vector);
}

template <class T> void Processor<T>::group0_exception() {
	// Another bus or address error before this one is dealt with is a double fault.
	double_fault_halts_ = true;

	// The failed access, then the chip's internal time before stacking.
	idle(fault_is_address_error_ ? 6 : 5);

	// The instruction register: it takes the next opcode from the queue at an instruction's final
	// prefetch, so an access after that reports the following instruction.
	const uint16_t instruction_register =
	    (fault_in_instruction_ && !fault_reports_opcode_ &&
	     program_counter - 4 == instruction_address + 2 * (1 + extension_words(instruction)))
	        ? prefetch_queue[0]
	        : opcode;

	// The access status word: the instruction register's upper bits, R/W, I/N and the function code.
	const bool is_read = fault_operation_ & Microcycle::Read;
	const bool is_program = fault_operation_ & Microcycle::IsProgram;
	const uint16_t access_status =
	    uint16_t((instruction_register & 0xffe0) | (is_read ? 0x10 : 0) | (fault_in_instruction_ ? 0 : 0x08) |
	             (fault_was_supervisor_ ? 0x04 : 0) | (is_program ? 0x02 : 0x01));
	const uint32_t stacked_program_counter = fault_program_counter_;
	fault_in_instruction_ = false;

	const uint32_t stack = begin_frame(stacked_program_counter);
	write<DataSize::Word>(stack - 8, instruction_register);
	write<DataSize::Word>(stack - 10, fault_address_);
	write<DataSize::Word>(stack - 14, access_status);
	write<DataSize::Word>(stack - 12, fault_address_ >> 16);
	registers[15] = stack - 14;
	load_vector_and_restart(fault_is_address_error_ ? 3 : 2);
}

template <class T> bool Processor<T>::interrupt_is_due() const {
	// Level 7 cannot be masked: it is taken on its rising edge even with the mask at 7.
	return sampled_interrupt_level > status.interrupt_level || (sampled_interrupt_level == 7 && nmi_edge_);
}

template <class T> void Processor<T>::interrupt_exception() {
	const int level = sampled_interrupt_level;
	if(level == 7) nmi_edge_ = false;
	fault_in_instruction_ = false;
	fault_program_counter_ = instruction_address;
	idle(3);

	const uint16_t saved_status = status.snapshot_for_exception(level);
	enter_supervisor_state();
	const uint32_t stack = registers[15];
	write<DataSize::Word>(stack - 2, instruction_address);

	// The acknowledge: the level goes out on A1..A3 with function code 7; the device answers with
	// a vector number, or asks for the autovector with VPA, or ends the cycle with BERR, which on
	// the chip always means the spurious interrupt, never a bus error.
	uint32_t address = 0xffff'fff1 | uint32_t(level << 1);
	uint16_t vector_number = 0xff;
	Microcycle cycle;
	cycle.operation = Microcycle::AcknowledgeAddress;
	cycle.address = &address;
	cycle.value = &vector_number;
	microcycle<Microcycle::AcknowledgeAddress>(cycle);

	int vector = 24;
	if(!bus_error) {
		cycle.operation = Microcycle::AcknowledgeRead;
		cycle.length = data_phase_length();
		microcycle<Microcycle::AcknowledgeRead>(cycle);
		if(vpa) {
			vector = 24 + level;
		} else if(!bus_error) {
			vector = vector_number & 0xff;
		}
	}

	idle(2);
	write<DataSize::Word>(stack - 6, saved_status);
	write<DataSize::Word>(stack - 4, instruction_address >> 16);
	registers[15] = stack - 6;
	load_vector_and_restart(vector);
}

template <class T> void Processor<T>::stop_wait() {
	while(true) {
		sample_interrupt_level();
		if(interrupt_is_due()) {
			state = BeginInstruction;
			interrupt_exception();
			return;
		}
		if(time_remaining < HalfCycles(0)) return;
		if constexpr(requires(T & handler) { handler.stopped_quiet_time(); }) {
			// The board says how long nothing can reach the interrupt inputs: the microcycles that end
			// within that time sample the level it already shows, so they go as one idle stretch, up to
			// the last that the budget would run.
			const int64_t quiet = bus_handler_.stopped_quiet_time().as_integral() >> 2;
			const int64_t budget = (time_remaining.as_integral() >> 2) + 1;
			const int64_t stretch = std::min({quiet, budget, int64_t(1) << 24});
			if(stretch > 1) {
				idle(int(stretch));
				continue;
			}
		}
		idle(1);
	}
}

template <class T> void Processor<T>::halt() {
	// Halted: the bus is idle until reset. Hand the machine the whole budget as idle time in one go.
	while(time_remaining >= HalfCycles(0)) {
		idle(int(std::min<int64_t>(time_remaining.as_integral() >> 2, 1 << 24)) + 1);
	}
}

} // namespace CPU::MC68000
