// Saved state: captured at any half-cycle, restored into a fresh processor, execution goes on
// exactly as if it had never stopped; and a state a hostile file could hold never sends the
// processor anywhere but a fresh instruction fetch.

#include "TestBus.hpp"

#include "processors/z80/State.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace Z80Test;
using CPU::Z80::Register;
using CPU::Z80::State;
using Phase = State::ExecutionState::Phase;

// A program touching the fixed programs and every page: CALL, conditional calls taken and
// not, LDIR, DD CB and FD CB, ED, EX (SP),IX and an interrupt in mode 2 partway.
const std::vector<uint8_t> program = {
    0x31, 0x00, 0x80,       // LD SP,8000
    0xed, 0x5e,             // IM 2
    0x3e, 0x12, 0xed, 0x47, // LD A,12h; LD I,A
    0xfb,                   // EI
    0x21, 0x00, 0x00,       // LD HL,0000
    0x11, 0x00, 0x90,       // LD DE,9000
    0x01, 0x05, 0x00,       // LD BC,5
    0xed, 0xb0,             // LDIR
    0xdd, 0x21, 0x00, 0x90, // LD IX,9000
    0xdd, 0xcb, 0x02, 0x06, // RLC (IX+2)
    0xfd, 0x21, 0x00, 0x90, // LD IY,9000
    0xfd, 0xcb, 0x03, 0x7e, // BIT 7,(IY+3)
    0xcd, 0x40, 0x00,       // CALL 0040
    0xc4, 0x40, 0x00,       // CALL NZ,0040
    0xcc, 0x40, 0x00,       // CALL Z,0040
    0xdd, 0xe3,             // EX (SP),IX
    0x76,                   // HALT
};

struct Machine {
	TestBus bus;
	Z80 z80{bus};

	Machine() {
		bus.load(0, program);
		bus.load(0x40, {0x3c, 0xc9});       // INC A; RET
		bus.load(0x1234, {0x50, 0x00});     // Mode 2 vector: 0050
		bus.load(0x50, {0xfb, 0xed, 0x4d}); // EI; RETI
		bus.interrupt_byte = 0x34;
		bus.observer = [this](const MachineCycle &cycle) {
			// The interrupt line rises at a fixed time and falls when acknowledged.
			if(bus.time == 2 * 150) z80.set_irq_input(true);
			if(cycle.operation == MachineCycle::InterruptAcknowledge) z80.set_irq_input(false);
			return HalfCycles(0);
		};
	}
	std::vector<uint16_t> registers() const {
		std::vector<uint16_t> result;
		for(int r = 0; r <= int(Register::MemPtr); ++r)
			result.push_back(z80.get_register_value(Register(r)));
		result.push_back(z80.get_halt_output());
		return result;
	}
};

TEST(Z80State, RestoringAtAnyHalfCycleContinuesExactly) {
	constexpr int64_t total = 2 * 400;
	Machine reference;
	reference.z80.run_for(HalfCycles(total));

	for(int64_t split = 0; split < total; split += 3) {
		Machine first;
		first.z80.run_for(HalfCycles(split));
		const State state(first.z80);

		Machine second;
		second.bus.memory = first.bus.memory;
		second.bus.time = first.bus.time;
		state.restore_into(second.z80);
		second.z80.run_for(HalfCycles(total - split));

		ASSERT_EQ(second.registers(), reference.registers()) << "split at " << split;
		ASSERT_EQ(second.bus.memory, reference.bus.memory) << "split at " << split;
		ASSERT_EQ(second.bus.time, reference.bus.time) << "split at " << split;
	}
	// The program reached its HALT through the interrupt and every page.
	EXPECT_TRUE(reference.z80.get_halt_output());
	EXPECT_EQ(reference.bus.memory[0x9002], 0x01); // RLC of the byte 80 that LDIR copied.
	EXPECT_TRUE(std::any_of(reference.bus.trace.begin(), reference.bus.trace.end(),
	                        [](const CycleRecord &r) { return r.operation == MachineCycle::InterruptAcknowledge; }));
}

TEST(Z80State, ImpossiblePositionsResumeAtAFreshFetch) {
	struct Case {
		const char *name;
		Phase phase;
		int steps;
		uint16_t page;
	} cases[] = {
	    {"phase out of range", Phase(99), 0, 0},
	    {"negative phase", Phase(-1), 0, 0},
	    {"negative step", Phase::Operation, -1, 0},
	    {"step past the operation's end", Phase::Operation, 40, 0xdd},
	    {"step past a fixed program's end", Phase::NMI, 1000, 0},
	    {"step past the fetch's end", Phase::FetchDecode, 6, 0xed},
	};
	for(const auto &c : cases) {
		TestBus bus;
		bus.load(0x0200, {0x3e, 0x42}); // LD A,42h
		Z80 z80(bus);
		State state;
		state.registers.program_counter = 0x0200;
		state.execution_state.phase = c.phase;
		state.execution_state.steps_into_phase = c.steps;
		state.execution_state.instruction_page = c.page;
		state.execution_state.operation = 0x21;
		state.restore_into(z80);
		EXPECT_TRUE(z80.at_instruction_boundary()) << c.name;
		z80.run_instructions(1);
		EXPECT_EQ(z80.get_register_value(Register::A), 0x42) << c.name;
	}
}

