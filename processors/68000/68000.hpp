#pragma once

// The Motorola 68000, as a clocked machine that talks to its board one bus microcycle at a time.
//
// A machine owns a `Processor<Machine>` and derives from the empty `BusHandler`; it supplies
//
//     template <Microcycle::OperationT kind>
//     HalfCycles perform_bus_cycle(const Microcycle &cycle, int is_supervisor);
//
// which the processor calls, bound at compile time, for every microcycle: each bus cycle is an
// address microcycle followed by a data microcycle, and internal (idle) time is handed over too, so
// the machine can keep every clock of its own in step. `kind` is fixed for each kind of microcycle
// so that each instance is specialised; the data accesses share the `AnyOperation` instance, which
// reads `cycle.operation`. The record's `operation` is filled in for every kind, so a handler may
// also ignore `kind`.
//
// Handler contract:
//  - The result is the wait (extra half-cycles) the access took; 0 for none.
//  - A read places the word (or, for a byte access, the byte in the low 8 bits) in `*cycle.value`;
//    a byte is taken from the high half of the bus for an even address and the low half for an odd
//    one. A write finds its word or byte there. `*cycle.address` is the full 32-bit address (the
//    board uses bits 0..23) and must not be changed.
//  - `set_valid_peripheral_address` (VPA) and `set_bus_error` (BERR) are inputs the machine drives
//    from the address it decodes; the processor reads them after every address microcycle and
//    never changes them. VPA makes the access a synchronous E-clock cycle (the data microcycle
//    lasts 20 + (clock mod 20) half-cycles), or, during an interrupt acknowledge, asks for the
//    autovector. BERR abandons the access and takes the bus-error exception (during an interrupt
//    acknowledge: the spurious-interrupt vector).
//  - `set_interrupt_priority` may be called at any time; the level is sampled at the end of every
//    instruction prefetch and while stopped.
//  - Optionally, `HalfCycles stopped_quiet_time()`: while the processor is stopped, how many
//    half-cycles may pass with the interrupt level certain to stay as it is and with one idle
//    microcycle of any length doing to the board what idle microcycles of the same total do. The
//    processor then idles through that time in one microcycle rather than four half-cycles at a time.
//
// Time: `run_for` adds to a budget of half-cycles and runs whole instructions until the budget is
// spent; an instruction or exception sequence, once begun, always completes, and any overrun is
// repaid by the next call. The only other place the processor yields is the STOP wait (and the
// halted state that a double bus fault leaves it in).

#include "instruction_sets/68000/Decoder.hpp"
#include "instruction_sets/68000/Instruction.hpp"
#include "instruction_sets/68000/Status.hpp"
#include "utility/ClockReceiver.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace CPU::MC68000 {

// The record handed to the machine for each microcycle.
struct Microcycle {
	using OperationT = uint32_t;

	// Flags, as the data accesses and the saved status of a bus or address error use them.
	static constexpr OperationT SelectByte = 0x001;           // One data strobe: a byte transfer.
	static constexpr OperationT SelectWord = 0x002;           // Both data strobes: a word transfer.
	static constexpr OperationT Read = 0x004;                 // Absent: a write.
	static constexpr OperationT NewAddress = 0x020;           // First microcycle: the address is driven.
	static constexpr OperationT SameAddress = 0x040;          // Second microcycle: the data strobes act.
	static constexpr OperationT ResetOutput = 0x080;          // The RESET instruction's output pulse.
	static constexpr OperationT IsData = 0x100;               // Function code 1 or 5.
	static constexpr OperationT IsProgram = 0x200;            // Function code 2 or 6.
	static constexpr OperationT InterruptAcknowledge = 0x400; // Function code 7.
	static constexpr OperationT ReadModifyWrite = 0x800;      // TAS's indivisible cycle; the address stays held.

