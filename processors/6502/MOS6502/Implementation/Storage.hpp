#pragma once

// The micro-op 6502's state and program table.
//
// Every opcode is a program of one-byte micro-ops in a fixed twelve-byte slot, built once for the
// personality when the processor is constructed. A micro-op either makes exactly one bus cycle
// (the first group below) or none, in which case the run loop goes straight on to the next.

#include "processors/6502/Flags.hpp"
#include "processors/6502/Inputs.hpp"
#include "processors/6502/MOS6502Esque.hpp"
#include "processors/6502/Mk2/Perform.hpp"
#include "utility/ClockReceiver.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace CPU::MOS6502 {

using CPU::MOS6502Esque::BusOperation;
using CPU::MOS6502Esque::Flags;
using CPU::MOS6502Esque::Register;
using CPU::MOS6502Esque::Type;
using CPU::MOS6502Mk2::Operation;
using CPU::MOS6502Mk2::Registers;

static_assert(
    std::endian::native == std::endian::little,
    "micro-ops address the low and high bytes of PC and the address registers through byte pointers, low first");

// clang-format off
enum class MicroOp : uint8_t {
	// One bus cycle each. Pushes write at 0x0100 + S and then decrement S; pulls increment S and
	// then read; reads with nowhere to go land in a scratch byte.
	FetchOpcode,                    // OpcodeFetch at PC into the opcode; PC + 1.
	FetchOperandByte,               // Read at PC into the operand; none on a 65C02 for the one-cycle NOPs.
	IncrementPCPushPCHigh,
	PushPCLow, PushPCHigh, PushA, PushX, PushY, PushOperand,
	DummyPush,                      // A read where a push would write: the reset sequence.
	PullPCLow, PullPCHigh, PullA, PullX, PullY, PullOperand,
	DummyReadStack,                 // A read at 0x0100 + S, S unchanged.
	IncrementPCDummyReadStack,
	DummyReadPC,
	DummyReadPCIncrement,
	ReadVectorLow, ReadVectorHigh,  // From next address and next address + 1 into PC.
	JumpAbsolute,                   // PC low := operand; PC high from PC + 1.
	ReadPCHighKeepOperandLow,       // PC high from PC, PC low := operand: JSR's last cycle.
	FetchAbsoluteAddress,           // Address := operand and the byte at PC + 1; PC + 2.
	FetchPointerHigh,               // PC + 1; address := operand and the byte at PC.
	ZeroPageXAddress,               // A read at the zero-page operand; address := operand + X, in page 0.
	ZeroPageYAddress,
	IndexXOnPageCross,              // Address += X, low byte first; if it carried, a read at the uncarried
	                                // address (NMOS) or at PC - 1 (65C02).
	IndexYOnPageCross,
	IndexXAlways,                   // The same, always with the read.
	IndexYAlways,
	ReadOperand, WriteOperand,      // At the address register.
	ReadPointerLow,                 // Address low from the zero-page operand.
	IncrementPCReadPointerLow,
	AddXReadPointerLow,             // Operand += X first.
	ReadPointerHigh,                // Operand + 1 first; address high from there.
	ReadPCLowFromAddress,
	ReadPCHighFromAddressSamePage,  // Address low + 1 without carry: the NMOS JMP (abs).
	ReadPCHighFromAddressCarried,   // Address high + 1 if the low byte wrapped, then read again.
	ReadPCHighFromNextAddress,      // Address + 1.
	DummyReadNextAddress,
	AddBranchOffset,                // PC += offset; the cycle only on a page crossing.
	DummyReadFFFE, DummyReadFFFF,
	Wait, Stop,                     // Idle cycles until an interrupt, or until a reset.

