#pragma once

// The 65C816's run loop.
//
// `next_op_` is the whole of the processor's position: the loop takes the micro-op it points at,
// advances it and carries it out. Micro-ops without a bus cycle run back to back; one with a bus
// cycle computes its address, samples the requests, calls the machine and subtracts the length
// the machine answers. The loop returns right after any cycle that leaves the budget spent, so a
// call may end in the middle of an instruction and the next picks up at the next micro-op.
//
// Every program ends in NextInstruction, the instruction boundary, which picks what comes next
// from the requests sampled before the instruction's last bus cycle: the reset sequence, the
// exception sequence (IRQ, NMI or abort; PickVector decides which later) or the fetch and decode
// of the next opcode. So a request raised during an instruction's last cycle is seen one
// instruction later, and an IRQ is taken directly after SEI but only one instruction after CLI.
// DecodeOpcode then jumps to the opcode's program for the widths in force: each opcode has one
// program for an 8-bit and one for a 16-bit register, chosen by indexing, never by tests while
// it runs.
//
// WAI and STP stop the chip without stopping time. AwaitException makes one bus cycle at
// 0xffffff each time it runs, Ready after WAI and Idle after STP, each costing at least one
// cycle of the budget, and runs again until a request that ends the wait stands: for STP only a
// reset; for WAI also NMI, abort and IRQ, the last even while I is set, in which case the chip
// just goes on with the next instruction. A machine's run loop therefore keeps advancing its
// clock, and its devices keep running, while the processor waits.

#include <algorithm>