	// The kinds of microcycle, each a separate instance of the machine's handler.
	static constexpr OperationT Idle = 0; // No bus activity.
	static constexpr OperationT ProgramAddress = NewAddress | Read | IsProgram;
	static constexpr OperationT ProgramRead = SameAddress | Read | SelectWord | IsProgram; // 0x246
	static constexpr OperationT AcknowledgeAddress = InterruptAcknowledge | NewAddress | Read;
	static constexpr OperationT AcknowledgeRead = InterruptAcknowledge | SameAddress | Read | SelectByte; // 0x445
	static constexpr OperationT TestAndSetAddress = ReadModifyWrite | NewAddress | Read | IsData;
	static constexpr OperationT TestAndSetRead = ReadModifyWrite | SameAddress | Read | SelectByte | IsData;
	static constexpr OperationT TestAndSetHold = ReadModifyWrite | SameAddress | Read | IsData;
	static constexpr OperationT TestAndSetWriteAddress = ReadModifyWrite | SameAddress | IsData;
	static constexpr OperationT TestAndSetWrite = ReadModifyWrite | SameAddress | SelectByte | IsData;
	// Data accesses: address microcycles 0x124 (read) and 0x120 (write); data microcycles 0x146 / 0x145
	// (read word / byte) and 0x142 / 0x141 (write word / byte). Operand reads relative to the program
	// counter are program-space reads: 0x224, then 0x246 or 0x245.
	static constexpr OperationT AnyOperation = 0xffff'ffff;

	OperationT operation = Idle;
	HalfCycles length = HalfCycles(4);
	const uint32_t *address = nullptr;
	uint16_t *value = nullptr;
};

// Empty base of every machine that owns a 68000; see the contract above.
class BusHandler {};

// The part of the processor that does not depend on the machine. Fields are public: machines and
// tests read and set them as the record of the processor's state.
struct ProcessorBase {
	// Engine states. The processor rests only at BeginInstruction, Stopped or Halted between calls;
	// the others are continuations that the operation performer chooses within an instruction.
	enum : int {
		Reset = 0,
		BeginInstruction,
		Stopped,
		Halted,

		BranchTaken,
		BranchNotTakenByte,
		BranchNotTakenWord,
		DBccConditionTrue,
		DBccBranch,
		DBccCounterExpired,
		SccTrue,
		SccFalse,
		CHKNoTrap,
		CHKTrapAbove,
		CHKTrapNegative,
	};
	int state = Reset;

	// The instruction being executed.
	InstructionSet::MC68000::Instruction instruction;
	uint16_t opcode = 0;
	uint32_t instruction_address = 0;

	// Programmer's model. `program_counter` is the address of the next prefetch, 4 bytes beyond
	// the opcode being decoded; registers are D0..D7 then A0..A7, A7 being the active stack pointer,
	// and `stack_pointers` holds the inactive one ([0] user, [1] supervisor).
	uint32_t program_counter = 0;
	std::array<uint32_t, 16> registers{};
	std::array<uint32_t, 2> stack_pointers{};
	int active_stack_pointer = 1;
	InstructionSet::MC68000::Status status;

	// Left by the operation performer: an exception to raise (-1 for none), and extra internal time
	// in units of two clock cycles.
	int exception_vector = -1;
	int dynamic_duration = 0;

	// Time, in half-cycles: the budget still to spend, and all time ever given.
	HalfCycles time_remaining;
	HalfCycles time_total;

	// The first word is the one to decode next, the second the word after it.
	std::array<uint16_t, 2> prefetch_queue{};

	// Source and destination operands, and their effective addresses.
	std::array<uint32_t, 2> operand_values{};
	std::array<uint32_t, 2> effective_addresses{};

	// Inputs: VPA and BERR, set by the bus handler; the interrupt level presented to the pins.
	bool vpa = false;
	bool bus_error = false;
	int bus_interrupt_level = 0;
	int sampled_interrupt_level = 0;
	bool trace_pending = false;

	// Saves A7 into the slot of the stack pointer that was active and loads it from the one that S
	// selects.
	void select_stack_pointer() {
		stack_pointers[active_stack_pointer] = registers[15];
		active_stack_pointer = status.is_supervisor;
		registers[15] = stack_pointers[active_stack_pointer];
	}

	uint16_t status_word() const { return status.status_word(); }
	// Sets the status word and switches stack pointers to match S.
	void set_status_word(uint16_t word) {
		status.set_status_word(word);
		select_stack_pointer();
	}

	// True while a double bus fault holds the processor; only a reset frees it.
	bool is_halted() const { return state == Halted; }

protected:
	// A level-7 request is taken on its rising edge, whatever the mask.
	bool nmi_edge_ = false;

