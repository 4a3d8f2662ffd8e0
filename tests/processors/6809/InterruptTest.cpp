// Reset, IRQ, FIRQ, NMI, the software interrupts, CWAI, SYNC and HALT; the cycle budget; and
// what a machine may do from inside a bus cycle.

#include "ConditionCodes.hpp"
#include "TestBus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace MC6809Test;
using ResumePoint = Probe::ResumePoint;

// Vector targets; each handler is a lone RTI.
constexpr uint16_t SWI3Handler = 0x2100, SWI2Handler = 0x2200, FIRQHandler = 0x2300, IRQHandler = 0x2400,
                   SWIHandler = 0x2500, NMIHandler = 0x2600;

void install_vectors(TestBus &bus) {
	const uint16_t handlers[] = {SWI3Handler, SWI2Handler, FIRQHandler, IRQHandler, SWIHandler, NMIHandler};
	uint16_t vector = 0xfff2;
	for(const auto handler : handlers) {
		bus.set_word(vector, handler);
		bus.memory[handler] = 0x3b; // RTI
		vector += 2;
	}
}

// Distinct values in every register, both masks clear.
void distinct_registers(Registers &r) {
	r.d = 0xa1b2;
	r.dp = 0x33;
	r.x = 0x4455;
	r.y = 0x6677;
	r.u = 0x6000;
	r.s = 0x8000;
	r.set_cc(N | Z | V | C);
}

struct InterruptRig : Rig {
	explicit InterruptRig(const std::vector<uint8_t> &program = std::vector<uint8_t>(16, 0x12)) : Rig(program) {
		install_vectors(bus);
		distinct_registers(r);
	}
};

size_t count(const TestBus &bus, BusOperation operation) {
	size_t total = 0;
	for(const auto &record : bus.trace)
		total += record.operation == operation;
	return total;
}

TEST(MC6809Reset, PowerOnRunsTheResetSequenceBeforeTheFirstInstruction) {
	TestBus bus;
	bus.set_word(0xfffe, 0x1234);
	bus.memory[0x1234] = 0x12; // NOP
	Probe cpu(bus);
	Registers &r = cpu.registers();
	EXPECT_EQ(r.cc(), I | F | Z); // All registers zero, both masks set.
	EXPECT_TRUE(cpu.is_reset_pending());

	r.dp = 0x77;
	r.x = 0x5555;
	r.set_cc(E | C);
	cpu.run_for(Cycles(0));
	EXPECT_TRUE(bus.trace.empty());

	// The sequence runs whole once begun: four ResetHeld cycles, the vector, one idle.
	cpu.run_for(Cycles(1));
	EXPECT_EQ(bus.describe(), "     0 reset   ffff ff\n"
	                          "     1 reset   ffff ff\n"
	                          "     2 reset   ffff ff\n"
	                          "     3 reset   ffff ff\n"
	                          "     4 vector  fffe 12\n"
	                          "     5 vector  ffff 34\n"
	                          "     6 idle    ffff ff\n");
	EXPECT_FALSE(cpu.is_reset_pending());
	EXPECT_EQ(r.pc, 0x1234);
	EXPECT_EQ(r.dp, 0);
	EXPECT_EQ(r.cc(), E | F | I | C); // E and the flags are kept; only the masks are set.
	EXPECT_EQ(r.x, 0x5555);
	EXPECT_EQ(cpu.balance(), -6);

	cpu.run_for(Cycles(6));
	EXPECT_EQ(bus.trace.size(), 7u);
	cpu.run_for(Cycles(1));
	EXPECT_EQ(bus.trace[7].operation, BusOperation::ReadOpcode);
	EXPECT_EQ(bus.trace[7].address, 0x1234);
}

