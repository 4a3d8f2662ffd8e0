#pragma once

// The 6809 run loop.
//
// The real 6809 can only be caught between instructions or inside its few waiting states, and
// this loop keeps to that: run_for tests its budget at an instruction boundary (HALT is also
// honoured there, one Halted cycle per test), before each cycle of the reset wait, and before
// each cycle of the CWAI and SYNC waits. Everything else, a whole instruction or a whole
// interrupt entry, runs straight through as ordinary code, each member below returning the
// cycles it spent; the loop subtracts them from a local balance that nothing else can reach.
// Because no call ever returns in the middle of an instruction, the decoded instruction,
// operand and effective address live in locals rather than in the processor.
//
// The cycle sequences follow the datasheet's cycle-by-cycle tables. Legend used in the comments:
//	R(a)	a Read at a; PC advances after each byte read at PC
//	W(a)	a Write at a
//	D(a)	a DummyRead at a
//	-	an Idle cycle
//	n-	the internal cycles the executor asks for after its operand
//	push	S or U decrements, then W; 16-bit values go low byte first, so they sit high byte first
//	pull	R, then the stack pointer increments; 16-bit values come high byte first
//
// Interrupts are sampled only at instruction boundaries and in the CWAI and SYNC waits. A reset,
// requested or held, is also taken from inside either wait: the real part's RESET is
// asynchronous, and a machine reset while a program sits in CWAI or SYNC must not be lost.

