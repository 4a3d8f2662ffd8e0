// What neither the exercisers nor the vectors reach: construction and power-on, the half-cycle
// budget, interrupts and their timing, NMI, HALT, the wait line and register access.

#include "TestBus.hpp"

#include "processors/z80/State.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

using namespace Z80Test;
using CPU::Z80::MicroOp;
using CPU::Z80::Register;

TEST(Z80Construction, EveryPageIsBuiltAndHoldsOnlyWhatItsProcessorNeeds) {
	const auto check = [](const auto &pages, bool keeps_wait_parts) {
		for(size_t index = 0; index < pages.size(); ++index) {
			const auto &page = pages[index];
			const bool is_cb_family = index >= 4; // CB, FD CB, DD CB
			int wait_parts = 0;
			for(const auto *entry : page.entry_points)
				ASSERT_NE(entry, nullptr);
			for(const auto &op : page.micro_ops) {
				EXPECT_NE(op.kind, MicroOp::IndexBracketOpen);
				if(op.is_bus_cycle()) {
					EXPECT_NE(op.cycle.length.as_integral(), 0);
				}
				if(op.cycle.is_wait) ++wait_parts;
				// DD CB and FD CB find their address already in memptr.
				if(is_cb_family && page.is_indexed) {
					EXPECT_NE(op.kind, MicroOp::IndexAddress);
				}
			}
			EXPECT_EQ(wait_parts > 0, keeps_wait_parts) << "page " << index;
			EXPECT_EQ(page.is_indexed, index == 2 || index == 3 || index == 5 || index == 6);
		}
	};
	TestBus bus;
	Z80 plain(bus);
	WaitingZ80 waiting(bus);
	check(plain.decode_pages(), false);
	check(waiting.decode_pages(), true);
}

TEST(Z80Construction, PowerOnRunsTheResetSequenceFirst) {
	TestBus bus;
	Z80 z80(bus);
	EXPECT_EQ(z80.get_register_value(Register::Flags), 0xff);
	EXPECT_TRUE(z80.is_reset_pending());
	EXPECT_EQ(z80.requests_pending(), 0x08);
	EXPECT_EQ(z80.requests_sampled(), 0x08);

	z80.set_register_value(Register::HL, 0x1234);
	z80.run_for(HalfCycles(6 + 8));
	ASSERT_GE(bus.trace.size(), 4u);
	EXPECT_EQ(bus.trace[0].operation, MachineCycle::Internal);
	EXPECT_EQ(bus.trace[0].length, 6);
	EXPECT_EQ(bus.trace[1].operation, MachineCycle::OpcodeFetchStart);
	EXPECT_EQ(bus.trace[1].address, 0x0000);
	EXPECT_FALSE(z80.is_reset_pending());
	EXPECT_EQ(z80.get_register_value(Register::StackPointer), 0xffff);
	EXPECT_EQ(z80.get_register_value(Register::AF), 0xffff);
	EXPECT_EQ(z80.get_register_value(Register::HL), 0x1234); // Untouched by the reset.
	EXPECT_EQ(z80.get_register_value(Register::IR), 0x0001); // One fetch since I and R were cleared.

	// A machine's reset: the instruction in progress ends into the same sequence.
	z80.set_register_value(Register::IM, 2);
	z80.request_power_on_reset();
	z80.run_instructions(2);
	EXPECT_EQ(z80.get_register_value(Register::IM), 0);
	EXPECT_EQ(z80.get_register_value(Register::ProgramCounter), 1);
}

TEST(Z80Budget, CyclesRunOnlyWhenTheyFitAndDebtsCarryOver) {
	TestBus bus;
	Z80 z80(bus);

	z80.run_for(HalfCycles(5)); // The reset's internal cycle takes 6.
	EXPECT_TRUE(bus.trace.empty());
	EXPECT_EQ(z80.remaining(), 5);

	z80.run_for(HalfCycles(1)); // Exactly enough: performed, and what follows in zero time runs too.
	ASSERT_EQ(bus.trace.size(), 1u);
	EXPECT_EQ(z80.remaining(), 0);
	EXPECT_EQ(z80.get_register_value(Register::StackPointer), 0xffff);

	z80.run_for(HalfCycles(0));
	EXPECT_EQ(bus.trace.size(), 1u);

	// The bus stretches the next cycle, the fetch's start, by 4: the budget goes negative.
	bus.observer = [](const MachineCycle &cycle) {
		return HalfCycles(cycle.operation == MachineCycle::OpcodeFetchStart ? 4 : 0);
	};
	z80.run_for(HalfCycles(3));
	EXPECT_EQ(bus.trace.size(), 2u);
	EXPECT_EQ(z80.remaining(), -4);
	bus.observer = nullptr;
	z80.run_for(HalfCycles(4)); // Pays the debt; nothing more runs.
	EXPECT_EQ(bus.trace.size(), 2u);
	z80.run_for(HalfCycles(1)); // The fetch's 1-half-cycle data part.
	EXPECT_EQ(bus.trace.size(), 3u);
	EXPECT_EQ(bus.trace[2].operation, MachineCycle::OpcodeFetch);
}

