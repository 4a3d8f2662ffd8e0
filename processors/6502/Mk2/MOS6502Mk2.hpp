#pragma once

// The decoder-driven 6502: each opcode decodes to an operation, an addressing mode, an index and
// an access class (Decoder.hpp); the run loop makes the mode's fixed bus cycles and calls one
// shared routine for the register work (Perform.hpp). It is resumable: a call can end at an
// instruction boundary or, where the machine asks for it, before any bus cycle, and the next
// call carries on from there.
//
// The machine, which derives from CPU::MOS6502Esque::BusHandler<uint16_t>, supplies
//     template <CPU::MOS6502Mk2::BusOperation operation, typename AddressT>
//     Cycles perform(AddressT address, CPU::MOS6502Mk2::data_t<operation> value);
// one instance per kind of cycle and kind of address, called directly by the run loop:
// - `Read` with every address kind; `OpcodeFetch`, and `Ready` where RDY is compiled in, with
//   `Literal`; `Write` with `Literal`, `PageZero` and `PageOne`; `StoppedIdle` and `WaitingIdle`
//   with `VectorPage` offset 0xFF and the value 0xFF.
// - Read kinds get a byte reference to fill; write kinds the byte. A machine may substitute the
//   byte an `OpcodeFetch` returns (tape traps do) and may change the inputs and the registers
//   during any call.
// - The answer is the access's length in whole cycles, 1 for an ordinary one.

#include "processors/6502/Bus.hpp"
#include "processors/6502/Inputs.hpp"
#include "processors/6502/MOS6502Esque.hpp"
#include "processors/6502/Mk2/Decoder.hpp"
#include "processors/6502/Mk2/Perform.hpp"
#include "utility/ClockReceiver.hpp"

#include <cstdint>

namespace CPU::MOS6502Mk2 {

enum BusOperation : uint8_t {
	Read = 0,
	OpcodeFetch = 1,
	Ready = 2, // A cycle stalled by RDY, at the address of the read it holds up.
	Write = 3,
	StoppedIdle = 4, // Each cycle after STP.
	WaitingIdle = 5, // Each cycle after WAI.
};

constexpr Bus::Data::AccessType access_type(BusOperation operation) {
	return operation <= Ready ? Bus::Data::AccessType::Read : Bus::Data::AccessType::Write;
}
template <BusOperation operation> using data_t = typename Bus::Data::Value<uint8_t, access_type(operation)>::type;

// Where a call may end: only between instructions (the run loop tests its budget once per
// instruction and carries any overrun), or before any bus cycle, for a machine that must
// interleave with another processor cycle by cycle.
enum class PausePrecision { BetweenInstructions, AnyCycle };

template <Model model, typename BusHandlerT, PausePrecision precision = PausePrecision::BetweenInstructions,
          bool uses_ready_line = false>
class Processor {
public:
	explicit Processor(BusHandlerT &bus_handler) : bus_handler_(bus_handler) {}

	// Runs for `cycles` more, plus or minus whatever the previous call left.
	void run_for(Cycles cycles);
	// Of the cycles run_for has been given, those not yet run; within a bus cycle, that one is still among
	// them. A machine that counts run_for's cycles can so tell where in them the processor is.
	int64_t cycles_left() const { return cycles_left_; }

	// IRQ: a level, seen at the next instruction boundary while I is clear.
	void set_irq_input(bool active) {
		requests_.bits = uint8_t((requests_.bits & ~Requests::IRQ) | (active ? Requests::IRQ : 0));
	}
	// NMI: edge-triggered. SO: a rising edge sets V. Reset: held, or one-shot as at power-on.
	void set_nmi_input(bool active) { requests_.set_nmi_input(active); }
	void set_overflow_input(bool active) { requests_.set_overflow_input(active, registers_.flags); }
	void set_reset_input(bool active) { requests_.set_reset_input(active); }
	void request_reset() {
		requests_.bits |= Requests::PowerOn;
		captured_ |= Requests::PowerOn;
	}
	bool is_resetting() const { return requests_.is_resetting(); }
	// RDY: while active, every read cycle is held off with `Ready` cycles; writes go ahead.
	void set_ready_input(bool active) requires uses_ready_line { ready_ = active; }

	bool is_jammed() const { return jammed_; }
	Registers &registers() { return registers_; }
	const Registers &registers() const { return registers_; }
	// Where the opcode of the current instruction was fetched.
	uint16_t instruction_address() const { return instruction_address_; }

private:
	using Requests = CPU::MOS6502Esque::Requests;
	static constexpr int ResumeBoundary = 0, ResumeJammed = 1, ResumeStopped = 2, ResumeWaiting = 3;

	BusHandlerT &bus_handler_;

	// The instruction in hand.
	uint8_t opcode_ = 0, operand_ = 0;
	Instruction decoded_;
	Registers registers_;
	uint16_t instruction_address_ = 0;

	// Scratch of the addressing modes.
	uint16_t address_ = 0;
	uint16_t next_address_ = 0;
	uint8_t data_ = 0;    // A pointer's or address's high byte as it is read.
	uint8_t discard_ = 0; // The byte of every read whose value is not used.

	int64_t cycles_left_ = 0;
	int resume_point_ = ResumeBoundary;

	bool ready_ = false, jammed_ = false;
	Requests requests_;
	uint8_t captured_ = Requests::PowerOn; // The requests as they stood at the last bus cycle.
	uint8_t entry_requests_ = 0;           // Those that started the interrupt entry in progress.
};

} // namespace CPU::MOS6502Mk2

#include "processors/6502/Mk2/Implementation/Execution.hpp"
