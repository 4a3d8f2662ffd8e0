// The micro-op programs of every opcode, for one personality.
//
// Which opcode is which instruction comes from the instruction decoder that both 6502 cores
// share; this file turns its operation, addressing mode and access class into micro-ops.
// Legend for the cycle counts in the comments: each program starts after FetchDecodeSequence's
// two cycles (the opcode, and the byte after it read without stepping PC); a micro-op of the
// first group in Storage.hpp is one cycle, the rest none.
//
// NMOS read-modify-write: read, write the byte back unchanged, write the result. The 65C02 reads
// the byte a second time instead of the first write.

#include "processors/6502/MOS6502/Implementation/Storage.hpp"

#include "processors/6502/Mk2/Decoder.hpp"

#include <cassert>
#include <initializer_list>
#include <optional>

namespace CPU::MOS6502 {

namespace {

using Mk2Instruction = CPU::MOS6502Mk2::Instruction;
using Mode = CPU::MOS6502Mk2::AddressingMode;
using Operation = CPU::MOS6502Mk2::Operation;
using Access = CPU::MOS6502Mk2::AccessClass;
using Index = CPU::MOS6502Mk2::Index;
using enum MicroOp;

// The operation part: what happens to the operand or the registers once it is in hand; nothing
// for the NOPs.
constexpr std::optional<MicroOp> operation_ops(Operation operation) {
	switch(operation) {
	case Operation::NOP:
	case Operation::FastNOP:
		return std::nullopt;
	case Operation::SHA:
		return SHA;
	case Operation::SHX:
		return SHX;
	case Operation::SHY:
		return SHY;
	case Operation::SHS:
		return SHS;
	case Operation::BPL:
		return MicroOp::BPL;
	case Operation::BMI:
		return MicroOp::BMI;
	case Operation::BVC:
		return MicroOp::BVC;
	case Operation::BVS:
		return MicroOp::BVS;
	case Operation::BCC:
		return MicroOp::BCC;
	case Operation::BCS:
		return MicroOp::BCS;
	case Operation::BNE:
		return MicroOp::BNE;
	case Operation::BEQ:
		return MicroOp::BEQ;
	case Operation::BRA:
		return MicroOp::BRA;
	default:
		return operation_micro_op(operation);
	}
}

class ProgramWriter {
public:
	// Every program ends in EndInstruction, which the writer adds as it goes.
	explicit ProgramWriter(ProcessorStorage::Program &program) : program_(program) {}
	~ProgramWriter() { append(EndInstruction); }

	ProgramWriter(const ProgramWriter &) = delete;
	ProgramWriter &operator=(const ProgramWriter &) = delete;

	void append(std::initializer_list<MicroOp> ops) {
		for(const MicroOp op : ops)
			append(op);
	}
	void append(std::optional<MicroOp> operation) {
		if(operation) append(*operation);
	}

private:
	void append(MicroOp op) {
		assert(length_ < program_.size());
		program_[length_++] = op;
	}