// Maskable interrupts in each mode: the program selects the mode, enables interrupts and runs
// NOPs with the line held high from the start.
TEST(Z80Interrupts, EachModeRespondsWithItsTimingAfterTheInstructionFollowingEI) {
	struct Case {
		uint8_t im_opcode;
		uint8_t bus_byte;
		uint16_t vector;
		int half_cycles; // From the start of the acknowledge to the first fetch of the handler.
	} cases[] = {
	    {0x46, 0xff, 0x0038, 2 * 11}, // Mode 0 executing RST 38h: a 4 T-state acknowledge, then RST's push.
	    {0x56, 0x00, 0x0038, 2 * 13},
	    {0x5e, 0x35, 0x5678, 2 * 19}, // Mode 2: the vector is read from I:byte = 0x1235, byte used whole.
	};
	for(const auto &c : cases) {
		// LD SP,8000; IM n; EI; NOP; NOP.
		Rig rig({0x31, 0x00, 0x80, 0xed, c.im_opcode, 0xfb, 0x00, 0x00});
		rig.bus.memory[0x1235] = 0x78;
		rig.bus.memory[0x1236] = 0x56;
		// The handler starts LD A,42h: its operand, read after an instruction the device supplied,
		// steps PC on again.
		rig.bus.load(c.vector, {0x3e, 0x42});
		rig.bus.interrupt_byte = c.bus_byte;
		rig.z80.set_register_value(Register::I, 0x12);
		rig.z80.set_irq_input(true);
		rig.z80.run_for(HalfCycles(2 * 100));

		const size_t ack =
		    rig.find([](const CycleRecord &r) { return r.operation == MachineCycle::InterruptAcknowledgeStart; });
		ASSERT_LT(ack, rig.bus.trace.size()) << int(c.im_opcode);
		EXPECT_EQ(rig.bus.trace[ack].address, 0x0007); // After the NOP that follows EI, not after EI.
		const size_t handler = rig.fetch_at(c.vector, ack);
		ASSERT_LT(handler, rig.bus.trace.size());
		EXPECT_EQ(rig.bus.trace[handler].start_time - rig.bus.trace[ack].start_time, c.half_cycles) << int(c.im_opcode);
		EXPECT_LT(rig.fetch_at(uint16_t(c.vector + 2), handler), rig.bus.trace.size()) << int(c.im_opcode);
		EXPECT_EQ(rig.get(Register::A), 0x42) << int(c.im_opcode);
		EXPECT_EQ(rig.bus.memory[0x7ffe], 0x07);
		EXPECT_EQ(rig.bus.memory[0x7fff], 0x00);
		EXPECT_EQ(rig.get(Register::IFF1), 0);
		EXPECT_EQ(rig.get(Register::IFF2), 0);
	}
}

