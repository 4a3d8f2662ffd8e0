// Reset, IRQ, NMI, BRK, SO and RDY on every core: the bus cycles of each sequence, when an IRQ is
// seen (its masking and the one-instruction delay after CLI and PLP), the NMI's edge, and which
// of BRK and IRQ an NMI takes over on which core.

#include "Cores.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace M6502Test;
using CPU::MOS6502Esque::Register;

constexpr int64_t reset_cycles = 7;

std::vector<uint16_t> fetches_before(const TestBus &bus, uint16_t handler) {
	std::vector<uint16_t> result;
	for(const auto &cycle : bus.trace) {
		if(cycle.kind != Kind::OpcodeFetch) continue;
		if(cycle.address == handler) break;
		result.push_back(cycle.address);
	}
	return result;
}

// The first `length` cycles: a core that runs whole instructions may have gone further.
std::vector<Cycle> prefix(const std::vector<Cycle> &trace, std::size_t length) {
	return std::vector<Cycle>(trace.begin(), trace.begin() + std::ptrdiff_t(std::min(length, trace.size())));
}

int count(const std::vector<Cycle> &trace, Kind kind) {
	return int(std::count_if(trace.begin(), trace.end(), [kind](const Cycle &cycle) { return cycle.kind == kind; }));
}

// The first read of a vector, which says which sequence ran.
uint16_t first_vector_read(const std::vector<Cycle> &trace) {
	for(const auto &cycle : trace) {
		if(cycle.kind == Kind::Read && cycle.address >= 0xfffa) return cycle.address;
	}
	return 0;
}

TEST(M6502Reset, PowerOnReadsTheStackAndTheVectorAndWritesNothing) {
	for(const auto &factory : all_cores()) {
		TestBus bus;
		prepare(bus, {});
		const auto core = factory(bus);
		core->set(Register::Flags, 0x08); // D set before the reset.
		core->run_for(8);
		const std::vector<Cycle> expected = {
		    {Kind::Read, 0x0000, 0x00}, {Kind::Read, 0x0000, 0x00},
		    {Kind::Read, 0x0100, 0x00}, {Kind::Read, 0x01ff, 0x00},
		    {Kind::Read, 0x01fe, 0x00}, {Kind::Read, 0xfffc, 0x00},
		    {Kind::Read, 0xfffd, 0x32}, {Kind::OpcodeFetch, reset_handler, 0xea},
		};
		EXPECT_EQ(prefix(bus.trace, expected.size()), expected) << core->name << describe(bus.trace);
		EXPECT_EQ(core->get(Register::StackPointer), 0xfd) << core->name;
		const uint16_t p = core->get(Register::Flags);
		EXPECT_TRUE(p & 0x04) << core->name;
		EXPECT_EQ(bool(p & 0x08), core->family == Family::NMOS) << core->name << ": only the 65C02 clears D";
	}
}

TEST(M6502Reset, HeldResetRepeatsTheSequenceUntilReleased) {
	for(const auto &factory : all_cores()) {
		TestBus bus;
		prepare(bus, {});
		const auto core = factory(bus);
		core->set_reset(true);
		core->run_for(30);
		EXPECT_EQ(count(bus.trace, Kind::OpcodeFetch), 0) << core->name << describe(bus.trace);
		EXPECT_EQ(count(bus.trace, Kind::Write), 0) << core->name;
		core->set_reset(false);
		bus.trace.clear();
		core->run_for(20);
		// A reset sequence completes, and nothing else happens: no write, no other vector.
		const auto fetches = fetches_before(bus, 0xffff);
		ASSERT_FALSE(fetches.empty()) << core->name << describe(bus.trace);
		EXPECT_EQ(fetches.front(), reset_handler) << core->name << describe(bus.trace);
		EXPECT_EQ(count(bus.trace, Kind::Write), 0) << core->name << describe(bus.trace);
	}
}