TEST(MC6809Reset, TheResetLineAndHaltHoldTheSequence) {
	TestBus bus;
	bus.set_word(0xfffe, 0x1000);
	Probe cpu(bus);
	cpu.set_reset_line(true);
	cpu.run_for(Cycles(20));
	EXPECT_EQ(count(bus, BusOperation::ResetHeld), 20u);
	EXPECT_EQ(cpu.resume_point(), ResumePoint::ResetWait);
	EXPECT_EQ(cpu.balance(), 0);

	// HALT, raised while the reset line is held, keeps the processor there after RESET rises.
	cpu.set_halt_line(true);
	cpu.set_reset_line(false);
	cpu.run_for(Cycles(10));
	EXPECT_EQ(count(bus, BusOperation::ResetHeld), 30u);
	EXPECT_EQ(cpu.resume_point(), ResumePoint::ResetWait);

	cpu.set_halt_line(false);
	EXPECT_EQ(cpu.step(), 7);
	EXPECT_EQ(cpu.resume_point(), ResumePoint::InstructionBoundary);
	EXPECT_EQ(cpu.registers().pc, 0x1000);
	EXPECT_EQ(count(bus, BusOperation::ResetHeld), 34u);
}

TEST(MC6809Reset, AnNMIPendingAtResetIsDiscardedAndOneRaisedDuringItIsTaken) {
	TestBus bus;
	install_vectors(bus);
	bus.set_word(0xfffe, 0x1000);
	bus.load(0x1000, {0x12, 0x12, 0x12});
	Probe cpu(bus);
	cpu.registers().s = 0x8000;
	cpu.set_nmi_line(true);
	cpu.run_for(Cycles(7));
	EXPECT_EQ(cpu.step(), 2); // The NOP, not the NMI.
	EXPECT_EQ(cpu.registers().pc, 0x1001);

	// A new edge while the reset line holds the sequence survives it.
	cpu.set_nmi_line(false);
	cpu.set_reset_line(true);
	cpu.reset();
	cpu.run_for(Cycles(3));
	cpu.set_nmi_line(true);
	cpu.set_reset_line(false);
	cpu.step_to_boundary();
	EXPECT_EQ(cpu.registers().pc, 0x1000);
	EXPECT_EQ(cpu.step(), 19);
	EXPECT_EQ(cpu.registers().pc, NMIHandler);
}

// Entry into every interrupt: the cycles, what is stacked, the masks, and the RTI back.
TEST(MC6809Interrupts, EntryStacksTheStateTheDatasheetGivesAndRTIRestoresIt) {
	const struct {
		const char *name;
		std::vector<uint8_t> program;
		void (*trigger)(Probe &);
		int cycles;
		uint16_t handler;
		bool entire;
		uint16_t return_address;
		uint8_t masks_after;
	} cases[] = {
	    {"IRQ", {0x12}, [](Probe &cpu) { cpu.set_irq_line(true); }, 19, IRQHandler, true, 0x1000, I},
	    {"NMI", {0x12}, [](Probe &cpu) { cpu.set_nmi_line(true); }, 19, NMIHandler, true, 0x1000, I | F},
	    {"FIRQ", {0x12}, [](Probe &cpu) { cpu.set_firq_line(true); }, 10, FIRQHandler, false, 0x1000, I | F},
	    {"SWI", {0x3f}, [](Probe &) {}, 19, SWIHandler, true, 0x1001, I | F},
	    {"SWI2", {0x10, 0x3f}, [](Probe &) {}, 20, SWI2Handler, true, 0x1002, 0},
	    {"SWI3", {0x11, 0x3f}, [](Probe &) {}, 20, SWI3Handler, true, 0x1002, 0},
	};

	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		InterruptRig rig(test.program);
		const uint8_t cc_before = rig.r.cc();
		test.trigger(rig.cpu);
		EXPECT_EQ(rig.cpu.step(), test.cycles);
		EXPECT_EQ(rig.r.pc, test.handler);

		const uint8_t stacked_cc = test.entire ? (cc_before | E) : (cc_before & ~E);
		EXPECT_EQ(rig.r.cc(), stacked_cc | test.masks_after);
		if(test.entire) {
			EXPECT_EQ(rig.r.s, 0x7ff4);
			const std::vector<uint8_t> stack(rig.bus.memory.begin() + 0x7ff4, rig.bus.memory.begin() + 0x8000);
			const std::vector<uint8_t> expected = {stacked_cc,
			                                       0xa1,
			                                       0xb2,
			                                       0x33,
			                                       0x44,
			                                       0x55,
			                                       0x66,
			                                       0x77,
			                                       0x60,
			                                       0x00,
			                                       uint8_t(test.return_address >> 8),
			                                       uint8_t(test.return_address)};
			EXPECT_EQ(stack, expected);
		} else {
			EXPECT_EQ(rig.r.s, 0x7ffd);
			EXPECT_EQ(rig.bus.memory[0x7ffd], stacked_cc);
			EXPECT_EQ(rig.bus.word(0x7ffe), test.return_address);
		}
		EXPECT_EQ(count(rig.bus, BusOperation::Write), test.entire ? 12u : 3u);
		EXPECT_EQ(count(rig.bus, BusOperation::ReadVector), 2u);

		// The handler's RTI: 15 cycles with E set, 6 without, and everything back as it was.
		rig.cpu.set_irq_line(false);
		rig.cpu.set_firq_line(false);
		rig.r.d = rig.r.x = rig.r.y = rig.r.u = 0;
		rig.r.dp = 0;
		const int64_t rti = rig.cpu.step();
		if(test.entire) {
			EXPECT_EQ(rti, 15);
			EXPECT_EQ(rig.r.d, 0xa1b2);
			EXPECT_EQ(rig.r.dp, 0x33);
			EXPECT_EQ(rig.r.x, 0x4455);
			EXPECT_EQ(rig.r.y, 0x6677);
			EXPECT_EQ(rig.r.u, 0x6000);
		} else {
			EXPECT_EQ(rti, 6);
			EXPECT_EQ(rig.r.d, 0);
		}
		EXPECT_EQ(rig.r.pc, test.return_address);
		EXPECT_EQ(rig.r.s, 0x8000);
		EXPECT_EQ(rig.r.cc(), stacked_cc);
	}
}