	ProcessorStorage::Program &program_;
	std::size_t length_ = 0;
};

// Read: the read, then the operation. Write: the operation fills the operand, then the write.
void data_access(ProgramWriter &writer, Access access, Operation operation, bool is_cmos) {
	switch(access) {
	case Access::Read:
		writer.append({ReadOperand});
		writer.append(operation_ops(operation));
		break;
	case Access::Write:
		writer.append(operation_ops(operation));
		writer.append({WriteOperand});
		break;
	case Access::Modify:
		writer.append({ReadOperand, is_cmos ? ReadOperand : WriteOperand});
		writer.append(operation_ops(operation));
		writer.append({WriteOperand});
		break;
	}
}

void write_program(ProcessorStorage::Program &program, const Mk2Instruction &instruction, bool is_cmos) {
	ProgramWriter writer(program);
	const bool x = instruction.index == Index::X;
	const bool read = instruction.access == Access::Read;
	const Operation operation = instruction.operation;

	switch(instruction.mode) {
	case Mode::Implied:
		writer.append(operation_ops(operation));
		break;              // 2 cycles.
	case Mode::Accumulator: // 2
		writer.append({AToOperand});
		writer.append(operation_ops(operation));
		writer.append({OperandToA});
		break;
	case Mode::Immediate: // 2
		writer.append(
		    {is_cmos && (operation == Operation::ADC || operation == Operation::SBC) ? ImmediateAddress : IncrementPC});
		writer.append(operation_ops(operation));
		break;
	case Mode::Relative:
		writer.append(operation_ops(operation));
		break; // 2, 3 taken, 4 across a page.

	case Mode::ZeroPage: // 3 read or write, 5 modify.
		writer.append({ZeroPageAddress});
		data_access(writer, instruction.access, operation, is_cmos);
		break;
	case Mode::ZeroPageIndexed: // 4, 6.
		writer.append({x ? ZeroPageXAddress : ZeroPageYAddress});
		data_access(writer, instruction.access, operation, is_cmos);
		break;
	case Mode::Absolute: // 4, 6.
		writer.append({FetchAbsoluteAddress});
		data_access(writer, instruction.access, operation, is_cmos);
		break;
	case Mode::AbsoluteIndexed: // 4 or 5 read, 5 write, 7 modify.
		writer.append({FetchAbsoluteAddress});
		if(read) {
			writer.append({x ? IndexXOnPageCross : IndexYOnPageCross, SwapAddresses});
		} else {
			writer.append({x ? IndexXAlways : IndexYAlways, SwapAddresses});
		}
		data_access(writer, instruction.access, operation, is_cmos);
		break;
	case Mode::FastAbsoluteIndexedModify: // 6 or 7.
		writer.append({FetchAbsoluteAddress, IndexXOnPageCross, SwapAddresses});
		data_access(writer, instruction.access, operation, is_cmos);
		break;
	case Mode::ZeroPageIndexedIndirect: // 6, 8.
		writer.append({IncrementPCReadPointerLow, AddXReadPointerLow, ReadPointerHigh});
		data_access(writer, instruction.access, operation, is_cmos);
		break;
	case Mode::ZeroPageIndirectIndexed: // 5 or 6 read, 6 write, 8 modify.
		writer.append(
		    {IncrementPCReadPointerLow, ReadPointerHigh, read ? IndexYOnPageCross : IndexYAlways, SwapAddresses});
		data_access(writer, instruction.access, operation, is_cmos);
		break;
	case Mode::ZeroPageIndirect: // 5.
		writer.append({ZeroPageAddress, ReadPointerLow, ReadPointerHigh});
		data_access(writer, instruction.access, operation, is_cmos);
		break;

	case Mode::Push: // 3.
		switch(operation) {
		case Operation::STA:
			writer.append({PushA});
			break;
		case Operation::STX:
			writer.append({PushX});
			break;
		case Operation::STY:
			writer.append({PushY});
			break;
		default:
			writer.append({FlagsToOperandWithBreak, PushOperand});
			break;
		}
		break;
	case Mode::Pull: // 4.
		switch(operation) {
		case Operation::LDA:
			writer.append({DummyReadStack, PullA, SetNZFromA});
			break;
		case Operation::LDX:
			writer.append({DummyReadStack, PullX, SetNZFromX});
			break;
		case Operation::LDY:
			writer.append({DummyReadStack, PullY, SetNZFromY});
			break;
		default:
			writer.append({DummyReadStack, PullOperand, FlagsFromOperand});
			break;
		}
		break;

	case Mode::BRK: // 7.
		writer.append({IncrementPCPushPCHigh, PushPCLow, PickIRQVector, FlagsToOperandWithBreak, PushOperand,
		               SetInterruptMask, ReadVectorLow, ReadVectorHigh});
		break;
	case Mode::JSR:
		writer.append({IncrementPCDummyReadStack, PushPCHigh, PushPCLow, ReadPCHighKeepOperandLow});
		break;
	case Mode::RTI:
		writer.append({DummyReadStack, PullOperand, FlagsFromOperand, PullPCLow, PullPCHigh});
		break;
	case Mode::RTS:
		writer.append({DummyReadStack, PullPCLow, PullPCHigh, DummyReadPCIncrement});
		break;
	case Mode::JMPAbsolute:
		writer.append({JumpAbsolute});
		break;                      // 3.
	case Mode::JMPAbsoluteIndirect: // 5, the 65C02 6.
		writer.append({FetchPointerHigh, ReadPCLowFromAddress, ReadPCHighFromAddressSamePage});
		if(is_cmos) writer.append({ReadPCHighFromAddressCarried});
		break;
	case Mode::JMPAbsoluteIndexedIndirect: // 6.
		writer.append({FetchPointerHigh, IndexXAlways, SwapAddresses, ReadPCLowFromAddress, ReadPCHighFromNextAddress});
		break;
	case Mode::ZeroPageRelative: // 5, 6 taken, 7 across a page.
		writer.append({ZeroPageAddress, ReadOperand, ReadOperand, TestBitBranch});
		break;

	case Mode::SHAZeroPageIndirectIndexed: // 6.
		writer.append({IncrementPCReadPointerLow, ReadPointerHigh, IndexYAlways, SwapAddresses});
		writer.append(operation_ops(operation));
		writer.append({WriteOperand});
		break;
	case Mode::SHxAbsoluteIndexed: // 5.
		writer.append({FetchAbsoluteAddress, operation == Operation::SHY ? IndexXAlways : IndexYAlways, SwapAddresses});
		writer.append(operation_ops(operation));
		writer.append({WriteOperand});
		break;

	case Mode::JAM:
		writer.append({DummyReadFFFF, DummyReadFFFE, DummyReadFFFE, DummyReadFFFF, Jam});
		break;
	case Mode::STP:
		writer.append({Stop});
		break;
	case Mode::WAI:
		writer.append({Wait});
		break;
	}
}

// What this core's 65C02 personalities decode differently from the decoder-driven core's WDC part.
Mk2Instruction cmos_instruction(uint8_t opcode, Type personality) {
	using CPU::MOS6502Mk2::decode;
	using CPU::MOS6502Mk2::Model;
	const Mk2Instruction nop_absolute_x{Operation::NOP, Mode::AbsoluteIndexed, Index::X, Access::Read};

	if(opcode == 0x5c) return nop_absolute_x;
	if(!has_wait_and_stop(personality)) {
		if(opcode == 0xcb) return {Operation::FastNOP, Mode::Implied, Index::X, Access::Modify};
		if(opcode == 0xdb) return {Operation::NOP, Mode::ZeroPageIndexed, Index::X, Access::Read};
	}
	if(!has_bit_instructions(personality)) {
		const bool odd_row = opcode & 0x10;
		if((opcode & 0x0f) == 0x07) {
			return {Operation::NOP, odd_row ? Mode::ZeroPageIndexed : Mode::ZeroPage, Index::X, Access::Read};
		}
		if((opcode & 0x0f) == 0x0f) {
			return odd_row ? nop_absolute_x : Mk2Instruction{Operation::NOP, Mode::Absolute, Index::X, Access::Read};
		}
	}
	return decode<Model::WDC65C02>(opcode);
}

} // namespace

ProcessorStorage::ProcessorStorage(Type personality) {
	build_programs(personality);
	program_ = programs_[ChooseSequence].data();
}

void ProcessorStorage::build_programs(Type personality) {
	const bool is_cmos = MOS6502Esque::is_cmos(personality);
	for(int opcode = 0; opcode < 256; ++opcode) {
		const Mk2Instruction instruction =
		    is_cmos ? cmos_instruction(uint8_t(opcode), personality)
		            : CPU::MOS6502Mk2::decode<CPU::MOS6502Mk2::Model::NMOS6502>(uint8_t(opcode));
		write_program(programs_[std::size_t(opcode)], instruction, is_cmos);
	}

	// Each sequence below is seven cycles but the branches. The reset, IRQ and NMI sequences open
	// with two reads at PC; reset's three pushes are reads, so nothing is written and S drops by 3.
	const auto sequence = [&](Sequence index, std::initializer_list<MicroOp> ops) {
		std::size_t position = 0;
		for(const MicroOp op : ops)
			programs_[index][position++] = op;
	};
	sequence(FetchDecodeSequence, {FetchOpcode, FetchOperandByte, Decode});
	sequence(ResetSequence, {DummyReadPC, DummyReadPC, DummyPush, DummyPush, PickResetVector, DummyPush,
	                         SetInterruptMask, ReadVectorLow, ReadVectorHigh, EndInstruction});
	sequence(IRQSequence, {DummyReadPC, DummyReadPC, PushPCHigh, PushPCLow, PickIRQVector, FlagsToOperand, PushOperand,
	                       SetInterruptMask, ReadVectorLow, ReadVectorHigh, EndInstruction});
	sequence(NMISequence, {DummyReadPC, DummyReadPC, PushPCHigh, PushPCLow, PickNMIVector, FlagsToOperand, PushOperand,
	                       SetInterruptMask, ReadVectorLow, ReadVectorHigh, EndInstruction});
	sequence(BranchTakenSequence, {DummyReadPC, AddBranchOffset, EndInstruction});
	sequence(BitBranchTakenSequence, {FetchOperandByte, IncrementPC, AddBitBranchOffset, DummyReadNextAddress,
	                                  DummyReadNextAddress, EndInstruction});
	sequence(BitBranchNotTakenSequence, {FetchOperandByte, IncrementPC, EndInstruction});
	sequence(ChooseSequence, {EndInstruction});
}

} // namespace CPU::MOS6502