// When the line rises within the last cycle of an instruction decides which instruction the
// interrupt follows; DI cannot cancel an interrupt sampled during its own fetch.
// EI holds off an interrupt until the instruction after it has run, whether interrupts were enabled
// already or not, so a run of EIs holds it off until the run ends.
TEST(Z80Interrupts, NoneIsAcceptedStraightAfterEI) {
	const struct {
		const char *name;
		std::vector<uint8_t> program; // At 0x0100, ending in NOPs.
		bool enabled_before;
		uint16_t accepted_at; // The PC the acknowledge carries: the address after the last instruction run.
	} cases[] = {
	    {"EI; NOP, from disabled", {0xfb, 0x00, 0x00}, false, 0x0102},
	    {"EI; NOP, already enabled", {0xfb, 0x00, 0x00}, true, 0x0102},
	    {"EI x3; NOP, from disabled", {0xfb, 0xfb, 0xfb, 0x00, 0x00}, false, 0x0104},
	    {"EI x3; NOP, already enabled", {0xfb, 0xfb, 0xfb, 0x00, 0x00}, true, 0x0104},
	    {"NOP, already enabled", {0x00, 0x00}, true, 0x0101},
	};
	for(const auto &c : cases) {
		Rig rig(c.program, 0x0100);
		rig.z80.set_register_value(Register::StackPointer, 0x8000);
		rig.z80.set_register_value(Register::IM, 1);
		rig.z80.set_register_value(Register::IFF1, c.enabled_before);
		rig.z80.set_register_value(Register::IFF2, c.enabled_before);
		rig.z80.set_irq_input(true);
		rig.z80.run_for(HalfCycles(2 * 60));
		const size_t ack =
		    rig.find([](const CycleRecord &r) { return r.operation == MachineCycle::InterruptAcknowledgeStart; });
		ASSERT_LT(ack, rig.bus.trace.size()) << c.name;
		EXPECT_EQ(rig.bus.trace[ack].address, c.accepted_at) << c.name;
	}
}

// A block instruction that repeats shows, in F bits 5 and 3, bits 13 and 11 of its own address (PC stepped back);
// the repeating I/O forms also adjust H and P/V from B. An interrupt taken between repetitions finds those flags.
TEST(Z80Interrupts, BlockInstructionsInterruptedWhileRepeatingLeaveTheRepeatFlags) {
	const struct {
		const char *name;
		uint16_t at;
		uint8_t opcode; // After ED.
		uint16_t bc;
		uint8_t a, byte; // The byte at HL, or the byte the port supplies.
		uint8_t flags;   // F once the interrupt is taken, from F = 0 before.
	} cases[] = {
	    {"LDIR", 0x2800, 0xb0, 0x0003, 0x00, 0x00, 0x2c},
	    {"LDDR", 0x0800, 0xb8, 0x0003, 0x00, 0x00, 0x0c},
	    {"CPIR", 0x2000, 0xb1, 0x0003, 0x01, 0x00, 0x26},
	    {"CPDR", 0x2800, 0xb9, 0x0003, 0x01, 0x00, 0x2e},
	    // No carry: P/V flips with the parity of B & 7.
	    {"INIR", 0x2800, 0xb2, 0x0310, 0x00, 0x03, 0x28},
	    // Carry from a byte with bit 7 set: P/V flips with (B - 1) & 7, H from B's low nibble reaching 0.
	    {"INDR", 0x2000, 0xba, 0x0310, 0x00, 0xff, 0x27},
	    // Carry from a byte with bit 7 clear: (B + 1) & 7, H from B's low nibble reaching 0xf.
	    {"INIR, bit 7 clear", 0x0800, 0xb2, 0x03f0, 0x00, 0x7f, 0x09},
	    {"OTIR", 0x2800, 0xb3, 0x0310, 0x00, 0x80, 0x2a},
	    {"OTDR", 0x0800, 0xbb, 0x0310, 0x00, 0xff, 0x0f},
	};
	for(const auto &c : cases) {
		Rig rig({0xed, c.opcode}, c.at);
		rig.bus.memory[0x4000] = c.byte;
		rig.bus.port_input = [&](uint16_t) { return c.byte; };
		rig.z80.set_register_value(Register::StackPointer, 0x8000);
		rig.z80.set_register_value(Register::BC, c.bc);
		rig.z80.set_register_value(Register::HL, 0x4000);
		rig.z80.set_register_value(Register::DE, 0x5000);
		rig.z80.set_register_value(Register::A, c.a);
		rig.z80.set_register_value(Register::Flags, 0x00);
		rig.z80.set_register_value(Register::IM, 1);
		rig.z80.set_register_value(Register::IFF1, 1);
		rig.z80.set_register_value(Register::IFF2, 1);
		rig.z80.set_irq_input(true);
		rig.z80.run_for(HalfCycles(2 * 60));

		ASSERT_LT(rig.fetch_at(0x0038), rig.bus.trace.size()) << c.name;
		const bool counts_b = c.opcode & 2; // The I/O forms count in B alone.
		EXPECT_EQ(rig.get(Register::BC), counts_b ? c.bc - 0x100 : c.bc - 1) << c.name << ": one repetition";
		EXPECT_EQ(rig.bus.memory[0x7ffe] | (rig.bus.memory[0x7fff] << 8), c.at) << c.name << ": returns to the ED";
		EXPECT_EQ(rig.get(Register::Flags), c.flags) << c.name;
	}
}