TEST(MC6809Interrupts, PrioritiesAndMasks) {
	// NMI before FIRQ before IRQ.
	{
		InterruptRig rig;
		rig.cpu.set_irq_line(true);
		rig.cpu.set_firq_line(true);
		rig.cpu.set_nmi_line(true);
		rig.cpu.step();
		EXPECT_EQ(rig.r.pc, NMIHandler);
	}
	{
		InterruptRig rig;
		rig.cpu.set_irq_line(true);
		rig.cpu.set_firq_line(true);
		rig.cpu.step();
		EXPECT_EQ(rig.r.pc, FIRQHandler);
	}

	// An IRQ handler, entered with F clear, is itself interrupted by FIRQ.
	{
		InterruptRig rig;
		rig.bus.load(IRQHandler, {0x12, 0x3b});
		rig.cpu.set_irq_line(true);
		rig.cpu.step();
		EXPECT_EQ(rig.r.pc, IRQHandler);
		rig.cpu.set_firq_line(true);
		EXPECT_EQ(rig.cpu.step(), 10);
		EXPECT_EQ(rig.r.pc, FIRQHandler);
		EXPECT_EQ(rig.bus.word(rig.r.s + 1), IRQHandler);
	}

	// With I set IRQ waits, with F set FIRQ waits; the program runs on.
	{
		InterruptRig rig;
		rig.r.set_cc(I | F);
		rig.cpu.set_irq_line(true);
		rig.cpu.set_firq_line(true);
		EXPECT_EQ(rig.run_instructions(3), 6);
		EXPECT_EQ(rig.r.pc, 0x1003);
		EXPECT_EQ(count(rig.bus, BusOperation::Write), 0u);

		// ANDCC #~I lets the IRQ in after it.
		rig.bus.load(0x1003, {0x1c, 0xef});
		rig.run_instructions(1);
		EXPECT_EQ(rig.cpu.step(), 19);
		EXPECT_EQ(rig.r.pc, IRQHandler);
		EXPECT_EQ(rig.bus.word(0x7ffe), 0x1005);
	}
}

