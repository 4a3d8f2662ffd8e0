// The execution engine as a machine sees it: the time budget and overrun, wait states, the E-clock
// stretch of VPA accesses, the STOP wait, TAS's indivisible cycle failing in its write phase, and
// an impossible engine state.

#include "TestBus.hpp"

#include "utility/Log.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace M68000Test;
using CPU::MC68000::Processor;

constexpr uint32_t Code = 0x1000;
constexpr uint32_t SupervisorStack = 0x7000;

// Reset vectors pointing at code assembled by hand at 0x1000; every other vector at 0x3000 + 4 ×
// vector, each a NOP.
struct Machine {
	TestBus bus;
	Processor<TestBus> processor{bus};

	explicit Machine(const std::vector<uint16_t> &code) {
		bus.processor = &processor;
		bus.set_long(0, SupervisorStack);
		bus.set_long(4, Code);
		for(uint32_t vector = 2; vector < 256; ++vector) {
			bus.set_long(vector * 4, 0x3000 + vector * 4);
			bus.set_word(0x3000 + vector * 4, 0x4e71);
		}
		uint32_t address = Code;
		for(const uint16_t word : code) {
			bus.set_word(address, word);
			address += 2;
		}
		processor.run_for(HalfCycles(1)); // The reset sequence.
		bus.trace.clear();
	}

	int64_t consumed(HalfCycles duration) {
		const int64_t before = bus.time;
		processor.run_for(duration);
		return bus.time - before;
	}
};

TEST(M68000Engine, BudgetIsSpentWholeInstructionsAtATime) {
	Machine machine({0x4e71, 0x4e71, 0x82fc, 0x0001, 0x4e71, 0x4e71}); // NOP, NOP, DIVU #1,D1, NOP, NOP
	EXPECT_EQ(machine.processor.time_remaining.as_integral(), 1 - 80) << "the reset sequence takes 40 clocks";

	// Nothing runs while an overrun is being repaid, however small the new time.
	EXPECT_EQ(machine.consumed(HalfCycles(0)), 0);
	EXPECT_EQ(machine.consumed(HalfCycles(78)), 0);

	// A budget of zero or more starts an instruction, which always completes.
	EXPECT_EQ(machine.consumed(HalfCycles(1)), 8);
	EXPECT_EQ(machine.processor.time_remaining.as_integral(), -8);
	EXPECT_EQ(machine.consumed(HalfCycles(9)), 8);
	EXPECT_EQ(machine.processor.program_counter, Code + 8);

	// DIVU, once begun, runs to its end: far past a budget of one half-cycle.
	const int64_t division = machine.consumed(HalfCycles(8));
	EXPECT_GT(division, 100);
	EXPECT_EQ(machine.processor.time_remaining.as_integral(), 1 - division);
}

// Wait states returned by the handler lengthen the access and are charged to the budget.
TEST(M68000Engine, WaitStatesAreCharged) {
	Machine machine({0x3039, 0x0000, 0x2000, 0x4e71}); // MOVE.W ($2000).L,D0
	machine.bus.waits = [](const Microcycle &cycle) -> int64_t {
		return (cycle.operation & Microcycle::SameAddress) && *cycle.address == 0x2000 ? 6 : 0;
	};
	machine.processor.time_remaining = HalfCycles(0);
	machine.processor.run_for(HalfCycles(0));
	EXPECT_EQ(machine.processor.time_remaining.as_integral(), -(32 + 6));
}