TEST(Z80Interrupts, LineChangesCountFromTheCycleInWhichTheyAreSampled) {
	struct Case {
		const char *name;
		std::vector<uint8_t> program; // Entered with IM 1 and interrupts enabled.
		uint16_t raise_at;            // The fetch during which the line rises.
		MachineCycle::Operation raise_in;
		int offset;
		uint16_t pushed;
	} cases[] = {
	    {"at the end of the last cycle", {0x00, 0x00, 0x00, 0x00}, 0x0101, MachineCycle::Refresh, 0, 0x0103},
	    {"two half-cycles before its end", {0x00, 0x00, 0x00, 0x00}, 0x0101, MachineCycle::Refresh, -2, 0x0102},
	    {"during the fetch of DI", {0x00, 0xf3, 0x00, 0x00}, 0x0101, MachineCycle::OpcodeFetch, 0, 0x0102},
	    {"before the last fetch of a prefixed instruction",
	     {0xdd, 0x00, 0x00},
	     0x0100,
	     MachineCycle::Refresh,
	     0,
	     0x0102},
	};
	for(const auto &c : cases) {
		Rig rig(c.program, 0x0100);
		rig.z80.set_register_value(Register::StackPointer, 0x8000);
		rig.z80.set_register_value(Register::IM, 1);
		rig.z80.set_register_value(Register::IFF1, 1);
		rig.z80.set_register_value(Register::IFF2, 1);
		uint16_t fetching = 0;
		rig.bus.observer = [&](const MachineCycle &cycle) {
			if(cycle.operation == MachineCycle::OpcodeFetchStart) fetching = *cycle.address;
			if(cycle.operation == c.raise_in && fetching == c.raise_at)
				rig.z80.set_irq_input(true, HalfCycles(c.offset));
			return HalfCycles(0);
		};
		rig.z80.run_for(HalfCycles(2 * 40));
		EXPECT_EQ(rig.get(Register::ProgramCounter) >= 0x38 && rig.get(Register::ProgramCounter) < 0x40, true)
		    << c.name;
		EXPECT_EQ(rig.bus.memory[0x7ffe] | (rig.bus.memory[0x7fff] << 8), c.pushed) << c.name;
	}
}

// A bus that takes each access whole and, if asked, each fetch whole with its refresh cycle.
template <bool with_refresh> struct WholeBus : TestBus {
	static constexpr bool whole_accesses = true;
	static constexpr bool whole_fetches = with_refresh;
};

// A fetch taken whole with its refresh cycle samples the requests as it starts, where the refresh cycle would sample
// them as it starts: a machine dating a line's change from the end of each call it is handed must see the same
// accesses at the same times, and the interrupt taken at the same point, from a line that rises at any half-cycle,
// halted or not.
TEST(Z80Interrupts, FetchesTakenWithTheirRefreshSampleAsSeparateRefreshCyclesDo) {
	// LD SP,8000; IM 1; EI; NOP; LD A,(HL); LD (IX+1),A; INC (HL); HALT. The handler at 0x38 stores R, then NOPs.
	const std::vector<uint8_t> program = {0x31, 0x00, 0x80, 0xed, 0x56, 0xfb, 0x00, 0x7e, 0xdd, 0x77, 0x01, 0x34, 0x76};
	using Access = std::tuple<MachineCycle::Operation, uint16_t, uint8_t, int64_t>;
	constexpr int64_t budget = 2 * 120;
	const auto run = [&]<bool with_refresh>(int raise_at) {
		WholeBus<with_refresh> bus;
		CPU::Z80::Processor<WholeBus<with_refresh>, false> z80(bus);
		bus.load(0x0100, program);
		bus.load(0x0038, {0xed, 0x5f, 0x32, 0x00, 0x90}); // LD A,R; LD (9000h),A
		start_at(z80, 0x0100);
		bus.trace.clear();
		bus.time = 0;
		bus.observer = [&](const MachineCycle &cycle) {
			const int64_t end = bus.time + cycle.length.as_integral();
			if(bus.time < raise_at && raise_at <= end) z80.set_irq_input(true, HalfCycles(raise_at - end));
			return HalfCycles(0);
		};
		z80.run_for(HalfCycles(budget));
		// Where the budget ends a fetch may or may not fit without its refresh: what comes before is compared.
		std::vector<Access> accesses;
		for(const auto &record : bus.trace) {
			if(record.operation != MachineCycle::Refresh && record.start_time < budget - 8)
				accesses.emplace_back(record.operation, record.address, record.value, record.start_time);
		}
		return accesses;
	};
	for(int raise_at = 1; raise_at < 2 * 90; ++raise_at) {
		const auto separate = run.template operator()<false>(raise_at);
		EXPECT_TRUE(separate == run.template operator()<true>(raise_at))
		    << "line raised " << raise_at << " half-cycles in";
	}
}