TEST(M6502Reset, AOneShotResetIsTakenAtTheNextInstructionBoundary) {
	for(const auto &factory : all_cores()) {
		// LDA 0x1234 and NOPs; the reset is asked for during LDA's second cycle.
		TestBus bus;
		auto core = start(factory, bus, {0xad, 0x34, 0x12, 0xea});
		EXPECT_FALSE(core->is_resetting()) << core->name;
		bus.callback_cycle = reset_cycles + 1;
		bus.callback = [&core] { core->request_reset(); };
		core->run_for(20);
		EXPECT_EQ(fetches_before(bus, reset_handler), std::vector<uint16_t>{0x0240})
		    << core->name << describe(bus.trace);
		EXPECT_EQ(count(bus.trace, Kind::Write), 0) << core->name;
		EXPECT_FALSE(core->is_resetting()) << core->name;
	}
}

TEST(M6502Interrupts, IRQAndBRKPushPCAndPAndReadTheirVector) {
	for(const auto &factory : all_cores()) {
		// An IRQ held while I is clear, taken after the NOP at 0x0240.
		TestBus bus;
		auto core = start(factory, bus, {0xea, 0xea});
		core->set(Register::Flags, 0x08);
		core->set_irq(true);
		bus.trace.clear();
		core->run_for(10);
		std::vector<Cycle> expected = {
		    {Kind::OpcodeFetch, 0x0240, 0xea},
		    {Kind::Read, 0x0241, 0xea},
		    {Kind::Read, 0x0241, 0xea},
		    {Kind::Read, 0x0241, 0xea},
		    {Kind::Write, 0x01fd, 0x02},
		    {Kind::Write, 0x01fc, 0x41},
		    {Kind::Write, 0x01fb, 0x28}, // B clear.
		    {Kind::Read, 0xfffe, uint8_t(irq_handler)},
		    {Kind::Read, 0xffff, uint8_t(irq_handler >> 8)},
		    {Kind::OpcodeFetch, irq_handler, 0xea},
		};
		EXPECT_EQ(prefix(bus.trace, expected.size()), expected) << core->name << describe(bus.trace);

		// BRK skips a byte, pushes P with B set and sets I; the 65C02 also clears D.
		TestBus brk_bus;
		core = start(factory, brk_bus, {0x00, 0xff});
		core->set(Register::Flags, 0x08);
		brk_bus.trace.clear();
		core->run_for(8);
		expected = {
		    {Kind::OpcodeFetch, 0x0240, 0x00},
		    {Kind::Read, 0x0241, 0xff},
		    {Kind::Write, 0x01fd, 0x02},
		    {Kind::Write, 0x01fc, 0x42},
		    {Kind::Write, 0x01fb, 0x38},
		    {Kind::Read, 0xfffe, uint8_t(irq_handler)},
		    {Kind::Read, 0xffff, uint8_t(irq_handler >> 8)},
		    {Kind::OpcodeFetch, irq_handler, 0xea},
		};
		EXPECT_EQ(prefix(brk_bus.trace, expected.size()), expected) << core->name << describe(brk_bus.trace);
		const uint16_t p = core->get(Register::Flags);
		EXPECT_TRUE(p & 0x04) << core->name;
		EXPECT_EQ(bool(p & 0x08), core->family == Family::NMOS) << core->name;
	}
}

