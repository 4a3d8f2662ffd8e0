/*
 * Carries the processor's bus traffic to the machine's handler and charges its time to
 * time_remaining. Instruction and exception code moves data through read, write and
 * write_long_low_first, which split operands into single access calls, and refills the two-word
 * queue through prefetch; both paths end in microcycle. A failed access leaves through fault as a
 * thrown AccessFault, so whatever the caller had still to do, such as stepping a register, does
 * not happen.
 */
#pragma once

// Microcycles, bus cycles and the prefetch queue.
//
// Every bus cycle is an address microcycle and a data microcycle of 4 half-cycles each; a data
// microcycle that follows an address microcycle during which the device asserted VPA is stretched
// to meet the E clock. BERR is examined after the address microcycle only, and an odd word address
// is caught before any microcycle is performed.

namespace CPU::MC68000 {

template <class T> template <Microcycle::OperationT kind> void Processor<T>::microcycle(Microcycle &cycle) {
	// The handler's return value is extra wait: a length of 4 with a wait of 2 takes 6 half-cycles
	// off the budget, which may go negative in mid-instruction.
	time_remaining -= cycle.length + bus_handler_.template perform_bus_cycle<kind>(cycle, status.is_supervisor);
}

template <class T> void Processor<T>::idle(int microcycles) {
	Microcycle cycle;
	cycle.operation = Microcycle::Idle;
	cycle.length = HalfCycles(4 * microcycles);
	microcycle<Microcycle::Idle>(cycle);
}

template <class T> HalfCycles Processor<T>::data_phase_length() const {
	if(!vpa) return HalfCycles(4);

	// A synchronous cycle: the E clock runs at a tenth of the processor clock, 20 half-cycles.
	const int64_t now = (time_total - time_remaining).as_integral();
	return HalfCycles(20 + ((now % 20) + 20) % 20);
}

template <class T> void Processor<T>::fault(Microcycle::OperationT operation, uint32_t address, bool is_address_error) {
	fault_operation_ = operation;
	fault_address_ = address;
	fault_was_supervisor_ = status.is_supervisor;
	fault_is_address_error_ = is_address_error;
	throw AccessFault();
}

template <class T> void Processor<T>::sample_interrupt_level() {
	const int level = bus_interrupt_level;
	// The edge is remembered until the interrupt is taken or the level drops, so a level held at 7
	// is not taken again and again.
	if(level == 7 && sampled_interrupt_level != 7) nmi_edge_ = true;
	if(level != 7) nmi_edge_ = false;
	sampled_interrupt_level = level;
}

template <class T> void Processor<T>::prefetch() {
	if(program_counter & 1) fault(Microcycle::ProgramRead, program_counter, true);

	// The queue shifts before the fetch and program_counter steps on after it, which keeps
	// program_counter 4 past the word in prefetch_queue[0]. Two prefetches from 0x1000 leave the
	// words of 0x1000 and 0x1002 queued and the counter at 0x1004; execute_instruction relies on
	// that distance.
	prefetch_queue[0] = prefetch_queue[1];
	Microcycle cycle;
	cycle.operation = Microcycle::ProgramAddress;
	cycle.address = &program_counter;
	cycle.value = &prefetch_queue[1];
	microcycle<Microcycle::ProgramAddress>(cycle);
	if(bus_error) fault(Microcycle::ProgramRead, program_counter, false);

	cycle.operation = Microcycle::ProgramRead;
	cycle.length = data_phase_length();
	microcycle<Microcycle::ProgramRead>(cycle);
	program_counter += 2;
	sample_interrupt_level();
}

template <class T> void Processor<T>::prefetch(int count) {
	while(count--)
		prefetch();
}

// The cycle points at this call's own copies of address and value. A read returns what the handler
// stored in value, or the caller's initial value if it stored nothing.
template <class T>
uint16_t Processor<T>::access(Microcycle::OperationT data_operation, uint32_t address, uint16_t value) {
	if((data_operation & Microcycle::SelectWord) && (address & 1)) fault(data_operation, address, true);

	Microcycle cycle;
	cycle.operation =
	    Microcycle::NewAddress | (data_operation & (Microcycle::Read | Microcycle::IsData | Microcycle::IsProgram));
	cycle.address = &address;
	cycle.value = &value;
	microcycle<Microcycle::AnyOperation>(cycle);
	if(bus_error) fault(data_operation, address, false);

	cycle.operation = data_operation;
	cycle.length = data_phase_length();
	microcycle<Microcycle::AnyOperation>(cycle);
	return value;
}

template <class T>
template <InstructionSet::MC68000::DataSize size>
uint32_t Processor<T>::read(uint32_t address, Microcycle::OperationT space) {
	constexpr auto ReadWord = Microcycle::SameAddress | Microcycle::Read | Microcycle::SelectWord;
	if constexpr(size == DataSize::Byte) {
		return access(Microcycle::SameAddress | Microcycle::Read | Microcycle::SelectByte | space, address, 0xff) &
		       0xff;
	} else if constexpr(size == DataSize::Word) {
		return access(ReadWord | space, address, 0xffff);
	} else {
		// The high word is read in its own statement because C++ does not fix the order in which
		// the operands of | are evaluated.
		const uint32_t high = access(ReadWord | space, address, 0xffff);
		return (high << 16) | access(ReadWord | space, address + 2, 0xffff);
	}
}

template <class T>
template <InstructionSet::MC68000::DataSize size>
void Processor<T>::write(uint32_t address, uint32_t value) {
	constexpr auto WriteWord = Microcycle::SameAddress | Microcycle::SelectWord | Microcycle::IsData;
	if constexpr(size == DataSize::Byte) {
		access(Microcycle::SameAddress | Microcycle::SelectByte | Microcycle::IsData, address, uint16_t(value & 0xff));
	} else if constexpr(size == DataSize::Word) {
		access(WriteWord, address, uint16_t(value));
	} else {
		// If the second access faults, the high word has already been written.
		access(WriteWord, address, uint16_t(value >> 16));
		access(WriteWord, address + 2, uint16_t(value));
	}
}

// The address is still that of the high word. When it is odd, the fault reports address + 2, the
// half tried first.
template <class T> void Processor<T>::write_long_low_first(uint32_t address, uint32_t value) {
	constexpr auto WriteWord = Microcycle::SameAddress | Microcycle::SelectWord | Microcycle::IsData;
	access(WriteWord, address + 2, uint16_t(value));
	access(WriteWord, address, uint16_t(value >> 16));
}

} // namespace CPU::MC68000