TEST(MC6809Interrupts, NMIIsTakenOncePerRisingEdge) {
	InterruptRig rig;
	rig.cpu.set_nmi_line(true);
	rig.cpu.set_nmi_line(true);
	rig.cpu.step();
	EXPECT_EQ(rig.r.pc, NMIHandler);
	rig.cpu.step(); // RTI
	EXPECT_EQ(rig.r.pc, 0x1000);
	EXPECT_EQ(rig.cpu.step(), 2); // A NOP: the line is still high but there is no new edge.
	EXPECT_EQ(rig.r.pc, 0x1001);

	rig.cpu.set_nmi_line(false);
	rig.cpu.set_nmi_line(true);
	EXPECT_EQ(rig.cpu.step(), 19);
	EXPECT_EQ(rig.r.pc, NMIHandler);
}

TEST(MC6809Interrupts, ALineRaisedDuringAnInstructionIsTakenAfterIt) {
	InterruptRig rig({0xb6, 0x50, 0x00, 0x12}); // LDA >0x5000; NOP
	rig.bus.observer = [&rig](BusOperation operation, uint16_t address) {
		if(operation == BusOperation::Read && address == 0x5000) rig.cpu.set_irq_line(true);
		return 0;
	};
	EXPECT_EQ(rig.cpu.step(), 5);
	EXPECT_EQ(count(rig.bus, BusOperation::Write), 0u);
	EXPECT_EQ(rig.cpu.step(), 19);
	EXPECT_EQ(rig.bus.word(0x7ffe), 0x1003);
}

TEST(MC6809Waits, CWAIStacksEverythingThenWaitsForAnUnmaskedInterrupt) {
	// CWAI #~I (0x3C 0xEF), the state stacked with E set, then idle cycles until the IRQ.
	InterruptRig rig({0x3c, 0xef, 0x12});
	rig.r.set_cc(I | N | C);
	EXPECT_EQ(rig.cpu.step(), 16);
	EXPECT_EQ(rig.cpu.resume_point(), ResumePoint::CwaiWait);
	EXPECT_EQ(rig.bus.memory[0x7ff4], E | N | C);
	EXPECT_EQ(rig.bus.word(0x7ffe), 0x1002);

	rig.cpu.run_cycles(10);
	EXPECT_EQ(rig.cpu.resume_point(), ResumePoint::CwaiWait);
	EXPECT_EQ(rig.bus.trace.back().operation, BusOperation::Idle);

	rig.bus.trace.clear();
	rig.cpu.set_irq_line(true);
	EXPECT_EQ(rig.cpu.step(), 4); // Only the vector: the state is already on the stack. Times count from power-on.
	EXPECT_EQ(rig.bus.describe(), "    33 idle    ffff ff\n"
	                              "    34 vector  fff8 24\n"
	                              "    35 vector  fff9 00\n"
	                              "    36 idle    ffff ff\n");
	EXPECT_EQ(rig.r.pc, IRQHandler);
	EXPECT_EQ(rig.r.s, 0x7ff4);
	EXPECT_EQ(rig.r.cc(), E | I | N | C);

	// With the IRQ already held, CWAI to the vector takes 20 cycles.
	InterruptRig held({0x3c, 0xef});
	held.r.set_cc(I);
	held.cpu.set_irq_line(true);
	EXPECT_EQ(held.cpu.step_to_boundary(), 20);
	EXPECT_EQ(held.r.pc, IRQHandler);
}

TEST(MC6809Waits, FIRQAndNMIEndCWAIWithTheEntireStateStacked) {
	// FIRQ: its RTI restores everything, since CWAI stacked everything.
	InterruptRig firq({0x3c, 0xbf, 0x12}); // CWAI #~F
	firq.r.set_cc(F | I);
	firq.cpu.step();
	firq.cpu.set_firq_line(true);
	EXPECT_EQ(firq.cpu.step(), 4);
	EXPECT_EQ(firq.r.pc, FIRQHandler);
	firq.cpu.set_firq_line(false);
	firq.r.d = firq.r.x = 0;
	EXPECT_EQ(firq.cpu.step(), 15);
	EXPECT_EQ(firq.r.d, 0xa1b2);
	EXPECT_EQ(firq.r.x, 0x4455);
	EXPECT_EQ(firq.r.pc, 0x1002);

	// NMI ends even CWAI #0xFF, and is handled once.
	InterruptRig nmi({0x3c, 0xff, 0x12, 0x12});
	nmi.r.set_cc(F | I);
	nmi.cpu.step();
	nmi.cpu.set_irq_line(true);
	nmi.cpu.set_firq_line(true);
	nmi.cpu.run_for(Cycles(20));
	EXPECT_EQ(nmi.cpu.resume_point(), ResumePoint::CwaiWait); // Both masked.
	nmi.cpu.set_nmi_line(true);
	nmi.cpu.step();
	EXPECT_EQ(nmi.r.pc, NMIHandler);
	nmi.cpu.step(); // RTI
	EXPECT_EQ(nmi.r.pc, 0x1002);
	EXPECT_EQ(nmi.cpu.step(), 2); // The NOP after CWAI, not a second NMI.
	EXPECT_EQ(nmi.r.pc, 0x1003);
}