	// No bus cycle.
	Decode,                         // The opcode's program becomes current.
	EndInstruction,                 // Reset, NMI, IRQ or the next fetch, by the requests.
	SetInterruptMask,               // I := 1; the 65C02 also clears D.
	PickIRQVector, PickNMIVector, PickResetVector,
	ZeroPageAddress,                // PC + 1; address := operand.
	ImmediateAddress,               // Address := PC; PC + 1: a 65C02's decimal ADC and SBC re-read it.
	SwapAddresses,
	IncrementPC,
	FlagsFromOperand, FlagsToOperandWithBreak, FlagsToOperand,
	SetNZFromA, SetNZFromX, SetNZFromY,
	AToOperand, OperandToA,         // Around an accumulator-mode operation.
	BPL, BMI, BVC, BVS, BCC, BCS, BNE, BEQ, BRA,  // PC + 1; when taken, BranchTakenSequence.
	TestBitBranch,                  // BBR and BBS: BitBranchTakenSequence or BitBranchNotTakenSequence.
	AddBitBranchOffset,
	Jam,                            // Steps back to the read before it, for ever.

	SHA, SHX, SHY, SHS,             // The SHx group's value, after SwapAddresses; see Execution.hpp.

	// The rest carry out an operation on the operand and the registers, as the instruction set
	// shared by both cores defines it: FirstOperation + the operation's value.
	FirstOperation,
};
// clang-format on

constexpr MicroOp operation_micro_op(Operation operation) {
	return MicroOp(uint8_t(MicroOp::FirstOperation) + uint8_t(operation));
}
static_assert(uint8_t(MicroOp::FirstOperation) + uint8_t(Operation::WAI) < 256,
              "every operation fits one micro-op byte");

class ProcessorStorage {
public:
	explicit ProcessorStorage(Type personality);

	// Holds pointers into itself: never copied or moved.
	ProcessorStorage(const ProcessorStorage &) = delete;
	ProcessorStorage &operator=(const ProcessorStorage &) = delete;

	static constexpr std::size_t ProgramLength = 12;
	using Program = std::array<MicroOp, ProgramLength>;

	// The fixed sequences, stored after the 256 opcode programs.
	enum Sequence : std::size_t {
		FetchDecodeSequence = 256,
		ResetSequence,
		IRQSequence,
		NMISequence,
		BranchTakenSequence,
		BitBranchTakenSequence,
		BitBranchNotTakenSequence,
		ChooseSequence, // EndInstruction alone: choose what comes next from the requests.
		SequenceCount,
	};

	const Program &program(std::size_t index) const { return programs_[index]; }

protected:
	using Requests = CPU::MOS6502Esque::Requests;

	std::array<Program, SequenceCount> programs_{};
	const MicroOp *program_ = nullptr; // The next micro-op to run.

	// Registers, in the block both 6502 cores share.
	Registers registers_;
	uint16_t instruction_address_ = 0;

	// Scratch of the programs.
	uint8_t opcode_ = 0, operand_ = 0;
	uint16_t address_ = 0, next_address_ = 0;
	uint8_t discard_ = 0; // Where reads whose value is not used land.

	// A bus cycle held up by RDY.
	BusOperation pending_operation_ = BusOperation::Idle;
	uint16_t pending_address_ = 0;
	uint8_t *pending_data_ = nullptr;

	bool jammed_ = false;
	bool look_put_off_ = false; // A 65C02 same-page branch passed over a pending request.
	int64_t cycles_left_ = 0;

	// Inputs. The IRQ request bit follows the masked IRQ input one bus cycle late.
	Requests requests_;
	bool ready_active_ = false, ready_input_ = false, stopped_ = false, waiting_ = false;
	uint8_t irq_input_ = 0, irq_history_ = 0;

	static uint8_t *low(uint16_t &word) { return reinterpret_cast<uint8_t *>(&word); }
	static uint8_t *high(uint16_t &word) { return reinterpret_cast<uint8_t *>(&word) + 1; }

	void end_instruction() {
		if(!requests_.bits) {
			program_ = programs_[FetchDecodeSequence].data();
		} else if(requests_.bits & Requests::AnyReset) {
			requests_.bits &= uint8_t(~Requests::PowerOn);
			program_ = programs_[ResetSequence].data();
		} else if(requests_.bits & Requests::NMI) {
			requests_.bits &= uint8_t(~Requests::NMI);
			program_ = programs_[NMISequence].data();
		} else {
			program_ = programs_[IRQSequence].data();
		}
	}

private:
	void build_programs(Type personality);
};

} // namespace CPU::MOS6502