TEST(M6502Interrupts, IRQIsMaskedByIAndSeenOneInstructionLateAfterCLIAndPLP) {
	struct Case {
		const char *name;
		std::vector<uint8_t> program;
		uint8_t p;
		int64_t assert_after; // The program cycle after which IRQ goes active; -1: from the start.
		std::vector<uint16_t> fetches;
		uint8_t pushed_p;
	};
	const Case cases[] = {
	    // CLI lets one more instruction run first.
	    {"CLI", {0x58, 0xea, 0xea}, 0x04, -1, {0x0240, 0x0241}, 0x20},
	    // SEI does not stop an IRQ that arrived before it took effect; P is pushed with I set.
	    {"SEI", {0xea, 0x78, 0xea}, 0x00, 1, {0x0240, 0x0241}, 0x24},
	    // PLP behaves like CLI and SEI: it pulls 0x00 and 0x04 from 0x01FE and 0x01FF.
	    {"PLP clearing I", {0x28, 0xea, 0xea}, 0x04, -1, {0x0240, 0x0241}, 0x20},
	    {"PLP setting I", {0x28, 0x28, 0xea}, 0x00, 3, {0x0240, 0x0241}, 0x24},
	    // While I is set nothing happens.
	    {"I set", std::vector<uint8_t>(12, 0xea), 0x04, -1, {}, 0},
	};
	for(const auto &factory : all_cores()) {
		for(const auto &test : cases) {
			TestBus bus;
			auto core = start(factory, bus, test.program);
			bus.memory[0x01fe] = 0x00;
			bus.memory[0x01ff] = 0x04;
			core->set(Register::Flags, test.p);
			if(test.assert_after < 0) {
				core->set_irq(true);
			} else {
				bus.callback_cycle = reset_cycles + test.assert_after;
				bus.callback = [&core] { core->set_irq(true); };
			}
			bus.trace.clear();
			core->run_for(24);
			const auto fetches = fetches_before(bus, irq_handler);
			if(test.pushed_p) {
				EXPECT_EQ(std::vector<uint16_t>(fetches.begin(),
				                                fetches.begin() + int(std::min(fetches.size(), test.fetches.size()))),
				          test.fetches)
				    << core->name << ", " << test.name << describe(bus.trace);
				EXPECT_EQ(fetches.size(), test.fetches.size())
				    << core->name << ", " << test.name << describe(bus.trace);
				EXPECT_EQ(bus.memory[uint8_t(core->get(Register::StackPointer) + 1) | 0x100], test.pushed_p)
				    << core->name << ", " << test.name;
			} else {
				EXPECT_EQ(count(bus.trace, Kind::Write), 0) << core->name << ", " << test.name << describe(bus.trace);
			}
		}
	}
}

TEST(M6502Interrupts, WhenAnIRQIsSampledWithinAnInstruction) {
	// Three NOPs; IRQ goes active at the start of the second one's last cycle. The decoder-driven
	// core acts on the requests as they stood at an instruction's last cycle, so it takes the IRQ
	// after that NOP; the micro-op core samples the IRQ a cycle earlier and runs one NOP more.
	for(const auto &factory : all_cores()) {
		TestBus bus;
		auto core = start(factory, bus, {0xea, 0xea, 0xea});
		core->set(Register::Flags, 0x00);
		bus.callback_cycle = reset_cycles + 2;
		bus.callback = [&core] { core->set_irq(true); };
		bus.trace.clear();
		core->run_for(20);
		const std::vector<uint16_t> expected =
		    core->is_mk2 ? std::vector<uint16_t>{0x0240, 0x0241} : std::vector<uint16_t>{0x0240, 0x0241, 0x0242};
		EXPECT_EQ(fetches_before(bus, irq_handler), expected) << core->name << describe(bus.trace);
	}
}