TEST(Z80State, StrayModeAndRequestBitsAreContained) {
	TestBus bus;
	bus.load(0x0200, {0x00, 0x00});
	Z80 z80(bus);
	State state;
	state.registers.program_counter = 0x0200;
	state.registers.interrupt_mode = 7;
	state.execution_state.requests = state.execution_state.last_requests = 0xf0;
	state.restore_into(z80);
	EXPECT_LE(z80.get_register_value(Register::IM), 2);
	z80.run_instructions(2);
	EXPECT_EQ(z80.get_register_value(Register::ProgramCounter), 0x0202);
}

TEST(Z80State, DefaultStateResumesAtABaseFetchWithoutReset) {
	TestBus bus;
	bus.load(0x0000, {0x3e, 0x42});
	Z80 z80(bus);
	State().restore_into(z80);
	EXPECT_FALSE(z80.is_reset_pending());
	z80.run_instructions(1);
	EXPECT_EQ(z80.get_register_value(Register::A), 0x42);
	EXPECT_EQ(bus.trace.front().operation, MachineCycle::OpcodeFetchStart);
}

TEST(Z80State, HaltedStateKeepsRefetchingUntilAnInterrupt) {
	TestBus bus;
	bus.load(0x0300, {0x3c}); // INC A, never run while halted.
	Z80 z80(bus);
	State state;
	state.registers.program_counter = 0x0300;
	state.registers.stack_pointer = 0x8000;
	state.registers.iff1 = state.registers.iff2 = true;
	state.registers.interrupt_mode = 1;
	state.execution_state.is_halted = true;
	state.restore_into(z80);
	z80.run_instructions(4);
	EXPECT_EQ(z80.get_register_value(Register::ProgramCounter), 0x0300);
	EXPECT_EQ(z80.get_register_value(Register::A), 0);
	z80.set_irq_input(true);
	z80.run_instructions(1);
	EXPECT_EQ(z80.get_register_value(Register::ProgramCounter), 0x0038);
	EXPECT_EQ(bus.memory[0x7ffe], 0x00);
	EXPECT_EQ(bus.memory[0x7fff], 0x03);
}

// Snapshot loaders fill the state by name.
TEST(Z80State, FieldsAreReachedByName) {
	State state;
	EXPECT_EQ(state.all_keys(), (std::vector<std::string>{"registers", "inputs", "execution_state"}));
	const std::vector<std::string> registers = {"a",
	                                            "flags",
	                                            "bc",
	                                            "de",
	                                            "hl",
	                                            "af_dash",
	                                            "bc_dash",
	                                            "de_dash",
	                                            "hl_dash",
	                                            "ix",
	                                            "iy",
	                                            "ir",
	                                            "program_counter",
	                                            "stack_pointer",
	                                            "interrupt_mode",
	                                            "iff1",
	                                            "iff2",
	                                            "memptr"};
	EXPECT_EQ(state.registers.all_keys(), registers);
	EXPECT_EQ(state.inputs.all_keys(), (std::vector<std::string>{"irq", "nmi", "bus_request", "wait"}));
	EXPECT_EQ(state.execution_state.values_for("phase"),
	          (std::vector<std::string>{"UntakenConditionalCall", "Reset", "IRQMode0", "IRQMode1", "IRQMode2", "NMI",
	                                    "FetchDecode", "Operation"}));
	EXPECT_EQ(state.get("registers"), static_cast<const void *>(&state.registers));

	EXPECT_TRUE(Reflection::set(state.registers, "program_counter", 0x0200));
	EXPECT_TRUE(Reflection::set(state.registers, "a", 0x10));
	EXPECT_TRUE(Reflection::set(state.registers, "iff1", true));
	EXPECT_TRUE(Reflection::set(state.execution_state, "phase", 7));
	EXPECT_TRUE(Reflection::set(state.execution_state, "steps_into_phase", 1 << 30));

	TestBus bus;
	bus.load(0x0200, {0x3c}); // INC A
	Z80 z80(bus);
	state.restore_into(z80);
	z80.run_instructions(1);
	EXPECT_EQ(z80.get_register_value(Register::A), 0x11);
	EXPECT_EQ(z80.get_register_value(Register::IFF1), 1);
}

} // namespace