// A device that asserts VPA makes its access a synchronous one: the data microcycle waits for the
// E clock, a tenth of the processor clock, lasting 20 + (clock mod 20) half-cycles.
TEST(M68000Engine, ValidPeripheralAccessesFollowTheEClock) {
	// Ten times: k NOPs then MOVE.W ($E00000).L,D0, for k = 0..9.
	std::vector<uint16_t> code;
	for(int nops = 0; nops < 10; ++nops) {
		code.insert(code.end(), size_t(nops), 0x4e71);
		code.insert(code.end(), {0x3039, 0x00e0, 0x0000});
	}
	Machine machine(code);
	machine.bus.decode = [&](const Microcycle &cycle) {
		if((*cycle.address & 0xff'0000) == 0xe0'0000) machine.processor.set_valid_peripheral_address(true);
	};

	machine.processor.run_for(HalfCycles(4000));
	std::set<int64_t> lengths;
	for(const auto &record : machine.bus.trace) {
		if(record.address != 0xe0'0000 || !(record.operation & Microcycle::SameAddress)) continue;
		EXPECT_EQ(record.length, 20 + record.start % 20);
		lengths.insert(record.length);
	}
	EXPECT_GE(lengths.size(), 5u) << "the accesses should fall at several points of the E cycle";
	for(const int64_t length : lengths) {
		EXPECT_GE(length, 20);
		EXPECT_LE(length, 39);
	}
}

// An interrupt acknowledged with a vector number takes the chip's 44 clocks from the end of the
// instruction it follows to the start of the handler's first instruction.
TEST(M68000Engine, InterruptTakesFortyFourClocks) {
	Machine machine({0x4e71, 0x4e71, 0x4e71});
	machine.bus.interrupt_vector = 64;
	machine.processor.set_interrupt_priority(3);
	machine.processor.status.interrupt_level = 0;
	EXPECT_EQ(machine.consumed(HalfCycles(80)), 8) << "a NOP, whose prefetch samples the level";
	EXPECT_EQ(machine.consumed(HalfCycles(7)), 88);
	EXPECT_EQ(machine.processor.program_counter, 0x3000u + 64 * 4 + 4);
	EXPECT_EQ(machine.processor.status.interrupt_level, 3);
}

// STOP spends the whole budget waiting and returns inside the wait; an interrupt above the new
// mask ends it, stacking the address after the STOP.
TEST(M68000Engine, StopWaitsForAnInterrupt) {
	Machine machine({0x4e72, 0x2300, 0x4e71}); // STOP #$2300
	const int64_t waited = machine.consumed(HalfCycles(2000));
	EXPECT_GE(waited, 2000 - 79);
	EXPECT_LT(waited, 2000 - 79 + 4);
	EXPECT_EQ(machine.processor.state, Processor<TestBus>::Stopped);
	EXPECT_EQ(machine.processor.status_word(), 0x2300);

	machine.processor.set_interrupt_priority(3);
	machine.consumed(HalfCycles(400));
	EXPECT_EQ(machine.processor.state, Processor<TestBus>::Stopped) << "level 3 is masked";

	machine.bus.decode = [&](const Microcycle &cycle) {
		if(cycle.operation & Microcycle::InterruptAcknowledge) machine.processor.set_valid_peripheral_address(true);
	};
	machine.processor.set_interrupt_priority(4);
	machine.consumed(HalfCycles(400));
	EXPECT_NE(machine.processor.state, Processor<TestBus>::Stopped);
	EXPECT_EQ(machine.bus.long_at(SupervisorStack - 4), Code + 4);
	EXPECT_EQ(machine.bus.word_at(SupervisorStack - 6), 0x2300);
	EXPECT_EQ(machine.processor.status.interrupt_level, 4);
}

// TAS holds the address from its read to its write; a bus error signalled in between ends the
// instruction with a bus error before anything is written.
TEST(M68000Engine, TestAndSetBusErrorInItsWritePhase) {
	Machine machine({0x4ad0, 0x4e71}); // TAS (A0)
	machine.processor.registers[8] = 0x2000;
	machine.bus.memory[0x2000] = 0x01;
	machine.bus.observe = [&](const Microcycle &cycle) {
		if(cycle.operation == Microcycle::TestAndSetHold) machine.processor.set_bus_error(true);
	};
	machine.processor.run_for(HalfCycles(200));

	EXPECT_EQ(machine.bus.memory[0x2000], 0x01);
	const uint32_t frame = SupervisorStack - 14;
	EXPECT_EQ(machine.bus.word_at(frame) & 0x1f, 0x05) << "a write, in supervisor data space";
	EXPECT_EQ(machine.bus.long_at(frame + 2), 0x2000u);
	EXPECT_EQ(machine.bus.word_at(frame + 6), 0x4ad0);

	std::vector<Microcycle::OperationT> kinds;
	for(const auto &record : machine.bus.trace) {
		if(record.operation & Microcycle::ReadModifyWrite) kinds.push_back(record.operation);
	}
	const std::vector<Microcycle::OperationT> expected = {Microcycle::TestAndSetAddress, Microcycle::TestAndSetRead,
	                                                      Microcycle::TestAndSetHold,
	                                                      Microcycle::TestAndSetWriteAddress};
	EXPECT_EQ(kinds, expected);
}

// A machine that sets the engine's state to nonsense gets a log line and a reset, not a crash.
TEST(M68000Engine, ImpossibleStateRestartsAtReset) {
	Machine machine({0x4e71, 0x4e71});
	std::string logged;
	Log::set_sink([&](Log::Priority, std::string_view text) { logged = text; });
	machine.processor.state = 999;
	machine.processor.run_for(HalfCycles(200));
	Log::set_sink({});

	EXPECT_EQ(logged, "Unhandled state: 999; opcode is 0000");
	EXPECT_EQ(machine.processor.registers[15], SupervisorStack);
	EXPECT_EQ(machine.processor.status.interrupt_level, 7);
	EXPECT_EQ(machine.processor.state, Processor<TestBus>::BeginInstruction);
}

} // namespace