TEST(MC6809Waits, SYNCEndsOnAnyInterruptLineAndTakesOnlyUnmaskedOnes) {
	// Masked IRQ: SYNC ends and the program continues.
	InterruptRig masked({0x13, 0x12});
	masked.r.set_cc(I);
	EXPECT_EQ(masked.cpu.step(), 2);
	EXPECT_EQ(masked.cpu.resume_point(), ResumePoint::SyncWait);
	masked.cpu.run_cycles(5);
	EXPECT_EQ(count(masked.bus, BusOperation::SyncWait), 5u);
	masked.cpu.set_irq_line(true);
	EXPECT_EQ(masked.cpu.step_to_boundary(), 2); // The SyncWait cycle that sees it, then one idle.
	EXPECT_EQ(masked.cpu.step(), 2);
	EXPECT_EQ(masked.r.pc, 0x1002);
	EXPECT_EQ(count(masked.bus, BusOperation::Write), 0u);

	// An unmasked IRQ raised as SYNC is fetched: SYNC takes its minimum four cycles, then the IRQ is taken.
	InterruptRig unmasked({0x13, 0x12});
	unmasked.bus.on_opcode = [&unmasked](uint16_t, uint8_t &) { unmasked.cpu.set_irq_line(true); };
	EXPECT_EQ(unmasked.cpu.step_to_boundary(), 4);
	EXPECT_EQ(unmasked.cpu.step(), 19);
	EXPECT_EQ(unmasked.bus.word(0x7ffe), 0x1001);

	// A masked FIRQ and an NMI end it too.
	InterruptRig firq({0x13, 0x12});
	firq.r.set_cc(F);
	firq.cpu.step();
	firq.cpu.set_firq_line(true);
	firq.cpu.step_to_boundary();
	EXPECT_EQ(firq.cpu.step(), 2);

	InterruptRig nmi({0x13, 0x12});
	nmi.cpu.step();
	nmi.cpu.run_cycles(3);
	nmi.cpu.set_nmi_line(true);
	nmi.cpu.step_to_boundary();
	EXPECT_EQ(nmi.cpu.step(), 19);
	EXPECT_EQ(nmi.r.pc, NMIHandler);
}

// A machine's reset must reach a processor parked in CWAI or SYNC: the real part's RESET is
// asynchronous. The wait ends at once and the reset sequence follows.
TEST(MC6809Waits, AResetEndsCWAIAndSYNC) {
	const std::vector<uint8_t> programs[] = {{0x3c, 0xff}, {0x13}};
	for(const auto &program : programs) {
		InterruptRig rig(program);
		rig.r.set_cc(I | F);
		rig.bus.set_word(0xfffe, 0x1800);
		rig.bus.memory[0x1800] = 0x12;
		rig.cpu.step();
		rig.cpu.run_cycles(50);
		ASSERT_NE(rig.cpu.resume_point(), ResumePoint::InstructionBoundary);

		rig.cpu.reset();
		rig.bus.trace.clear();
		EXPECT_EQ(rig.cpu.step_to_boundary(), 7);
		EXPECT_EQ(rig.bus.trace.front().operation, BusOperation::ResetHeld);
		EXPECT_EQ(rig.r.pc, 0x1800);
		EXPECT_EQ(rig.r.dp, 0);
		EXPECT_EQ(rig.cpu.step(), 2);
		EXPECT_EQ(rig.r.pc, 0x1801);

		// The reset line does the same, and holds the processor until it is released.
		InterruptRig held(program);
		held.r.set_cc(I | F);
		held.cpu.step();
		held.cpu.set_reset_line(true);
		held.cpu.run_cycles(10);
		EXPECT_EQ(held.cpu.resume_point(), ResumePoint::ResetWait);
		EXPECT_EQ(count(held.bus, BusOperation::ResetHeld), 10u);
	}
}