TEST(M6502Interrupts, AnIRQAfterAOneCycleNOPTakesSevenCycles) {
	// The 65C02's one-cycle NOPs leave the sequence after them whole, its two opening reads
	// included. NOP, then the one-cycle NOP 0x03; the IRQ arrives in time to be taken after 0x03,
	// which is a cycle sooner for the micro-op core.
	const auto cores = cores_where([](const Core &core) { return core.family == Family::CMOS; });
	for(const auto &factory : cores) {
		TestBus bus;
		auto core = start(factory, bus, {0xea, 0x03, 0xea});
		core->set(Register::Flags, 0x00);
		bus.callback_cycle = reset_cycles + (core->is_mk2 ? 1 : 0);
		bus.callback = [&core] { core->set_irq(true); };
		core->run_for(12);
		const std::vector<Cycle> expected = {
		    {Kind::OpcodeFetch, 0x0240, 0xea},
		    {Kind::Read, 0x0241, 0x03},
		    {Kind::OpcodeFetch, 0x0241, 0x03},
		    {Kind::Read, 0x0242, 0xea},
		    {Kind::Read, 0x0242, 0xea},
		    {Kind::Write, 0x01fd, 0x02},
		    {Kind::Write, 0x01fc, 0x42},
		    {Kind::Write, 0x01fb, 0x20},
		    {Kind::Read, 0xfffe, uint8_t(irq_handler)},
		    {Kind::Read, 0xffff, uint8_t(irq_handler >> 8)},
		    {Kind::OpcodeFetch, irq_handler, 0xea},
		};
		EXPECT_EQ(prefix(bus.trace, expected.size()), expected) << core->name << describe(bus.trace);
	}
}

TEST(M6502Interrupts, NMIIsTakenOncePerRisingEdge) {
	for(const auto &factory : all_cores()) {
		TestBus bus;
		auto core = start(factory, bus, {0xea, 0xea, 0xea, 0xea});
		core->set_nmi(true);
		bus.trace.clear();
		core->run_for(30);
		EXPECT_EQ(count(bus.trace, Kind::Write), 3) << core->name << describe(bus.trace);
		EXPECT_EQ(first_vector_read(bus.trace), 0xfffa) << core->name;

		core->set_nmi(true); // Still held: nothing new.
		core->run_for(20);
		EXPECT_EQ(count(bus.trace, Kind::Write), 3) << core->name;

		core->set_nmi(false);
		core->set_nmi(true);
		core->run_for(20);
		EXPECT_EQ(count(bus.trace, Kind::Write), 6) << core->name;
	}
}

TEST(M6502Interrupts, ABranchToItselfIsInterrupted) {
	// A program idling in a branch to itself; IRQ or NMI becomes active during the first branch. The
	// micro-op core's 65C02 passes over the requests at the end of a taken branch that stays in its page,
	// so it runs the branch once more than the other cores, and then takes the interrupt.
	struct Case {
		const char *name;
		std::vector<uint8_t> program;
		bool nmi;
		bool cmos_only;
	};
	const Case cases[] = {
	    {"BNE * with IRQ", {0xd0, 0xfe}, false, false},
	    {"BNE * with NMI", {0xd0, 0xfe}, true, false},
	    {"BRA * with IRQ", {0x80, 0xfe}, false, true},
	    {"BRA * with NMI", {0x80, 0xfe}, true, true},
	};
	for(const auto &factory : all_cores()) {
		for(const auto &test : cases) {
			TestBus bus;
			auto core = start(factory, bus, test.program);
			if(test.cmos_only && core->family != Family::CMOS) continue;
			core->set(Register::Flags, 0x00); // Z and I clear.
			// The request comes during the first branch.
			bus.callback_cycle = reset_cycles + 1;
			bus.callback = [&core, nmi = test.nmi] { nmi ? core->set_nmi(true) : core->set_irq(true); };
			bus.trace.clear();
			core->run_for(40);
			const auto fetches = fetches_before(bus, test.nmi ? nmi_handler : irq_handler);
			// The micro-op core sees an IRQ one cycle late, so the first branch is over before it does.
			const bool passes_over = core->family == Family::CMOS && !core->is_mk2;
			const bool sees_late = !test.nmi && !core->is_mk2;
			EXPECT_EQ(fetches, std::vector<uint16_t>(1 + passes_over + sees_late, program_origin))
			    << core->name << ", " << test.name << describe(bus.trace);
			EXPECT_EQ(first_vector_read(bus.trace), test.nmi ? 0xfffa : 0xfffe) << core->name << ", " << test.name;
		}
	}
}

