#pragma once

// The Motorola 6809, run one bus cycle at a time against a machine.
//
// `Processor<T>` is a template over the machine T, its bus handler; every bus cycle, internal
// ones included, is one compile-time-bound call of T's `perform_bus_operation`. The machine may
// read and change the register file between bus cycles, and drives the processor's inputs
// (IRQ, FIRQ, NMI, HALT, RESET) from inside them.
//
// Time is in whole processor cycles. `run_for` adds a budget and runs until the budget is spent,
// testing it only where the processor can stop: between instructions and in the reset, CWAI and
// SYNC waits. An instruction, once fetched, always runs to its end, so a call may end overdrawn;
// the debt is paid by the next call.

#include "Decoder.hpp"
#include "Indexed.hpp"
#include "Perform.hpp"
#include "Registers.hpp"

#include "utility/ClockReceiver.hpp"
#include "utility/HotInline.hpp"

#include <cstdint>

namespace CPU::MC6809 {

// The kind of each bus cycle. The first four carry data; DummyRead puts an address on the bus and
// ignores the data; the rest are internal cycles, in which the real part drives 0xFFFF onto the
// address bus, and that is the address the machine is given for them.
enum class BusOperation : uint8_t {
	ReadOpcode, // The first opcode byte of an instruction (for a prefixed one, the prefix); at PC.
	Read,       // Every other read: the byte after a prefix, operands, post-bytes, pointers, pulls.
	ReadVector, // The two bytes of a reset, interrupt or software-interrupt vector, high first.
	Write,      // Stores, read-modify-write results, pushes.
	DummyRead,  // An address on the bus, data ignored.
	Idle,       // An internal cycle.
	ResetHeld,  // A cycle of the reset sequence.
	Halted,     // A cycle spent with HALT held.
	SyncWait,   // A cycle of SYNC waiting for an interrupt line.
};

constexpr bool is_read(BusOperation operation) {
	return operation == BusOperation::ReadOpcode || operation == BusOperation::Read ||
	       operation == BusOperation::ReadVector;
}
constexpr bool is_write(BusOperation operation) { return operation == BusOperation::Write; }
// True for the kinds whose address is meaningful: the reads, the write and DummyRead.
constexpr bool has_address(BusOperation operation) { return operation <= BusOperation::DummyRead; }

// Empty base of every 6809 machine. The machine supplies, non-virtually,
//
//	template <CPU::MC6809::BusOperation operation>
//	Cycles perform_bus_operation(uint16_t address, uint8_t &value);
//
// storing the byte read into `value` for the read kinds, taking the byte to write from it for
// Write, and returning the extra whole cycles the access took beyond its one (0 for none). It may
// replace the byte of a ReadOpcode cycle; the processor decodes whatever it is given. For the
// internal kinds the address is 0xFFFF and `value` means nothing.
class BusHandler {};

class ProcessorBase {
public:
	// The live register file; machines may read and change it between bus cycles.
	Registers &registers() { return registers_; }
	const Registers &registers() const { return registers_; }

	// IRQ, FIRQ and HALT are levels.
	void set_irq_line(bool level) { set_input(IrqLine, level); }
	void set_firq_line(bool level) { set_input(FirqLine, level); }
	void set_halt_line(bool level) { set_input(HaltLine, level); }
	// NMI is edge-triggered: a change from low to high raises one NMI, however long the line stays high.
	void set_nmi_line(bool level) {
		if(level && !previous_nmi_level_) inputs_ |= NmiPending;
		previous_nmi_level_ = level;
	}
	// The RESET pin as a level: while it is held the processor stays in its reset sequence.
	void set_reset_line(bool level) { set_input(ResetLine, level); }
	// A reset, taken at the next instruction boundary or at once from a CWAI or SYNC wait.
	void reset() { inputs_ |= ResetRequest; }
	bool is_reset_pending() const { return inputs_ & ResetRequest; }

protected:
	// Where `run_for` stands between calls.
	enum class ResumePoint : uint8_t { InstructionBoundary, ResetWait, CwaiWait, SyncWait };

