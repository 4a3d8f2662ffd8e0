#pragma once

// The micro-op 6502's run loop.
//
// `program_` is the whole of the processor's position: the loop takes the micro-op it points
// at, advances it and carries it out. Micro-ops without a bus cycle run back to back; one with a
// bus cycle applies its effects on the registers, then performs the cycle, and the loop returns
// right after any cycle that leaves the budget spent, so a call may end mid-instruction and the
// next picks up at the next micro-op. An instruction's last micro-op, EndInstruction, chooses the
// next program from the requests: reset, NMI, IRQ, or the next fetch.
//
// Interrupt timing follows the part's pipeline: at every bus cycle the IRQ request takes the
// masked IRQ input as it was one cycle earlier, so EndInstruction sees the input as it stood at
// the start of the instruction's next-to-last cycle, with the I flag in force then. That is why
// an IRQ is taken after SEI but only one instruction after CLI or PLP.
//
// RDY, where compiled in: a read about to be made while the input is active is kept pending and
// the processor issues `Ready` cycles at its address until the input goes; the read then happens
// without a further look at the budget. Writes are never held.

#include <utility>

namespace CPU::MOS6502 {

template <Type personality, typename T, bool uses_ready_line>
void Processor<personality, T, uses_ready_line>::run_for(const Cycles cycles) {
	constexpr bool is_cmos = MOS6502Esque::is_cmos(personality);
	constexpr auto model = is_cmos ? CPU::MOS6502Mk2::Model::WDC65C02 : CPU::MOS6502Mk2::Model::NMOS6502;

	cycles_left_ += cycles.as_integral();
	if(cycles_left_ <= 0) return;

	// The sampling and the call of one bus cycle.
	const auto perform = [this](BusOperation operation, uint16_t address, uint8_t *value) {
		requests_.bits = uint8_t((requests_.bits & ~Requests::IRQ) | irq_history_);
		irq_history_ = irq_input_ & registers_.flags.interrupt_mask;
		cycles_left_ -= bus_handler_.perform_bus_cycle(operation, address, value).as_integral();
	};

// One bus cycle, with the micro-op's effects already applied; it ends the micro-op's case. Reads
// preset their byte to 0xFF, so a read nothing answers yields 0xFF.
#define bus(operation, address, value)                                                                                 \
	{                                                                                                                  \
		const uint16_t cycle_address = (address);                                                                      \
		uint8_t *const cycle_value = (value);                                                                          \
		if constexpr(MOS6502Esque::is_read(operation)) *cycle_value = 0xff;                                            \
		if constexpr(uses_ready_line && (operation == BusOperation::Read || operation == BusOperation::OpcodeFetch)) { \
			if(ready_input_) {                                                                                         \
				pending_operation_ = operation;                                                                        \
				pending_address_ = cycle_address;                                                                      \
				pending_data_ = cycle_value;                                                                           \
				ready_active_ = true;                                                                                  \
				continue;                                                                                              \
			}                                                                                                          \
		}                                                                                                              \
		perform(operation, cycle_address, cycle_value);                                                                \
		if(cycles_left_ <= 0) return;                                                                                  \
	}                                                                                                                  \
	break;

#define read(address, value) bus(BusOperation::Read, address, value)
#define write(address, value) bus(BusOperation::Write, address, value)
#define stack_address() uint16_t(0x0100 | registers_.s)
#define push_address() uint16_t(0x0100 | registers_.s--)

	while(true) {
		if constexpr(uses_ready_line) {
			if(pending_operation_ != BusOperation::Idle) {
				while(ready_active_) {
					if(cycles_left_ <= 0) return;
					cycles_left_ -= bus_handler_.perform_bus_cycle(BusOperation::Ready, pending_address_, pending_data_)
					                    .as_integral();
				}
				const BusOperation operation = pending_operation_;
				pending_operation_ = BusOperation::Idle;
				perform(operation, pending_address_, pending_data_);
				if(cycles_left_ <= 0) return;
			}
		}

		switch(*program_++) {
			// MARK: - Bus cycles.

		case MicroOp::FetchOpcode:
			instruction_address_ = registers_.pc++;
			bus(BusOperation::OpcodeFetch, instruction_address_, &opcode_);
		case MicroOp::FetchOperandByte:
			// The 65C02's undefined opcodes in columns 3 and B are one-cycle NOPs.
			if(is_cmos && (opcode_ & 7) == 3 && opcode_ != 0xcb && opcode_ != 0xdb) break;
			read(registers_.pc, &operand_);

		case MicroOp::IncrementPCPushPCHigh:
			++registers_.pc;
			write(push_address(), high(registers_.pc));
		case MicroOp::PushPCHigh:
			write(push_address(), high(registers_.pc));
		case MicroOp::PushPCLow:
			write(push_address(), low(registers_.pc));
		case MicroOp::PushA:
			write(push_address(), &registers_.a);
		case MicroOp::PushX:
			write(push_address(), &registers_.x);
		case MicroOp::PushY:
			write(push_address(), &registers_.y);
		case MicroOp::PushOperand:
			write(push_address(), &operand_);
		case MicroOp::DummyPush:
			read(push_address(), &discard_);

		case MicroOp::PullPCLow:
			++registers_.s;
			read(stack_address(), low(registers_.pc));
		case MicroOp::PullPCHigh:
			++registers_.s;
			read(stack_address(), high(registers_.pc));
		case MicroOp::PullA:
			++registers_.s;
			read(stack_address(), &registers_.a);
		case MicroOp::PullX:
			++registers_.s;
			read(stack_address(), &registers_.x);
		case MicroOp::PullY:
			++registers_.s;
			read(stack_address(), &registers_.y);
		case MicroOp::PullOperand:
			++registers_.s;
			read(stack_address(), &operand_);
		case MicroOp::DummyReadStack:
			read(stack_address(), &discard_);
		case MicroOp::IncrementPCDummyReadStack:
			++registers_.pc;
			read(stack_address(), &discard_);

		case MicroOp::DummyReadPC:
			read(registers_.pc, &discard_);
		case MicroOp::DummyReadPCIncrement:
			++registers_.pc;
			read(uint16_t(registers_.pc - 1), &discard_);
		case MicroOp::ReadVectorLow:
			read(next_address_, low(registers_.pc));
		case MicroOp::ReadVectorHigh:
			read(uint16_t(next_address_ + 1), high(registers_.pc));

		case MicroOp::JumpAbsolute:
			address_ = uint16_t(registers_.pc + 1);
			*low(registers_.pc) = operand_;
			read(address_, high(registers_.pc));
		case MicroOp::ReadPCHighKeepOperandLow:
			address_ = registers_.pc;
			*low(registers_.pc) = operand_;
			read(address_, high(registers_.pc));
		case MicroOp::FetchAbsoluteAddress:
			*low(address_) = operand_;
			registers_.pc += 2;
			read(uint16_t(registers_.pc - 1), high(address_));
		case MicroOp::FetchPointerHigh:
			++registers_.pc;
			*low(address_) = operand_;
			read(registers_.pc, high(address_));

		case MicroOp::ZeroPageXAddress:
			++registers_.pc;
			address_ = uint8_t(operand_ + registers_.x);
			read(operand_, &discard_);
		case MicroOp::ZeroPageYAddress:
			++registers_.pc;
			address_ = uint8_t(operand_ + registers_.y);
			read(operand_, &discard_);

// The indexing cycle's read: the NMOS part reads the half-formed address, new low byte in the old
// page; a 65C02 whose indexing carries reads the byte before PC instead, so no stray access reaches
// the wrong page's I/O.
#define index(reg, always)                                                                                             \
	next_address_ = uint16_t(address_ + reg);                                                                          \
	*low(address_) = uint8_t(next_address_);                                                                           \
	if(!(always) && address_ == next_address_) break;                                                                  \
	read((is_cmos && address_ != next_address_) ? uint16_t(registers_.pc - 1) : address_, &discard_);
		case MicroOp::IndexXOnPageCross:
			index(registers_.x, false);
		case MicroOp::IndexYOnPageCross:
			index(registers_.y, false);
		case MicroOp::IndexXAlways:
			index(registers_.x, true);
		case MicroOp::IndexYAlways:
			index(registers_.y, true);
#undef index

		case MicroOp::ReadOperand:
			read(address_, &operand_);
		case MicroOp::WriteOperand:
			write(address_, &operand_);

		case MicroOp::IncrementPCReadPointerLow:
			++registers_.pc;
			[[fallthrough]];
		case MicroOp::ReadPointerLow:
			read(operand_, low(address_));
		case MicroOp::AddXReadPointerLow:
			operand_ = uint8_t(operand_ + registers_.x);
			read(operand_, low(address_));
		case MicroOp::ReadPointerHigh:
			++operand_;
			read(operand_, high(address_));

		case MicroOp::ReadPCLowFromAddress:
			read(address_, low(registers_.pc));
		case MicroOp::ReadPCHighFromAddressSamePage:
			++*low(address_);
			read(address_, high(registers_.pc));
		case MicroOp::ReadPCHighFromAddressCarried:
			if(!*low(address_)) ++*high(address_);
			read(address_, high(registers_.pc));
		case MicroOp::ReadPCHighFromNextAddress:
			++address_;
			read(address_, high(registers_.pc));
		case MicroOp::DummyReadNextAddress:
			read(next_address_, &discard_);

		case MicroOp::AddBranchOffset:
			next_address_ = uint16_t(registers_.pc + int8_t(operand_));
			if((next_address_ ^ registers_.pc) & 0xff00) {
				address_ = uint16_t((registers_.pc & 0xff00) | (next_address_ & 0x00ff));
				registers_.pc = next_address_;
				read(address_, &discard_);
			}
			registers_.pc = next_address_;
			// A 65C02 branch that stays in its page goes straight on to the next fetch, without
			// looking at the requests, so an interrupt waits one instruction more. Only one: a
			// branch that finds a request already put off looks at it, or a program idling in a
			// branch to itself would never be interrupted.
			if constexpr(is_cmos) {
				if(!look_put_off_) {
					look_put_off_ = requests_.bits != 0;
					program_ = programs_[FetchDecodeSequence].data();
				}
			}
			break;

		case MicroOp::DummyReadFFFE:
			read(0xfffe, &discard_);
		case MicroOp::DummyReadFFFF:
			read(0xffff, &discard_);

		case MicroOp::Wait:
			waiting_ = !requests_.bits;
			if(!waiting_) break;
			--program_;
			bus(BusOperation::Idle, 0xffff, &discard_);
		case MicroOp::Stop:
			stopped_ = !(requests_.bits & Requests::AnyReset);
			if(!stopped_) break;
			--program_;
			bus(BusOperation::Idle, 0xffff, &discard_);

			// MARK: - Control.

		case MicroOp::Decode:
			program_ = programs_[opcode_].data();
			break;
		case MicroOp::EndInstruction:
			if constexpr(is_cmos) look_put_off_ = false;
			end_instruction();
			break;
		case MicroOp::Jam:
			jammed_ = true;
			program_ -= 2;
			break;

		case MicroOp::SetInterruptMask:
			registers_.flags.set_interrupt_disable(true);
			if(is_cmos) registers_.flags.decimal = 0;
			break;
		case MicroOp::PickIRQVector:
			// On the NMOS part an NMI that arrives by now takes over a BRK or IRQ.
			next_address_ = 0xfffe;
			if(!is_cmos && (requests_.bits & Requests::NMI)) {
				next_address_ = 0xfffa;
				requests_.bits &= uint8_t(~Requests::NMI);
			}
			break;
		case MicroOp::PickNMIVector:
			next_address_ = 0xfffa;
			break;
		case MicroOp::PickResetVector:
			next_address_ = 0xfffc;
			break;

		case MicroOp::ZeroPageAddress:
			++registers_.pc;
			address_ = operand_;
			break;
		case MicroOp::ImmediateAddress:
			address_ = registers_.pc++;
			break;
		case MicroOp::SwapAddresses:
			std::swap(address_, next_address_);
			break;
		case MicroOp::IncrementPC:
			++registers_.pc;
			break;
		case MicroOp::FlagsFromOperand:
			registers_.flags.set_status_byte(operand_);
			break;
		case MicroOp::FlagsToOperandWithBreak:
			operand_ = registers_.flags.get_status_byte();
			break;
		case MicroOp::FlagsToOperand:
			operand_ = registers_.flags.get_status_byte() & ~Flags::Break;
			break;
		case MicroOp::SetNZFromA:
			registers_.flags.set_nz(registers_.a);
			break;
		case MicroOp::SetNZFromX:
			registers_.flags.set_nz(registers_.x);
			break;
		case MicroOp::SetNZFromY:
			registers_.flags.set_nz(registers_.y);
			break;
		case MicroOp::AToOperand:
			operand_ = registers_.a;
			break;
		case MicroOp::OperandToA:
			registers_.a = operand_;
			break;

#define branch(condition)                                                                                              \
	++registers_.pc;                                                                                                   \
	if(condition) program_ = programs_[BranchTakenSequence].data();                                                    \
	break;
		case MicroOp::BPL:
			branch(!(registers_.flags.negative_result & Flags::Negative));
		case MicroOp::BMI:
			branch(registers_.flags.negative_result & Flags::Negative);
		case MicroOp::BVC:
			branch(!registers_.flags.overflow);
		case MicroOp::BVS:
			branch(registers_.flags.overflow);
		case MicroOp::BCC:
			branch(!registers_.flags.carry);
		case MicroOp::BCS:
			branch(registers_.flags.carry);
		case MicroOp::BNE:
			branch(registers_.flags.zero_result);
		case MicroOp::BEQ:
			branch(!registers_.flags.zero_result);
		case MicroOp::BRA:
			branch(true);
#undef branch

		case MicroOp::TestBitBranch:
			// BBS (opcodes 0x80 and up) branches on a set bit, BBR on a clear one.
			program_ =
			    programs_[(((operand_ >> ((opcode_ >> 4) & 7)) & 1) == (opcode_ >> 7)) ? BitBranchTakenSequence
			                                                                           : BitBranchNotTakenSequence]
			        .data();
			break;
		case MicroOp::AddBitBranchOffset:
			next_address_ = registers_.pc;
			registers_.pc = uint16_t(registers_.pc + int8_t(operand_));
			if(!((next_address_ ^ registers_.pc) & 0xff00)) ++program_;
			break;

			// MARK: - Operations.

			// The SHx group: after SwapAddresses `next_address_` is the base's page with the indexed
			// low byte. The value is ANDed with the base's high byte plus one and, if the indexing
			// carried, also becomes the high byte of the address written.
#define shx(value)                                                                                                     \
	operand_ = uint8_t((value) & (*high(next_address_) + 1));                                                          \
	if(address_ != next_address_) *high(address_) = operand_;                                                          \
	break;
		case MicroOp::SHA:
			shx(registers_.a & registers_.x);
		case MicroOp::SHX:
			shx(registers_.x);
		case MicroOp::SHY:
			shx(registers_.y);
		case MicroOp::SHS:
			registers_.s = registers_.a & registers_.x;
			shx(registers_.s);
#undef shx

		default: {
			const auto operation = Operation(uint8_t(program_[-1]) - uint8_t(MicroOp::FirstOperation));
			CPU::MOS6502Mk2::perform_operation<model>(operation, registers_, operand_, opcode_);
			// The 65C02 spends a further cycle on decimal arithmetic, reading the operand's address again.
			if(!is_cmos || !registers_.flags.decimal || (operation != Operation::ADC && operation != Operation::SBC)) {
				break;
			}
			read(address_, &discard_);
		}
		}
	}

#undef push_address
#undef stack_address
#undef write
#undef read
#undef bus
}

} // namespace CPU::MOS6502