TEST(MC6809Waits, HaltStopsAtTheNextBoundaryOneCycleAtATime) {
	InterruptRig rig({0xb6, 0x50, 0x00, 0x12, 0x12}); // LDA >0x5000; NOP; NOP
	rig.bus.observer = [&rig](BusOperation operation, uint16_t address) {
		if(operation == BusOperation::Read && address == 0x5000) rig.cpu.set_halt_line(true);
		return 0;
	};
	EXPECT_EQ(rig.cpu.step(), 5); // The instruction in progress completes.
	rig.bus.trace.clear();
	rig.cpu.run_cycles(25);
	EXPECT_EQ(count(rig.bus, BusOperation::Halted), 25u);
	EXPECT_EQ(rig.bus.trace.size(), 25u);
	EXPECT_EQ(rig.r.pc, 0x1003);

	// Neither an interrupt nor a reset is taken while halted.
	rig.cpu.set_irq_line(true);
	rig.cpu.reset();
	rig.cpu.run_cycles(5);
	EXPECT_EQ(count(rig.bus, BusOperation::Halted), 30u);

	rig.cpu.set_halt_line(false);
	rig.cpu.set_irq_line(false);
	rig.cpu.step_to_boundary();
	EXPECT_EQ(rig.r.pc, 0x1000); // The reset, once HALT dropped.
}

TEST(MC6809Budget, InstructionsAlwaysFinishAndTheirOverdraftCarries) {
	InterruptRig rig({0xb6, 0x50, 0x00, 0x3f}); // LDA >0x5000; SWI
	rig.cpu.run_for(Cycles(0));
	EXPECT_TRUE(rig.bus.trace.empty());

	rig.cpu.run_for(Cycles(1));
	EXPECT_EQ(rig.bus.trace.size(), 5u);
	EXPECT_EQ(rig.cpu.balance(), -4);
	rig.cpu.run_for(Cycles(4));
	EXPECT_EQ(rig.bus.trace.size(), 5u); // Only the debt was repaid.
	EXPECT_EQ(rig.cpu.balance(), 0);

	rig.cpu.run_for(Cycles(1)); // SWI begins with one cycle left and runs all nineteen.
	EXPECT_EQ(rig.cpu.balance(), -18);
	EXPECT_EQ(rig.r.pc, SWIHandler);

	// The waits spend exactly what they are given, once SYNC's own overdraft of one is repaid.
	InterruptRig waiting({0x13});
	waiting.cpu.step();
	waiting.cpu.run_for(Cycles(3));
	EXPECT_EQ(waiting.cpu.balance(), 0);
	EXPECT_EQ(count(waiting.bus, BusOperation::SyncWait), 2u);
}

TEST(MC6809Bus, TheMachineMayReplaceOpcodesAndChangeRegistersDuringACycle) {
	// As a tape trap does: at a trapped address, load A and carry, then have RTS fetched instead.
	InterruptRig rig({0x8d, 0x02, 0x12, 0x12, 0x86, 0x00}); // BSR +2; NOP; NOP; LDA #0
	rig.bus.on_opcode = [&rig](uint16_t address, uint8_t &value) {
		if(address != 0x1004) return;
		rig.r.set_a(0x42);
		rig.r.c = 1;
		value = 0x39;
	};
	rig.run_instructions(2);
	EXPECT_EQ(rig.r.pc, 0x1002);
	EXPECT_EQ(rig.r.a(), 0x42);
	EXPECT_EQ(rig.r.c, 1);
	EXPECT_EQ(rig.r.s, 0x8000);
}

} // namespace