	// Input flags.
	static constexpr uint8_t ResetLine = 0x01;
	static constexpr uint8_t ResetRequest = 0x02;
	static constexpr uint8_t NmiPending = 0x04;
	static constexpr uint8_t IrqLine = 0x08;
	static constexpr uint8_t FirqLine = 0x10;
	static constexpr uint8_t HaltLine = 0x20;

	void set_input(uint8_t flag, bool level) { inputs_ = uint8_t(level ? (inputs_ | flag) : (inputs_ & ~flag)); }

	Registers registers_;
	int64_t cycle_balance_ = 0; // Cycles still to run; negative after an overdrawn call.
	ResumePoint resume_point_ = ResumePoint::InstructionBoundary;
	uint8_t inputs_ = ResetRequest; // A new processor begins with the reset sequence.
	bool previous_nmi_level_ = false;
};

template <typename T> class Processor : public ProcessorBase {
public:
	explicit Processor(T &bus_handler) : bus_handler_(bus_handler) {}

	// Runs for `cycles` more, carrying any debt from the last call.
	void run_for(Cycles cycles);

private:
	T &bus_handler_;

	// Bus cycles; each returns its cost in cycles, 1 plus what the machine added.
	// The bus cycles and their small compounds are forced inline, so that each access point reaches the
	// machine's handler directly.
	template <BusOperation operation> VYBRM_HOT_INLINE int64_t bus(uint16_t address, uint8_t &value) {
		return 1 + bus_handler_.template perform_bus_operation<operation>(address, value).as_integral();
	}
	VYBRM_HOT_INLINE int64_t read(uint16_t address, uint8_t &value) { return bus<BusOperation::Read>(address, value); }
	VYBRM_HOT_INLINE int64_t read_word(uint16_t address, uint16_t &value);
	VYBRM_HOT_INLINE int64_t read_pc(uint8_t &value);
	VYBRM_HOT_INLINE int64_t read_pc_word(uint16_t &value);
	VYBRM_HOT_INLINE int64_t write(uint16_t address, uint8_t value) { return bus<BusOperation::Write>(address, value); }
	VYBRM_HOT_INLINE int64_t dummy_read(uint16_t address);
	VYBRM_HOT_INLINE int64_t internal(BusOperation kind);
	VYBRM_HOT_INLINE int64_t idle(int count);
	VYBRM_HOT_INLINE int64_t push(uint16_t &stack, uint8_t value);
	VYBRM_HOT_INLINE int64_t push_word(uint16_t &stack, uint16_t value);
	VYBRM_HOT_INLINE int64_t pull(uint16_t &stack, uint8_t &value);
	VYBRM_HOT_INLINE int64_t pull_word(uint16_t &stack, uint16_t &value);

	// Instruction execution.
	int64_t execute_instruction();
	int64_t access(Instruction instruction, uint16_t address);
	VYBRM_HOT_INLINE int64_t indexed_address(uint16_t &address);
	int64_t subroutine(uint16_t address);
	int64_t special(Operation operation);
	int64_t push_registers(uint16_t &stack, uint16_t &other_stack, uint8_t mask);
	int64_t pull_registers(uint16_t &stack, uint16_t &other_stack, uint8_t mask);
	int64_t return_from_interrupt();

	// Interrupts and reset.
	enum class Masks { None, I, IF };
	int64_t push_entire_state();
	int64_t stacking_sequence(uint16_t vector, Masks masks, bool sets_e);
	int64_t vector_tail(uint16_t vector, Masks masks);
	int64_t nmi();
	int64_t irq();
	int64_t firq();
	void begin_reset();
	int64_t reset_wait_step();
	int64_t cwai_wait_step();
	int64_t sync_wait_step();
};

} // namespace CPU::MC6809

#include "Implementation/Execution.hpp"