namespace CPU::MC6809 {

// MARK: - Bus cycles.

template <typename T> int64_t Processor<T>::read_word(uint16_t address, uint16_t &value) {
	uint8_t high = 0xff, low = 0xff;
	int64_t spent = read(address, high); // Sequenced apart: the high byte is read first.
	spent += read(uint16_t(address + 1), low);
	value = uint16_t((high << 8) | low);
	return spent;
}

template <typename T> int64_t Processor<T>::read_pc(uint8_t &value) {
	const int64_t spent = read(registers_.pc, value);
	++registers_.pc;
	return spent;
}

template <typename T> int64_t Processor<T>::read_pc_word(uint16_t &value) {
	uint8_t high = 0xff, low = 0xff;
	int64_t spent = read_pc(high);
	spent += read_pc(low);
	value = uint16_t((high << 8) | low);
	return spent;
}

template <typename T> int64_t Processor<T>::dummy_read(uint16_t address) {
	uint8_t ignored = 0xff;
	return bus<BusOperation::DummyRead>(address, ignored);
}

template <typename T> int64_t Processor<T>::internal(BusOperation kind) {
	uint8_t ignored = 0xff;
	switch(kind) {
	case BusOperation::ResetHeld:
		return bus<BusOperation::ResetHeld>(0xffff, ignored);
	case BusOperation::Halted:
		return bus<BusOperation::Halted>(0xffff, ignored);
	case BusOperation::SyncWait:
		return bus<BusOperation::SyncWait>(0xffff, ignored);
	default:
		return bus<BusOperation::Idle>(0xffff, ignored);
	}
}

template <typename T> int64_t Processor<T>::idle(int count) {
	int64_t spent = 0;
	while(count--)
		spent += internal(BusOperation::Idle);
	return spent;
}

template <typename T> int64_t Processor<T>::push(uint16_t &stack, uint8_t value) {
	--stack;
	return write(stack, value);
}

template <typename T> int64_t Processor<T>::push_word(uint16_t &stack, uint16_t value) {
	const int64_t spent = push(stack, uint8_t(value));
	return spent + push(stack, uint8_t(value >> 8));
}

template <typename T> int64_t Processor<T>::pull(uint16_t &stack, uint8_t &value) {
	const int64_t spent = read(stack, value);
	++stack;
	return spent;
}

template <typename T> int64_t Processor<T>::pull_word(uint16_t &stack, uint16_t &value) {
	uint8_t high = 0xff, low = 0xff;
	int64_t spent = pull(stack, high);
	spent += pull(stack, low);
	value = uint16_t((high << 8) | low);
	return spent;
}

// MARK: - The run loop.

template <typename T> void Processor<T>::run_for(const Cycles cycles) {
	int64_t balance = cycle_balance_ + cycles.as_integral();

	while(balance > 0) {
		switch(resume_point_) {
		case ResumePoint::InstructionBoundary:
			if(inputs_) {
				// HALT first: the processor sits here, a cycle at a time, until it drops.
				if(inputs_ & HaltLine) {
					balance -= internal(BusOperation::Halted);
					continue;
				}
				if(inputs_ & (ResetLine | ResetRequest)) {
					begin_reset();
					continue;
				}
				if(inputs_ & NmiPending) {
					balance -= nmi();
					continue;
				}
				if((inputs_ & FirqLine) && !registers_.f) {
					balance -= firq();
					continue;
				}
				if((inputs_ & IrqLine) && !registers_.i) {
					balance -= irq();
					continue;
				}
			}
			balance -= execute_instruction();
			break;

		case ResumePoint::ResetWait:
			balance -= reset_wait_step();
			break;
		case ResumePoint::CwaiWait:
			balance -= cwai_wait_step();
			break;
		case ResumePoint::SyncWait:
			balance -= sync_wait_step();
			break;
		}
	}

	cycle_balance_ = balance;
}

// MARK: - Instructions.

template <typename T> int64_t Processor<T>::execute_instruction() {
	Registers &r = registers_;
	uint8_t byte = 0xff;
	int64_t spent = bus<BusOperation::ReadOpcode>(r.pc, byte);
	++r.pc;

	Instruction instruction = page0_table[byte];
	if(instruction.mode == AddressingMode::Prefix) {
		// The byte after a prefix is an ordinary read.
		spent += read_pc(byte);
		instruction = (instruction.operation == Operation::Page1 ? page1_table : page2_table)[byte];
	}

	uint16_t operand = 0;
	uint16_t address = 0;
	switch(instruction.mode) {
	case AddressingMode::Illegal:
	case AddressingMode::Prefix:
		return spent;

	case AddressingMode::Inherent: // D(PC) n-
		spent += dummy_read(r.pc);
		return spent + idle(perform(instruction.operation, r, operand));

	case AddressingMode::Immediate8: // R(PC) n-
		spent += read_pc(byte);
		operand = byte;
		return spent + idle(perform(instruction.operation, r, operand));

	case AddressingMode::Immediate16: // R(PC) R(PC) n-
		spent += read_pc_word(operand);
		return spent + idle(perform(instruction.operation, r, operand));

	case AddressingMode::Relative8: // R(PC) n-; BSR: R(PC) - subroutine
		spent += read_pc(byte);
		operand = uint16_t(int8_t(byte));
		if(instruction.operation == Operation::BSR) {
			spent += idle(1);
			return spent + subroutine(uint16_t(r.pc + operand));
		}
		return spent + idle(perform(instruction.operation, r, operand));

	case AddressingMode::Relative16: // R(PC) R(PC) n-; LBSR: R(PC) R(PC) - - subroutine
		spent += read_pc_word(operand);
		if(instruction.operation == Operation::LBSR) {
			spent += idle(2);
			return spent + subroutine(uint16_t(r.pc + operand));
		}
		return spent + idle(perform(instruction.operation, r, operand));

	case AddressingMode::Direct: // R(PC) - access
		spent += read_pc(byte);
		address = uint16_t((r.dp << 8) | byte);
		spent += idle(1);
		return spent + access(instruction, address);

	case AddressingMode::Extended: // R(PC) R(PC) - access
		spent += read_pc_word(address);
		spent += idle(1);
		return spent + access(instruction, address);

	case AddressingMode::Indexed:
		spent += indexed_address(address);
		return spent + access(instruction, address);

	case AddressingMode::Special:
		return spent + special(instruction.operation);
	}
	return spent;
}

// R(PC) for the post-byte; R(PC) for each offset byte, or D(PC) for forms without one; the
// form's idle cycles; and for the indirect forms R(ea) R(ea+1) -.
template <typename T> int64_t Processor<T>::indexed_address(uint16_t &address) {
	Registers &r = registers_;
	IndexedOperand operand;
	int64_t spent = read_pc(operand.postbyte);

	switch(indexed_offset_bytes(operand.postbyte)) {
	case 2:
		spent += read_pc_word(operand.offset);
		break;
	case 1: {
		uint8_t offset = 0xff;
		spent += read_pc(offset);
		operand.offset = offset;
	} break;
	default:
		spent += dummy_read(r.pc);
		break;
	}

	address = indexed_effective_address(operand, r);
	spent += idle(indexed_extra_cycles(operand));
	if(indexed_is_indirect(operand.postbyte)) {
		spent += read_word(address, address);
		spent += idle(1);
	}
	return spent;
}

// What a Direct, Extended or Indexed instruction does once it has its effective address.
template <typename T> int64_t Processor<T>::access(Instruction instruction, uint16_t address) {
	Registers &r = registers_;
	uint16_t operand = 0;
	uint8_t byte = 0xff;
	int64_t spent = 0;

	switch(instruction.access) {
	case AccessType::Read: // R(ea) n-
		spent = read(address, byte);
		operand = byte;
		return spent + idle(perform(instruction.operation, r, operand));

	case AccessType::ReadWord: // R(ea) R(ea+1) n-
		spent = read_word(address, operand);
		return spent + idle(perform(instruction.operation, r, operand));

	case AccessType::Write: // n- W(ea)
		spent = idle(perform(instruction.operation, r, operand));
		return spent + write(address, uint8_t(operand));

	case AccessType::WriteWord: // n- W(ea) W(ea+1)
		spent = idle(perform(instruction.operation, r, operand));
		spent += write(address, uint8_t(operand >> 8));
		return spent + write(uint16_t(address + 1), uint8_t(operand));

	case AccessType::Modify: // R(ea) n- - W(ea)
		spent = read(address, byte);
		operand = byte;
		spent += idle(perform(instruction.operation, r, operand) + 1);
		return spent + write(address, uint8_t(operand));

	case AccessType::NoAccess: // n-, with the address as the operand
		operand = address;
		return idle(perform(instruction.operation, r, operand));

	case AccessType::Subroutine:
		return subroutine(address);
	}
	return spent;
}

// The tail shared by JSR, BSR and LBSR: D(ea) - push PC; then PC = ea.
template <typename T> int64_t Processor<T>::subroutine(uint16_t address) {
	int64_t spent = dummy_read(address);
	spent += idle(1);
	spent += push_word(registers_.s, registers_.pc);
	registers_.pc = address;
	return spent;
}

// Stacking order, from the highest address down: PC, U or S, Y, X, DP, B, A, CC.
template <typename T> int64_t Processor<T>::push_registers(uint16_t &stack, uint16_t &other_stack, uint8_t mask) {
	Registers &r = registers_;
	int64_t spent = 0;
	if(mask & 0x80) spent += push_word(stack, r.pc);
	if(mask & 0x40) spent += push_word(stack, other_stack);
	if(mask & 0x20) spent += push_word(stack, r.y);
	if(mask & 0x10) spent += push_word(stack, r.x);
	if(mask & 0x08) spent += push(stack, r.dp);
	if(mask & 0x04) spent += push(stack, r.b());
	if(mask & 0x02) spent += push(stack, r.a());
	if(mask & 0x01) spent += push(stack, r.cc());
	return spent;
}

template <typename T> int64_t Processor<T>::pull_registers(uint16_t &stack, uint16_t &other_stack, uint8_t mask) {
	Registers &r = registers_;
	int64_t spent = 0;
	uint8_t byte = 0xff;
	if(mask & 0x01) {
		spent += pull(stack, byte);
		r.set_cc(byte);
	}
	if(mask & 0x02) {
		spent += pull(stack, byte);
		r.set_a(byte);
	}
	if(mask & 0x04) {
		spent += pull(stack, byte);
		r.set_b(byte);
	}
	if(mask & 0x08) spent += pull(stack, r.dp);
	if(mask & 0x10) spent += pull_word(stack, r.x);
	if(mask & 0x20) spent += pull_word(stack, r.y);
	if(mask & 0x40) spent += pull_word(stack, other_stack);
	if(mask & 0x80) spent += pull_word(stack, r.pc);
	return spent;
}

// D(PC); pull CC; with E set, pull A B DP X Y U; pull PC; -
template <typename T> int64_t Processor<T>::return_from_interrupt() {
	Registers &r = registers_;
	int64_t spent = dummy_read(r.pc);
	spent += pull_registers(r.s, r.u, 0x01);
	spent += pull_registers(r.s, r.u, r.e ? 0xfe : 0x80);
	return spent + idle(1);
}

template <typename T> int64_t Processor<T>::special(Operation operation) {
	Registers &r = registers_;
	uint8_t byte = 0xff;
	int64_t spent = 0;

	switch(operation) {
	case Operation::PSHS: // R(PC) - - D(S) pushes
	case Operation::PSHU: {
		const bool system = operation == Operation::PSHS;
		uint16_t &stack = system ? r.s : r.u;
		spent = read_pc(byte);
		spent += idle(2);
		spent += dummy_read(stack);
		return spent + push_registers(stack, system ? r.u : r.s, byte);
	}

	case Operation::PULS: // R(PC) - - pulls -
	case Operation::PULU: {
		const bool system = operation == Operation::PULS;
		spent = read_pc(byte);
		spent += idle(2);
		spent += pull_registers(system ? r.s : r.u, system ? r.u : r.s, byte);
		return spent + idle(1);
	}

	case Operation::RTS: // D(PC) pull PC -
		spent = dummy_read(r.pc);
		spent += pull_word(r.s, r.pc);
		return spent + idle(1);

	case Operation::RTI:
		return return_from_interrupt();

	// D(PC), then the stacking sequence. The undocumented 0x3E vectors through the reset
	// vector with E as it was.
	case Operation::SWI:
		spent = dummy_read(r.pc);
		return spent + stacking_sequence(0xfffa, Masks::IF, true);
	case Operation::SWI2:
		spent = dummy_read(r.pc);
		return spent + stacking_sequence(0xfff4, Masks::None, true);
	case Operation::SWI3:
		spent = dummy_read(r.pc);
		return spent + stacking_sequence(0xfff2, Masks::None, true);
	case Operation::RESET:
		spent = dummy_read(r.pc);
		return spent + stacking_sequence(0xfffe, Masks::IF, false);

	case Operation::CWAI: // R(PC) D(PC) - push the entire state, then wait
		spent = read_pc(byte);
		r.andcc(byte);
		spent += dummy_read(r.pc);
		spent += idle(1);
		r.e = 1;
		spent += push_entire_state();
		resume_point_ = ResumePoint::CwaiWait;
		return spent;

	case Operation::SYNC: // D(PC), then wait
		spent = dummy_read(r.pc);
		resume_point_ = ResumePoint::SyncWait;
		return spent;

	default:
		return spent;
	}
}

// MARK: - Interrupts.

template <typename T> int64_t Processor<T>::push_entire_state() {
	return push_registers(registers_.s, registers_.u, 0xff);
}

// - [E = 1] push the entire state; vector tail.
template <typename T> int64_t Processor<T>::stacking_sequence(uint16_t vector, Masks masks, bool sets_e) {
	int64_t spent = idle(1);
	if(sets_e) registers_.e = 1;
	spent += push_entire_state();
	return spent + vector_tail(vector, masks);
}

// - R(vector) R(vector+1) -, loading PC; the masks are set first.
template <typename T> int64_t Processor<T>::vector_tail(uint16_t vector, Masks masks) {
	Registers &r = registers_;
	if(masks != Masks::None) r.i = 1;
	if(masks == Masks::IF) r.f = 1;

	uint8_t high = 0xff, low = 0xff;
	int64_t spent = idle(1);
	spent += bus<BusOperation::ReadVector>(vector, high);
	spent += bus<BusOperation::ReadVector>(uint16_t(vector + 1), low);
	r.pc = uint16_t((high << 8) | low);
	return spent + idle(1);
}

// NMI and IRQ: - - then the stacking sequence; 19 cycles.
template <typename T> int64_t Processor<T>::nmi() {
	inputs_ &= ~NmiPending;
	const int64_t spent = idle(2);
	return spent + stacking_sequence(0xfffc, Masks::IF, true);
}

template <typename T> int64_t Processor<T>::irq() {
	const int64_t spent = idle(2);
	return spent + stacking_sequence(0xfff8, Masks::I, true);
}

// FIRQ: - - - push PC, CC with E clear; vector tail; 10 cycles.
template <typename T> int64_t Processor<T>::firq() {
	Registers &r = registers_;
	int64_t spent = idle(3);
	r.e = 0;
	spent += push_registers(r.s, r.u, 0x81);
	return spent + vector_tail(0xfff6, Masks::IF);
}

// MARK: - Reset and the waits.

template <typename T> void Processor<T>::begin_reset() {
	inputs_ &= ~(ResetRequest | NmiPending);
	registers_.dp = 0;
	registers_.i = registers_.f = 1;
	resume_point_ = ResumePoint::ResetWait;
}

// ResetHeld while RESET or HALT is held, at least once; then three more, the vector and -.
template <typename T> int64_t Processor<T>::reset_wait_step() {
	int64_t spent = internal(BusOperation::ResetHeld);
	if(inputs_ & (ResetLine | HaltLine)) return spent;

	for(int c = 0; c < 3; ++c)
		spent += internal(BusOperation::ResetHeld);
	uint8_t high = 0xff, low = 0xff;
	spent += bus<BusOperation::ReadVector>(0xfffe, high);
	spent += bus<BusOperation::ReadVector>(0xffff, low);
	registers_.pc = uint16_t((high << 8) | low);
	resume_point_ = ResumePoint::InstructionBoundary;
	return spent + idle(1);
}

// The entire state is already stacked, so an interrupt taken here needs only the vector tail, and
// its RTI restores everything, after FIRQ too.
template <typename T> int64_t Processor<T>::cwai_wait_step() {
	if(inputs_ & (ResetLine | ResetRequest)) {
		resume_point_ = ResumePoint::InstructionBoundary;
		return 0;
	}
	if(inputs_ & NmiPending) {
		inputs_ &= ~NmiPending;
		resume_point_ = ResumePoint::InstructionBoundary;
		return vector_tail(0xfffc, Masks::IF);
	}
	if((inputs_ & FirqLine) && !registers_.f) {
		resume_point_ = ResumePoint::InstructionBoundary;
		return vector_tail(0xfff6, Masks::IF);
	}
	if((inputs_ & IrqLine) && !registers_.i) {
		resume_point_ = ResumePoint::InstructionBoundary;
		return vector_tail(0xfff8, Masks::I);
	}
	return idle(1);
}

// SYNC ends on any interrupt line, masked or not; the boundary then takes it if it is unmasked.
template <typename T> int64_t Processor<T>::sync_wait_step() {
	if(inputs_ & (ResetLine | ResetRequest)) {
		resume_point_ = ResumePoint::InstructionBoundary;
		return 0;
	}
	const int64_t spent = internal(BusOperation::SyncWait);
	if(!(inputs_ & (NmiPending | IrqLine | FirqLine))) return spent;
	resume_point_ = ResumePoint::InstructionBoundary;
	return spent + idle(1);
}

} // namespace CPU::MC6809