TEST(Z80Interrupts, NmiSavesIff1InIff2AndRetnRestoresIt) {
	// At 0: LD SP,8000; EI; NOP; NOP. At 0x66: RETN.
	Rig rig({0x31, 0x00, 0x80, 0xfb, 0x00, 0x00, 0x00});
	rig.bus.memory[0x66] = 0xed;
	rig.bus.memory[0x67] = 0x45;
	rig.z80.run_instructions(2);
	const uint16_t r_before = rig.get(Register::R);
	rig.z80.set_nmi_input(true);
	rig.bus.trace.clear();
	rig.bus.time = 0;
	rig.z80.run_instructions(1); // The NOP at 4, then the NMI response.

	EXPECT_EQ(rig.get(Register::ProgramCounter), 0x0066);
	EXPECT_EQ(rig.get(Register::IFF1), 0);
	EXPECT_EQ(rig.get(Register::IFF2), 1);
	EXPECT_EQ(rig.get(Register::R), (r_before + 1) & 0x7f); // The NOP's fetch only.
	EXPECT_EQ(rig.bus.time, 2 * (4 + 11));
	const auto data = rig.bus.data_cycles();
	ASSERT_EQ(data.size(), 4u);
	EXPECT_EQ(data[1].operation, MachineCycle::OpcodeFetch); // One fetch at the interrupted PC, ignored.
	EXPECT_EQ(data[1].address, 0x0005);
	EXPECT_EQ(data[2].address, 0x7fff);
	EXPECT_EQ(data[3].address, 0x7ffe);
	EXPECT_EQ(rig.bus.memory[0x7ffe], 0x05);

	rig.z80.run_instructions(1); // RETN
	EXPECT_EQ(rig.get(Register::ProgramCounter), 0x0005);
	EXPECT_EQ(rig.get(Register::IFF1), 1);
}

TEST(Z80Interrupts, HaltRefetchesTheNextByteUntilAnNmi) {
	Rig rig({0x31, 0x00, 0x80, 0x76, 0x3c}); // LD SP,8000; HALT; INC A
	rig.z80.run_instructions(2);
	EXPECT_TRUE(rig.z80.get_halt_output());
	const uint16_t r_halted = rig.get(Register::R);
	rig.bus.trace.clear();
	rig.z80.run_instructions(3);
	EXPECT_EQ(rig.get(Register::ProgramCounter), 0x0004);
	EXPECT_EQ(rig.get(Register::A), 0xff); // INC A never runs.
	EXPECT_EQ(rig.get(Register::R), r_halted + 3);
	for(const auto &access : rig.bus.data_cycles())
		EXPECT_EQ(access.address, 0x0004);

	rig.z80.set_nmi_input(true);
	rig.z80.run_instructions(1);
	EXPECT_FALSE(rig.z80.get_halt_output());
	EXPECT_EQ(rig.get(Register::ProgramCounter), 0x0066);
	EXPECT_EQ(rig.bus.memory[0x7ffe], 0x04); // Returns to the instruction after HALT.
}

TEST(Z80Interrupts, AHeldResetLineRestartsEveryPassOfTheResetSequence) {
	TestBus bus;
	Z80 z80(bus);
	CPU::Z80::State state;
	state.execution_state.requests = state.execution_state.last_requests = 0x04;
	state.execution_state.phase = CPU::Z80::State::ExecutionState::Phase::Reset;
	state.restore_into(z80);
	z80.run_for(HalfCycles(6 * 5));
	ASSERT_EQ(bus.trace.size(), 5u);
	for(const auto &cycle : bus.trace)
		EXPECT_EQ(cycle.operation, MachineCycle::Internal);
	EXPECT_TRUE(z80.is_reset_pending());
}