namespace CPU::WDC65816 {

template <typename BusHandler> void Processor<BusHandler>::run_for(const Cycles cycles) {
	cycles_left_ += cycles.as_integral();
	if(cycles_left_ <= 0) return;

	auto &r = registers_;

// One bus cycle, with the micro-op's effects before it already applied; it ends the micro-op's
// case. The requests are sampled as the cycle begins.
#define bus(operation, address, value)                                                                                 \
	{                                                                                                                  \
		const uint32_t cycle_address = (address);                                                                      \
		uint8_t *const cycle_value = (value);                                                                          \
		if constexpr(MOS6502Esque::is_read(operation)) *cycle_value = 0xff;                                            \
		last_address_ = cycle_address;                                                                                 \
		pending_exceptions_ = uint8_t((r.interrupt_enable | Requests::Unmaskable) & request_word_);                    \
		cycles_left_ -=                                                                                                \
		    bus_handler_.perform_bus_cycle(operation, AddressType<>(cycle_address), cycle_value).as_integral();        \
		if(cycles_left_ <= 0) return;                                                                                  \
	}                                                                                                                  \
	break;

#define program_address(pc) (r.program_bank | uint16_t(pc))

	while(true) {
		switch(*next_op_++) {
			using enum MicroOp;

			// MARK: - Instruction stream.

		case FetchOpcodeIncrementPC: {
			const uint32_t address = program_address(r.pc);
			++r.pc;
			bus(BusOperation::OpcodeFetch, address, instruction_buffer_.next_input());
		}
		case FetchOperandIncrementPC: {
			const uint32_t address = program_address(r.pc);
			++r.pc;
			bus(BusOperation::ProgramFetch, address, instruction_buffer_.next_input());
		}
		case FetchOperandKeepPC:
			bus(BusOperation::ProgramFetch, program_address(r.pc), instruction_buffer_.next_input());

			// MARK: - Internal cycles.

		case InternalAtPC:
			bus(BusOperation::InternalRead, program_address(r.pc), &scratch_);
		case InternalAtPreviousPC:
			bus(BusOperation::InternalRead, program_address(r.pc - 1), &scratch_);
		case InternalAtLastAddress:
			bus(BusOperation::InternalRead, last_address_, &scratch_);
		case InternalAtUncarriedAddress:
			bus(BusOperation::InternalRead, uncarried_address_, &scratch_);
		case InternalAtDataAddress:
			bus(BusOperation::InternalRead, data_address_, &scratch_);
		case InternalAtStack:
			bus(BusOperation::InternalRead, r.stack_address(), &scratch_);

			// MARK: - Data.

		case ReadData:
			bus(BusOperation::Read, data_address_, data_buffer_.next_input());
		case ReadDataIncrement: {
			const uint32_t address = data_address_;
			advance_data_address();
			bus(BusOperation::Read, address, data_buffer_.next_input());
		}
		case FetchVector:
			bus(BusOperation::VectorFetch, data_address_, data_buffer_.next_input());
		case FetchVectorIncrement: {
			const uint32_t address = data_address_;
			advance_data_address();
			bus(BusOperation::VectorFetch, address, data_buffer_.next_input());
		}
		case WriteData:
			bus(BusOperation::Write, data_address_, data_buffer_.next_output());
		case WriteDataIncrement: {
			const uint32_t address = data_address_;
			advance_data_address();
			bus(BusOperation::Write, address, data_buffer_.next_output());
		}
		case WriteDataDecrement: {
			const uint32_t address = data_address_;
			retreat_data_address();
			bus(BusOperation::Write, address, data_buffer_.next_stack());
		}
		case ModifyCycle:
			// Emulation mode writes the operand back unchanged, as the 6502 does; native mode reads.
			if(r.is_emulated()) {
				bus(BusOperation::InternalWrite, data_address_, data_buffer_.preview_output());
			}
			bus(BusOperation::InternalRead, data_address_, &scratch_);

			// MARK: - Block moves: the destination bank is the first operand byte, the source the second.

		case BlockMoveRead:
			bus(BusOperation::Read, ((instruction_buffer_.value & 0xff00) << 8) | r.x, data_buffer_.byte(0));
		case BlockMoveWrite:
			bus(BusOperation::Write, ((instruction_buffer_.value & 0xff) << 16) | r.y, data_buffer_.byte(0));
		case BlockMoveInternal:
			bus(BusOperation::InternalRead, ((instruction_buffer_.value & 0xff) << 16) | r.y, &scratch_);

			// MARK: - Stack.

		case PushWrapped: {
			const uint32_t address = r.stack_address();
			--r.s;
			bus(BusOperation::Write, address, data_buffer_.next_stack());
		}
		case PullWrapped:
			++r.s;
			bus(BusOperation::Read, r.stack_address(), data_buffer_.next_input());
		case PullWrappedIfNative:
			if(r.is_emulated()) break;
			++r.s;
			bus(BusOperation::Read, r.stack_address(), data_buffer_.next_input());
		case PushUnwrapped: {
			const uint32_t address = r.s;
			--r.s;
			bus(BusOperation::Write, address, data_buffer_.next_stack());
		}
		case PullUnwrapped:
			++r.s;
			bus(BusOperation::Read, r.s, data_buffer_.next_input());

			// MARK: - WAI and STP.

		case AwaitException: {
			// The requests as they stand now decide both whether the wait is over and what the
			// boundary that follows does.
			pending_exceptions_ = uint8_t((r.interrupt_enable | Requests::Unmaskable) & request_word_);
			if(request_word_ & wait_mask_) {
				wait_mask_ = 0;
				break;
			}
			--next_op_;
			const auto operation = (wait_mask_ & Requests::IRQ) ? BusOperation::Ready : BusOperation::Idle;
			scratch_ = 0xff;
			last_address_ = 0xffffff;
			const auto length =
			    bus_handler_.perform_bus_cycle(operation, AddressType<>(0xffffff), &scratch_).as_integral();
			// However the machine answers, waiting costs time, so a run loop never spins on it.
			cycles_left_ -= std::max<decltype(length)>(length, 1);
			if(cycles_left_ <= 0) return;
		} break;

			// MARK: - Addresses.

		case AddressAbsolute:
			data_address_ = (r.data_bank + instruction_buffer_.value) & 0xffffff;
			increment_mask_ = 0xffffff;
			break;
		case AddressAbsoluteBankZero:
			data_address_ = instruction_buffer_.value & 0xffff;
			increment_mask_ = 0xffff;
			break;
		case AddressAbsoluteLong:
			data_address_ = instruction_buffer_.value & 0xffffff;
			increment_mask_ = 0xffffff;
			break;
		case AddressAbsoluteXProgramBank:
			data_address_ = r.program_bank | uint16_t(instruction_buffer_.value + r.x);
			increment_mask_ = 0xffff;
			break;
		case AddressAbsoluteLongX:
			data_address_ = (instruction_buffer_.value + r.x) & 0xffffff;
			increment_mask_ = 0xffffff;
			break;

// The indexing cycle is at the address before the carry out of the low byte; a read skips it
// when there is no such carry and the index is 8 bits wide.
#define absolute_indexed(index, may_skip)                                                                              \
	{                                                                                                                  \
		const uint32_t base = instruction_buffer_.value & 0xffff;                                                      \
		const uint32_t sum = base + (index);                                                                           \
		const uint32_t uncarried = (base & 0xff00) | (sum & 0xff);                                                     \
		data_address_ = (r.data_bank + sum) & 0xffffff;                                                                \
		uncarried_address_ = (r.data_bank + uncarried) & 0xffffff;                                                     \
		increment_mask_ = 0xffffff;                                                                                    \
		if((may_skip) && uncarried == sum && r.mx_flags[1]) ++next_op_;                                                \
	}                                                                                                                  \
	break;

		case AddressAbsoluteXRead:
			absolute_indexed(r.x, true);
		case AddressAbsoluteX:
			absolute_indexed(r.x, false);
		case AddressAbsoluteY:
			absolute_indexed(r.y, false);
		case AddressAbsoluteYRead:
			absolute_indexed(r.y, true);
#undef absolute_indexed

		case AddressDirect:
			data_address_ = uint16_t(r.direct + instruction_buffer_.value);
			increment_mask_ = 0xffff;
			// With D's low byte 0 there is no extra cycle, and emulation mode keeps to the page.
			if(!(r.direct & 0xff)) {
				increment_mask_ = r.e_page_low;
				++next_op_;
			}
			break;
		case AddressDirectUnwrapped:
			data_address_ = uint16_t(r.direct + instruction_buffer_.value);
			increment_mask_ = 0xffff;
			if(!(r.direct & 0xff)) ++next_op_;
			break;
		case AddressDirectXPointer: {
			// Real hardware in emulation mode fetches the pointer's high byte from within the page
			// of its low byte even when D's low byte is nonzero and the indexing left the page:
			// with D = 0x011a, X = 0xee and operand 0xf7 the pointer comes from 0x02ff and 0x0200.
			const uint32_t sum = uint16_t(r.x + r.direct + instruction_buffer_.value);
			increment_mask_ = r.e_page_low;
			if(r.direct & 0xff) {
				data_address_ = sum;
			} else {
				data_address_ = uint16_t((sum & r.e_page_low) + (r.direct & r.e_page_high));
				++next_op_;
			}
		} break;

#define direct_indexed(index)                                                                                          \
	{                                                                                                                  \
		const uint32_t sum = instruction_buffer_.value + r.direct + (index);                                           \
		increment_mask_ = 0xffff;                                                                                      \
		if(r.direct & 0xff) {                                                                                          \
			data_address_ = sum & 0xffff;                                                                              \
		} else {                                                                                                       \
			data_address_ = (sum & r.e_page_low) | (r.direct & r.e_page_high);                                         \
			++next_op_;                                                                                                \
		}                                                                                                              \
	}                                                                                                                  \
	break;

		case AddressDirectX:
			direct_indexed(r.x);
		case AddressDirectY:
			direct_indexed(r.y);
#undef direct_indexed

		case AddressStackRelative:
			data_address_ = uint16_t(r.stack_address() + instruction_buffer_.value);
			increment_mask_ = 0xffff;
			break;
		case AddressIndirect:
			data_address_ = (data_buffer_.value + r.data_bank) & 0xffffff;
			increment_mask_ = 0xffffff;
			data_buffer_.clear();
			break;
		case AddressIndirectY:
			data_address_ = (data_buffer_.value + r.data_bank + r.y) & 0xffffff;
			increment_mask_ = 0xffffff;
			data_buffer_.clear();
			break;
		case AddressIndirectLong:
			data_address_ = data_buffer_.value & 0xffffff;
			increment_mask_ = 0xffffff;
			data_buffer_.clear();
			break;
		case AddressIndirectLongY:
			data_address_ = (data_buffer_.value + r.y) & 0xffffff;
			increment_mask_ = 0xffffff;
			data_buffer_.clear();
			break;

			// MARK: - Moving values between buffers and registers.

		case RelativeToData:
			data_buffer_.set(uint16_t(r.pc + instruction_buffer_.value), 2);
			break;
		case PCToData:
			data_buffer_.set(r.pc, 2);
			break;
		case DataToPC:
			r.pc = uint16_t(data_buffer_.value);
			break;
		case InstructionToData:
			data_buffer_ = instruction_buffer_;
			break;
		case DataToInstruction:
			instruction_buffer_ = data_buffer_;
			data_buffer_.clear();
			break;
		case ProgramBankToData:
			data_buffer_.set(r.program_bank >> 16, 1);
			break;
		case AccumulatorToData:
			data_buffer_.set(r.a & r.a_mask, uint8_t(2 - r.mx_flags[0]));
			break;
		case DataToAccumulator:
			r.a = uint16_t((r.a & r.a_keep_mask) | (data_buffer_.value & r.a_mask));
			break;
		case ClearData:
			data_buffer_.clear();
			break;

			// MARK: - Control.

		case Perform:
			perform();
			break;
		case PrepareException:
			prepare_exception();
			break;
		case PickVector:
			pick_vector();
			break;
		case LockMemory:
			memory_lock_ = true;
			break;
		case NextInstruction:
			next_instruction();
			break;
		case DecodeOpcode:
			decode_opcode();
			break;

		default: // Construction emits no other value; saying so spares the switch a range check.
			__builtin_unreachable();
		}
	}

#undef program_address
#undef bus
}

} // namespace CPU::WDC65816