	// What a bus or address error frame records of the failing access.
	Microcycle::OperationT fault_operation_ = 0;
	uint32_t fault_address_ = 0;
	bool fault_was_supervisor_ = false;
	bool fault_in_instruction_ = true;
	// The instruction register normally takes the next opcode at an instruction's final prefetch,
	// which a frame then reports; a few sequences keep the current opcode there until they end.
	bool fault_reports_opcode_ = false;
	// The program counter such a frame stacks; it follows what the chip's own register holds at
	// each point of an instruction, which is not always the prefetch address.
	uint32_t fault_program_counter_ = 0;
	// Set while a group 0 exception or the reset is under way: another fault then halts.
	bool double_fault_halts_ = false;
	bool fault_pending_ = false;
	bool fault_is_address_error_ = false;
};

template <class BusHandlerT> class Processor : public ProcessorBase {
public:
	explicit Processor(BusHandlerT &bus_handler) : bus_handler_(bus_handler) {}

	// Runs for the given number of half-cycles (see the contract above).
	void run_for(HalfCycles duration);

	// The next run_for begins the reset sequence; the carried budget is dropped. Registers, the
	// status word and the inputs are kept, as on the chip, whose reset reloads only SSP, PC and SR.
	void reset() {
		state = Reset;
		time_remaining = HalfCycles(0);
	}

	void set_interrupt_priority(int level) { bus_interrupt_level = level & 7; }
	void set_valid_peripheral_address(bool asserted) { vpa = asserted; }
	void set_bus_error(bool asserted) { bus_error = asserted; }

private:
	using Instruction = InstructionSet::MC68000::Instruction;
	using Operation = InstructionSet::MC68000::Operation;
	using DataSize = InstructionSet::MC68000::DataSize;
	using Mode = InstructionSet::MC68000::AddressingMode;

	BusHandlerT &bus_handler_;

	// Thrown by an access that takes a bus or address error; caught in run_for, which then runs
	// the group 0 exception.
	struct AccessFault {};

	// Microcycles and bus cycles (Bus.hpp).
	template <Microcycle::OperationT kind> void microcycle(Microcycle &cycle);
	void idle(int microcycles);
	HalfCycles data_phase_length() const;
	void sample_interrupt_level();
	void prefetch();
	void prefetch(int count);
	uint16_t access(Microcycle::OperationT data_operation, uint32_t address, uint16_t value);
	template <DataSize size> uint32_t read(uint32_t address, Microcycle::OperationT space = Microcycle::IsData);
	template <DataSize size> void write(uint32_t address, uint32_t value);
	void write_long_low_first(uint32_t address, uint32_t value);
	[[noreturn]] void fault(Microcycle::OperationT operation, uint32_t address, bool is_address_error);

	// Operands (Operands.hpp).
	uint32_t index_displacement(uint32_t base) const;
	uint32_t extension_word();
	uint32_t extension_long();
	template <DataSize size> static constexpr int increment(int reg);
	void calculate_effective_address(int index);
	template <DataSize size> void fetch_operand(int index);
	template <DataSize size> void store_operand(int index);

	// Exception processing (Exceptions.hpp).
	void enter_supervisor_state();
	void load_vector_and_restart(int vector);
	uint32_t begin_frame(uint32_t stacked_program_counter);
	void reset_sequence();
	void group12_exception(int vector, uint32_t stacked_program_counter, int idle_microcycles);
	void group0_exception();
	bool interrupt_is_due() const;
	void interrupt_exception();
	void stop_wait();
	void halt();

	// Instruction start and dispatch (Execution.hpp); the families' bus sequences (Instructions.hpp).
	void execute_instruction();
	template <Operation operation> void execute();
	template <Operation operation> void apply(uint32_t &source, uint32_t &destination);
	void push_long(uint32_t value);
	template <Operation operation> void move();
	template <Operation operation> void arithmetic();
	template <Operation operation> void extended_arithmetic();
	template <Operation operation> void single_operand();
	template <Operation operation> void shift_register();
	template <Operation operation> void bit_operation();
	void test_and_set();
	template <Operation operation> void move_multiple();
	template <Operation operation> void move_peripheral();
	template <Operation operation> void jump();
};

} // namespace CPU::MC68000

#include "processors/68000/Implementation/Bus.hpp"
#include "processors/68000/Implementation/Exceptions.hpp"
#include "processors/68000/Implementation/Execution.hpp"
#include "processors/68000/Implementation/Instructions.hpp"
#include "processors/68000/Implementation/Operands.hpp"