// LD A,(1000h) then IN A,(FEh): the bus holds the wait line for two wait states on each access.
TEST(Z80WaitLine, HeldWaitStretchesAccessesOnlyWhereItIsHonoured) {
	const std::vector<uint8_t> program = {0x3a, 0x00, 0x10, 0xdb, 0xfe};
	const auto run = [&](auto &rig, bool hold) {
		int waits = 0;
		rig.bus.observer = [&](const MachineCycle &cycle) {
			const bool is_target = cycle.operation == MachineCycle::MemoryReadStart
			                           ? *cycle.address == 0x1000
			                           : cycle.operation == MachineCycle::PortReadStart;
			if(hold && is_target) {
				rig.z80.set_wait_input(true);
				waits = 0;
			}
			if(cycle.is_wait && ++waits == 2) rig.z80.set_wait_input(false);
			return HalfCycles(0);
		};
		rig.z80.run_instructions(2);
		return rig.bus.time;
	};
	{
		Rig<WaitingZ80> rig(program);
		EXPECT_EQ(run(rig, true), 2 * (13 + 2 + 11 + 2));
		const auto waits =
		    std::count_if(rig.bus.trace.begin(), rig.bus.trace.end(), [](const CycleRecord &r) { return r.is_wait; });
		EXPECT_EQ(waits, 4);
	}
	{
		Rig<WaitingZ80> rig(program);
		EXPECT_EQ(run(rig, false), 2 * (13 + 11));
		EXPECT_TRUE(
		    std::none_of(rig.bus.trace.begin(), rig.bus.trace.end(), [](const CycleRecord &r) { return r.is_wait; }));
	}
	{
		Rig<Z80> rig(program);
		EXPECT_EQ(run(rig, true), 2 * (13 + 11));
	}
}

TEST(Z80Registers, ReadAndWriteByCode) {
	TestBus bus;
	Z80 z80(bus);
	z80.set_register_value(Register::AF, 0x12d7);
	EXPECT_EQ(z80.get_register_value(Register::AF), 0x12d7);
	EXPECT_EQ(z80.get_register_value(Register::Flags), 0xd7);
	for(uint16_t f = 0; f < 256; ++f) {
		z80.set_register_value(Register::Flags, f);
		ASSERT_EQ(z80.get_register_value(Register::Flags), f);
	}

	z80.set_register_value(Register::IM, 5);
	EXPECT_EQ(z80.get_register_value(Register::IM), 2);
	z80.set_register_value(Register::IFF1, 0x0100);
	EXPECT_EQ(z80.get_register_value(Register::IFF1), 1);
	EXPECT_EQ(z80.requests_pending() & 0x01, 0); // Setting IFF1 raises no request by itself.

	z80.set_register_value(Register::IX, 0xabcd);
	EXPECT_EQ(z80.get_register_value(Register::IXh), 0xab);
	EXPECT_EQ(z80.get_register_value(Register::IXl), 0xcd);
	z80.set_register_value(Register::IYl, 0x1234);
	EXPECT_EQ(z80.get_register_value(Register::IY), 0x0034);

	EXPECT_EQ(z80.get_register_value(Register(39)), 0);
	const uint16_t pc = z80.get_register_value(Register::ProgramCounter);
	z80.set_register_value(Register(39), 0x5555);
	EXPECT_EQ(z80.get_register_value(Register::ProgramCounter), pc);
}

TEST(Z80Registers, IrqInputIgnoresRepeatsOfTheSameLevel) {
	TestBus bus;
	Z80 z80(bus);
	z80.set_irq_input(true);
	EXPECT_EQ(z80.requests_pending() & 0x01, 0); // IFF1 clear.
	z80.set_register_value(Register::IFF1, 1);
	z80.set_irq_input(true);
	EXPECT_EQ(z80.requests_pending() & 0x01, 0);
	z80.set_irq_input(false);
	z80.set_irq_input(true, HalfCycles(-2));
	EXPECT_EQ(z80.requests_pending() & 0x01, 0x01);
	EXPECT_EQ(z80.requests_sampled() & 0x01, 0x01);
}

} // namespace
