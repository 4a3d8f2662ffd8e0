#pragma once

// The run loop of the decoder-driven 6502.
//
// `run_for` is one function written as the processor's own sequence: fetch, decode, the
// addressing mode's bus cycles, the data access, the next instruction. A call can end at fixed
// points (the instruction boundary, and the jammed, stopped and waiting states) and, in
// `PausePrecision::AnyCycle` instantiations, before any bus cycle. Each such point is a case of
// one switch over `resume_point_` that encloses the whole body, so the next call jumps straight
// back to the cycle it stopped before; that is why nothing here lives in a local variable, and
// why the addressing modes are reached by goto from a small dispatch switch rather than written
// inside it (a case label belongs to the innermost switch).
//
// `bus_cycle` is every bus cycle: in cycle-granular instantiations it first offers to stop; where
// RDY is compiled in it holds a read off with `Ready` cycles while the line is active; then it
// samples the requests through the interrupt mask into `captured_`, which is what the next
// instruction boundary acts on, and calls the machine. Each expansion takes its resume values
// from __COUNTER__, so they are distinct across the body and stay clear of the fixed points 0..3.
//
// Instruction-granular instantiations test the budget only at the boundary and in the halted
// states: a started instruction always completes, and its overrun is carried as a negative budget.

namespace CPU::MOS6502Mk2 {

#define bus_cycle(operation, address, value) bus_cycle_at((__COUNTER__ + 2) * 2, operation, address, value)

#define bus_cycle_at(point, operation, address, value)                                                                 \
	if(any_cycle) {                                                                                                    \
		if(cycles_left_ <= 0) {                                                                                        \
			resume_point_ = point;                                                                                     \
			return;                                                                                                    \
		}                                                                                                              \
	case point:;                                                                                                       \
	}                                                                                                                  \
	if(uses_ready_line && access_type(operation) == Bus::Data::AccessType::Read) {                                     \
	case point + 1:                                                                                                    \
		while(ready_) {                                                                                                \
			if(cycles_left_ <= 0) {                                                                                    \
				resume_point_ = point + 1;                                                                             \
				return;                                                                                                \
			}                                                                                                          \
			cycles_left_ -= bus_handler_.template perform<BusOperation::Ready>(Literal{uint16_t(address)}, discard_)   \
			                    .as_integral();                                                                        \
		}                                                                                                              \
	}                                                                                                                  \
	captured_ = requests_.bits & registers_.flags.interrupt_mask;                                                      \
	cycles_left_ -= bus_handler_.template perform<operation>(address, value).as_integral();

// The data access of every memory mode once the address is formed: a write, a read, or the
// read-modify-write (NMOS: read, write back unchanged, write; 65C02: read, read again, write).
#define data_access(Address)                                                                                           \
	if(decoded_.access == AccessClass::Write) {                                                                        \
		perform_operation<model>(decoded_.operation, registers_, operand_, opcode_);                                   \
		bus_cycle(Write, Address, operand_);                                                                           \
		goto boundary;                                                                                                 \
	}                                                                                                                  \
	bus_cycle(Read, Address, operand_);                                                                                \
	if(decoded_.access == AccessClass::Read) {                                                                         \
		if(cmos && registers_.flags.decimal &&                                                                         \
		   (decoded_.operation == Operation::ADC || decoded_.operation == Operation::SBC)) {                           \
			bus_cycle(Read, Address, operand_);                                                                        \
		}                                                                                                              \
		perform_operation<model>(decoded_.operation, registers_, operand_, opcode_);                                   \
		goto boundary;                                                                                                 \
	}                                                                                                                  \
	if(cmos) {                                                                                                         \
		bus_cycle(Read, Address, operand_);                                                                            \
	} else {                                                                                                           \
		bus_cycle(Write, Address, operand_);                                                                           \
	}                                                                                                                  \
	perform_operation<model>(decoded_.operation, registers_, operand_, opcode_);                                       \
	bus_cycle(Write, Address, operand_);                                                                               \
	goto boundary;

template <Model model, typename BusHandlerT, PausePrecision precision, bool uses_ready_line>
void Processor<model, BusHandlerT, precision, uses_ready_line>::run_for(const Cycles cycles) {
	using Literal = Bus::Address::Literal<uint16_t>;
	using Bus::Address::PageOne;
	using Bus::Address::PageZero;
	using Bus::Address::VectorPage;
	constexpr bool any_cycle = precision == PausePrecision::AnyCycle;
	constexpr bool cmos = is_cmos(model);

	const auto index = [this] { return decoded_.index == Index::X ? registers_.x : registers_.y; };
	const auto set_interrupt_flags = [this] {
		registers_.flags.set_interrupt_disable(true);
		if constexpr(cmos) registers_.flags.decimal = 0;
	};
	const auto page_crossed = [this] { return (address_ ^ next_address_) & 0xff00; };
	const auto unfixed_address = [this] { return Literal{uint16_t((address_ & 0xff00) | (next_address_ & 0x00ff))}; };

	cycles_left_ += cycles.as_integral();
	if(cycles_left_ <= 0) return;

	switch(resume_point_) {
	case ResumeJammed:
		goto jammed;
	case ResumeStopped:
		goto stopped;
	case ResumeWaiting:
		goto waiting;
	default:
	case ResumeBoundary:

	boundary:
		if(cycles_left_ <= 0) {
			resume_point_ = ResumeBoundary;
			return;
		}
		if(captured_) {
			entry_requests_ = captured_;
			goto interrupt;
		}

		instruction_address_ = registers_.pc;
		bus_cycle(OpcodeFetch, Literal{registers_.pc}, opcode_);
		++registers_.pc;
		decoded_ = decode<model>(opcode_);
		if(cmos && decoded_.operation == Operation::FastNOP && decoded_.mode == AddressingMode::Implied) {
			goto boundary;
		}
		bus_cycle(Read, Literal{registers_.pc}, operand_);

		switch(decoded_.mode) {
		case AddressingMode::Implied:
			goto implied;
		case AddressingMode::Immediate:
			goto immediate;
		case AddressingMode::Accumulator:
			goto accumulator;
		case AddressingMode::Relative:
			goto relative;
		case AddressingMode::Push:
			goto push;
		case AddressingMode::Pull:
			goto pull;
		case AddressingMode::Absolute:
			goto absolute;
		case AddressingMode::AbsoluteIndexed:
		case AddressingMode::FastAbsoluteIndexedModify:
			goto absolute_indexed;
		case AddressingMode::ZeroPage:
			goto zero_page;
		case AddressingMode::ZeroPageIndexed:
			goto zero_page_indexed;
		case AddressingMode::ZeroPageIndirect:
		case AddressingMode::ZeroPageIndirectIndexed:
		case AddressingMode::SHAZeroPageIndirectIndexed:
			goto zero_page_pointer;
		case AddressingMode::ZeroPageIndexedIndirect:
			goto zero_page_indexed_indirect;
		case AddressingMode::BRK:
			goto brk;
		case AddressingMode::JSR:
			goto jsr;
		case AddressingMode::RTI:
			goto rti;
		case AddressingMode::RTS:
			goto rts;
		case AddressingMode::ZeroPageRelative:
			goto zero_page_relative;
		case AddressingMode::JMPAbsolute:
			goto jmp_absolute;
		case AddressingMode::JMPAbsoluteIndirect:
			goto jmp_absolute_indirect;
		case AddressingMode::JMPAbsoluteIndexedIndirect:
			goto jmp_absolute_indexed_indirect;
		case AddressingMode::SHxAbsoluteIndexed:
			goto shx_absolute_indexed;
		case AddressingMode::STP:
			goto stopped;
		case AddressingMode::WAI:
			goto waiting;
		case AddressingMode::JAM:
			goto jam;
		}

		// MARK: - Interrupts and reset.

	interrupt:
		bus_cycle(Read, Literal{registers_.pc}, discard_);
		bus_cycle(Read, Literal{registers_.pc}, discard_);
		// A reset asked for by the boundary stands even if the machine has let go of the input
		// since: a reset released between calls must not turn into an IRQ sequence.
		if((entry_requests_ | captured_) & Requests::AnyReset) {
			// Reset: the pushes happen as reads, so S drops by three and nothing is written.
			requests_.bits &= uint8_t(~Requests::PowerOn);
			bus_cycle(Read, PageOne{registers_.s}, discard_);
			--registers_.s;
			bus_cycle(Read, PageOne{registers_.s}, discard_);
			--registers_.s;
			bus_cycle(Read, PageOne{registers_.s}, discard_);
			--registers_.s;
			set_interrupt_flags();
			address_ = 0xfffc;
			goto read_vector;
		}
		bus_cycle(Write, PageOne{registers_.s}, uint8_t(registers_.pc >> 8));
		--registers_.s;
		bus_cycle(Write, PageOne{registers_.s}, uint8_t(registers_.pc));
		--registers_.s;
		bus_cycle(Write, PageOne{registers_.s}, uint8_t(registers_.flags.get_status_byte() & ~Flags::Break));
		--registers_.s;
		set_interrupt_flags();
		// An NMI that arrived by the P push takes over the sequence, an IRQ's included.
		if(captured_ & Requests::NMI) {
			requests_.bits &= uint8_t(~Requests::NMI);
			address_ = 0xfffa;
		} else {
			address_ = 0xfffe;
		}

	read_vector:
		bus_cycle(Read, VectorPage{uint8_t(address_)}, data_);
		registers_.pc = uint16_t((registers_.pc & 0xff00) | data_);
		bus_cycle(Read, VectorPage{uint8_t(address_ + 1)}, data_);
		registers_.pc = uint16_t((registers_.pc & 0x00ff) | (data_ << 8));
		goto boundary;

	brk:
		++registers_.pc;
		bus_cycle(Write, PageOne{registers_.s}, uint8_t(registers_.pc >> 8));
		--registers_.s;
		bus_cycle(Write, PageOne{registers_.s}, uint8_t(registers_.pc));
		--registers_.s;
		bus_cycle(Write, PageOne{registers_.s}, registers_.flags.get_status_byte());
		--registers_.s;
		set_interrupt_flags();
		address_ = 0xfffe;
		goto read_vector;

		// MARK: - Modes without a data access of their own.

	implied:
		perform_operation<model>(decoded_.operation, registers_, operand_, opcode_);
		goto boundary;

	immediate:
		++registers_.pc;
		if(cmos && registers_.flags.decimal &&
		   (decoded_.operation == Operation::ADC || decoded_.operation == Operation::SBC)) {
			bus_cycle(Read, Literal{uint16_t(registers_.pc - 1)}, operand_);
		}
		perform_operation<model>(decoded_.operation, registers_, operand_, opcode_);
		goto boundary;

	accumulator:
		perform_operation<model>(decoded_.operation, registers_, registers_.a, opcode_);
		goto boundary;

	relative:
		++registers_.pc;
		if(!test_branch_condition(decoded_.operation, registers_)) goto boundary;
		bus_cycle(Read, Literal{registers_.pc}, discard_);
		address_ = registers_.pc;
		next_address_ = uint16_t(registers_.pc + int8_t(operand_));
		if(page_crossed()) {
			bus_cycle(Read, unfixed_address(), discard_);
		}
		registers_.pc = next_address_;
		goto boundary;

	push:
		perform_operation<model>(decoded_.operation, registers_, operand_, opcode_);
		bus_cycle(Write, PageOne{registers_.s}, operand_);
		--registers_.s;
		goto boundary;

	pull:
		bus_cycle(Read, PageOne{registers_.s}, discard_);
		++registers_.s;
		bus_cycle(Read, PageOne{registers_.s}, operand_);
		perform_operation<model>(decoded_.operation, registers_, operand_, opcode_);
		goto boundary;

	jsr:
		++registers_.pc;
		bus_cycle(Read, PageOne{registers_.s}, discard_);
		bus_cycle(Write, PageOne{registers_.s}, uint8_t(registers_.pc >> 8));
		--registers_.s;
		bus_cycle(Write, PageOne{registers_.s}, uint8_t(registers_.pc));
		--registers_.s;
		bus_cycle(Read, Literal{registers_.pc}, data_);
		registers_.pc = uint16_t(operand_ | (data_ << 8));
		goto boundary;

	rti:
		bus_cycle(Read, PageOne{registers_.s}, discard_);
		++registers_.s;
		bus_cycle(Read, PageOne{registers_.s}, operand_);
		registers_.flags.set_status_byte(operand_);
		++registers_.s;
		bus_cycle(Read, PageOne{registers_.s}, data_);
		registers_.pc = uint16_t((registers_.pc & 0xff00) | data_);
		++registers_.s;
		bus_cycle(Read, PageOne{registers_.s}, data_);
		registers_.pc = uint16_t((registers_.pc & 0x00ff) | (data_ << 8));
		goto boundary;

	rts:
		bus_cycle(Read, PageOne{registers_.s}, discard_);
		++registers_.s;
		bus_cycle(Read, PageOne{registers_.s}, data_);
		registers_.pc = uint16_t((registers_.pc & 0xff00) | data_);
		++registers_.s;
		bus_cycle(Read, PageOne{registers_.s}, data_);
		registers_.pc = uint16_t((registers_.pc & 0x00ff) | (data_ << 8));
		bus_cycle(Read, Literal{registers_.pc}, discard_);
		++registers_.pc;
		goto boundary;

	jmp_absolute:
		++registers_.pc;
		bus_cycle(Read, Literal{registers_.pc}, data_);
		registers_.pc = uint16_t(operand_ | (data_ << 8));
		goto boundary;

	jmp_absolute_indirect:
		// The NMOS part takes the high byte from the same page as the low; the 65C02 reads it
		// there too and then again with the carry applied, a cycle later.
		++registers_.pc;
		bus_cycle(Read, Literal{registers_.pc}, data_);
		address_ = uint16_t(operand_ | (data_ << 8));
		bus_cycle(Read, Literal{address_}, operand_);
		address_ = uint16_t((address_ & 0xff00) | ((address_ + 1) & 0x00ff));
		bus_cycle(Read, Literal{address_}, data_);
		if(cmos) {
			if(!(address_ & 0xff)) address_ += 0x100;
			bus_cycle(Read, Literal{address_}, data_);
		}
		registers_.pc = uint16_t(operand_ | (data_ << 8));
		goto boundary;

	jmp_absolute_indexed_indirect:
		++registers_.pc;
		bus_cycle(Read, Literal{registers_.pc}, data_);
		address_ = uint16_t(operand_ | (data_ << 8));
		bus_cycle(Read, Literal{registers_.pc}, discard_);
		address_ = uint16_t(address_ + registers_.x);
		bus_cycle(Read, Literal{address_}, operand_);
		++address_;
		bus_cycle(Read, Literal{address_}, data_);
		registers_.pc = uint16_t(operand_ | (data_ << 8));
		goto boundary;

	zero_page_relative:
		// BBR and BBS: the zero-page byte is read twice, then the offset.
		++registers_.pc;
		address_ = operand_;
		bus_cycle(Read, PageZero{uint8_t(address_)}, operand_);
		bus_cycle(Read, PageZero{uint8_t(address_)}, operand_);
		bus_cycle(Read, Literal{registers_.pc}, data_);
		++registers_.pc;
		if(((operand_ >> ((opcode_ >> 4) & 7)) & 1) != (opcode_ >> 7)) goto boundary;
		bus_cycle(Read, Literal{registers_.pc}, discard_);
		address_ = registers_.pc;
		next_address_ = uint16_t(registers_.pc + int8_t(data_));
		if(page_crossed()) {
			bus_cycle(Read, Literal{address_}, discard_);
		}
		registers_.pc = next_address_;
		goto boundary;

		// MARK: - Memory modes.

	absolute:
		++registers_.pc;
		bus_cycle(Read, Literal{registers_.pc}, data_);
		address_ = uint16_t(operand_ | (data_ << 8));
		++registers_.pc;
		goto access_literal;

	absolute_indexed:
		++registers_.pc;
		bus_cycle(Read, Literal{registers_.pc}, data_);
		address_ = uint16_t(operand_ | (data_ << 8));
		next_address_ = uint16_t(address_ + index());
		goto index_fixup;

	index_fixup:
		// Adding the index takes a cycle when it carries into the high byte, and always for
		// anything but a read; the NMOS part reads the uncarried address meanwhile, the 65C02
		// the last byte of the instruction. The 65C02's shifts spend it only on a carry.
		if((decoded_.access != AccessClass::Read && decoded_.mode != AddressingMode::FastAbsoluteIndexedModify) ||
		   page_crossed()) {
			if(cmos) {
				bus_cycle(Read, Literal{registers_.pc}, discard_);
			} else {
				bus_cycle(Read, unfixed_address(), discard_);
			}
		}
		++registers_.pc;
		address_ = next_address_;
		goto access_literal;

	zero_page_indexed_indirect:
		bus_cycle(Read, PageZero{operand_}, discard_);
		operand_ = uint8_t(operand_ + registers_.x);

	zero_page_pointer:
		// Every (zp) form reads its pointer from page zero, wrapping within it.
		bus_cycle(Read, PageZero{operand_}, data_);
		address_ = data_;
		++operand_;
		bus_cycle(Read, PageZero{operand_}, data_);
		address_ = uint16_t(address_ | (data_ << 8));
		if(decoded_.mode == AddressingMode::ZeroPageIndirectIndexed) {
			next_address_ = uint16_t(address_ + registers_.y);
			goto index_fixup;
		}
		++registers_.pc;
		if(decoded_.mode == AddressingMode::SHAZeroPageIndirectIndexed) {
			next_address_ = uint16_t(address_ + registers_.y);
			goto sh_write;
		}
		goto access_literal;

	zero_page:
		address_ = operand_;
		++registers_.pc;
		goto access_zero_page;

	zero_page_indexed:
		address_ = operand_;
		bus_cycle(Read, PageZero{uint8_t(address_)}, discard_);
		address_ = uint8_t(address_ + index());
		++registers_.pc;
		goto access_zero_page;

	access_literal:
		if(cmos && decoded_.operation == Operation::FastNOP) goto boundary;
		data_access(Literal{address_});

	access_zero_page:
		data_access(PageZero{uint8_t(address_)});

		// MARK: - The SHx group: the value stored is ANDed with the base's high byte plus one,
		// and on a page crossing it also replaces the high byte of the address written.

	shx_absolute_indexed:
		++registers_.pc;
		bus_cycle(Read, Literal{registers_.pc}, data_);
		++registers_.pc;
		address_ = uint16_t(operand_ | (data_ << 8));
		next_address_ = uint16_t(address_ + (decoded_.operation == Operation::SHY ? registers_.x : registers_.y));

	sh_write:
		bus_cycle(Read, unfixed_address(), discard_);
		switch(decoded_.operation) {
		case Operation::SHX:
			operand_ = registers_.x;
			break;
		case Operation::SHY:
			operand_ = registers_.y;
			break;
		case Operation::SHS:
			registers_.s = registers_.a & registers_.x;
			operand_ = registers_.s;
			break;
		default:
			operand_ = registers_.a & registers_.x;
			break;
		}
		operand_ &= uint8_t((address_ >> 8) + 1);
		if(page_crossed()) next_address_ = uint16_t((next_address_ & 0x00ff) | (operand_ << 8));
		bus_cycle(Write, Literal{next_address_}, operand_);
		goto boundary;

		// MARK: - Halted states.

	jam:
		bus_cycle(Read, VectorPage{0xff}, discard_);
		bus_cycle(Read, VectorPage{0xfe}, discard_);
		bus_cycle(Read, VectorPage{0xfe}, discard_);
		jammed_ = true;
	jammed:
		// The bus keeps cycling on 0xFFFF; only a reset gets the processor out.
		while(!(requests_.bits & Requests::AnyReset)) {
			if(cycles_left_ <= 0) {
				resume_point_ = ResumeJammed;
				return;
			}
			cycles_left_ -= bus_handler_.template perform<Read>(VectorPage{0xff}, discard_).as_integral();
		}
		jammed_ = false;
		captured_ = requests_.bits & registers_.flags.interrupt_mask;
		goto boundary;

	stopped:
		// STP: idle cycles until a reset.
		do {
			if(cycles_left_ <= 0) {
				resume_point_ = ResumeStopped;
				return;
			}
			captured_ = requests_.bits & registers_.flags.interrupt_mask;
			cycles_left_ -= bus_handler_.template perform<StoppedIdle>(VectorPage{0xff}, 0xff).as_integral();
		} while(!(captured_ & Requests::AnyReset));
		goto boundary;

	waiting:
		// WAI: idle cycles until any request survives the mask, so an IRQ while I is set keeps waiting.
		do {
			if(cycles_left_ <= 0) {
				resume_point_ = ResumeWaiting;
				return;
			}
			captured_ = requests_.bits & registers_.flags.interrupt_mask;
			cycles_left_ -= bus_handler_.template perform<WaitingIdle>(VectorPage{0xff}, 0xff).as_integral();
		} while(!captured_);
		goto boundary;
	}
}

#undef data_access
#undef bus_cycle_at
#undef bus_cycle

} // namespace CPU::MOS6502Mk2