TEST(M6502Interrupts, AnNMIArrivingDuringAnIRQOrBRKTakesItOverWhereThePartDoes) {
	for(const auto &factory : all_cores()) {
		TestBus scratch;
		const bool micro_op_cmos = !factory(scratch)->is_mk2 && factory(scratch)->family == Family::CMOS;

		// An IRQ after a NOP; the NMI arrives with PC pushed, before P is.
		TestBus bus;
		auto core = start(factory, bus, {0xea, 0xea});
		core->set(Register::Flags, 0x00);
		core->set_irq(true);
		bus.callback_cycle = reset_cycles + 2 + 3;
		bus.callback = [&core] { core->set_nmi(true); };
		bus.trace.clear();
		core->run_for(30);
		// The NMOS part and the decoder-driven core's 65C02 take the NMI vector instead, and the
		// NMI is then spent; the micro-op core's 65C02 finishes the IRQ and takes the NMI after.
		EXPECT_EQ(first_vector_read(bus.trace), micro_op_cmos ? 0xfffe : 0xfffa) << core->name << describe(bus.trace);
		EXPECT_EQ(count(bus.trace, Kind::Write), micro_op_cmos ? 6 : 3) << core->name << describe(bus.trace);

		// BRK: only the micro-op core's NMOS part lets an NMI take it over.
		TestBus brk_bus;
		core = start(factory, brk_bus, {0x00, 0xff});
		brk_bus.callback_cycle = reset_cycles + 3;
		brk_bus.callback = [&core] { core->set_nmi(true); };
		brk_bus.trace.clear();
		core->run_for(30);
		const bool hijacked = !core->is_mk2 && core->family == Family::NMOS;
		EXPECT_EQ(first_vector_read(brk_bus.trace), hijacked ? 0xfffa : 0xfffe)
		    << core->name << describe(brk_bus.trace);
		EXPECT_EQ(count(brk_bus.trace, Kind::Write), hijacked ? 3 : 6) << core->name << describe(brk_bus.trace);
	}
}

TEST(M6502Inputs, SOSetsOverflowOnItsRisingEdge) {
	for(const auto &factory : all_cores()) {
		TestBus bus;
		auto core = start(factory, bus, {});
		core->set(Register::Flags, 0x00);
		core->set_overflow(true);
		EXPECT_TRUE(core->get(Register::Flags) & 0x40) << core->name;
		core->set(Register::Flags, 0x00);
		core->set_overflow(true);
		EXPECT_FALSE(core->get(Register::Flags) & 0x40) << core->name << ": a held SO sets V once";
		core->set_overflow(false);
		core->set_overflow(true);
		EXPECT_TRUE(core->get(Register::Flags) & 0x40) << core->name;
	}
}

TEST(M6502Inputs, RDYHoldsOffReadsButNotWrites) {
	const auto cores = cores_where([](const Core &core) { return core.has_ready; });
	ASSERT_FALSE(cores.empty());
	for(const auto &factory : cores) {
		// PHA, NOP. RDY goes active after PHA's second cycle and is released after three cycles
		// of stall, at the next opcode fetch.
		TestBus bus;
		auto core = start(factory, bus, {0x48, 0xea});
		core->set(Register::A, 0x5a);
		int step = 0;
		bus.callback_cycle = reset_cycles + 1;
		bus.callback = [&] {
			core->set_ready(step == 0);
			bus.callback_cycle += 4;
			++step;
		};
		bus.trace.clear();
		core->run_for(8);
		const std::vector<Cycle> expected = {
		    {Kind::OpcodeFetch, 0x0240, 0x48}, {Kind::Read, 0x0241, 0xea}, {Kind::Write, 0x01fd, 0x5a},
		    {Kind::Ready, 0x0241, 0},          {Kind::Ready, 0x0241, 0},   {Kind::Ready, 0x0241, 0},
		    {Kind::OpcodeFetch, 0x0241, 0xea}, {Kind::Read, 0x0242, 0x00},
		};
		EXPECT_EQ(prefix(bus.trace, expected.size()), expected) << core->name << describe(bus.trace);
	}
}

} // namespace
