// The states in which a processor stops executing but the bus goes on: the NMOS part's JAM
// opcodes, the WDC 65C02's STP and WAI; and how the budget given to run_for is spent, whole
// instructions at a time or cycle by cycle.

#include "Cores.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace M6502Test;
using CPU::MOS6502Esque::Register;

// Runs on and expects the first opcode fetch to be at `address`.
void expect_next_fetch(Core &core, TestBus &bus, uint16_t address) {
	bus.trace.clear();
	core.run_for(20);
	const auto fetch = first_fetch(bus.trace);
	ASSERT_NE(fetch, bus.trace.end()) << core.name << describe(bus.trace);
	EXPECT_EQ(fetch->address, address) << core.name << describe(bus.trace);
}

bool only(const std::vector<Cycle> &trace, Kind kind, uint16_t address) {
	return std::all_of(trace.begin(), trace.end(),
	                   [&](const Cycle &cycle) { return cycle.kind == kind && cycle.address == address; });
}

TEST(M6502Halts, JAMKeepsTheBusCyclingUntilReset) {
	const auto cores = cores_where([](const Core &core) { return core.family == Family::NMOS; });
	ASSERT_FALSE(cores.empty());
	for(const auto &factory : cores) {
		for(const uint8_t jam : {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xb2, 0xd2, 0xf2}) {
			TestBus bus;
			const auto core = start(factory, bus, {jam});
			core->run_for(100);
			EXPECT_EQ(bus.cycles, 7 + 100) << core->name << ": time goes on";
			EXPECT_TRUE(core->is_jammed()) << core->name;
			ASSERT_GE(bus.trace.size(), 7u);
			const std::vector<Cycle> opening = {
			    {Kind::OpcodeFetch, 0x0240, jam}, {Kind::Read, 0x0241, 0x00}, {Kind::Read, 0xffff, 0x30},
			    {Kind::Read, 0xfffe, 0x00},       {Kind::Read, 0xfffe, 0x00},
			};
			EXPECT_EQ(std::vector<Cycle>(bus.trace.begin(), bus.trace.begin() + 5), opening)
			    << core->name << describe(bus.trace);
			EXPECT_TRUE(only({bus.trace.begin() + 5, bus.trace.end()}, Kind::Read, 0xffff)) << core->name;

			// Neither interrupt gets it out.
			bus.trace.clear();
			core->set(Register::Flags, 0x00);
			core->set_irq(true);
			core->set_nmi(true);
			core->run_for(50);
			EXPECT_TRUE(core->is_jammed()) << core->name;
			EXPECT_TRUE(only(bus.trace, Kind::Read, 0xffff)) << core->name << describe(bus.trace);

			// Reset does: its sequence; then the NMI asked for while jammed, still pending, is taken.
			core->set_irq(false);
			core->set_nmi(false);
			core->set_reset(true);
			core->run_for(2);
			core->set_reset(false);
			bus.trace.clear();
			core->run_for(20);
			EXPECT_FALSE(core->is_jammed()) << core->name;
			const auto fetch = first_fetch(bus.trace);
			ASSERT_NE(fetch, bus.trace.end()) << core->name << describe(bus.trace);
			EXPECT_NE(std::find(bus.trace.cbegin(), fetch, Cycle{Kind::Read, 0xfffc, 0x00}), fetch)
			    << core->name << describe(bus.trace);
			EXPECT_EQ(fetch->address, nmi_handler) << core->name << describe(bus.trace);
		}
	}
}

TEST(M6502Halts, TheMicroOpCoreLeavesAJamOnAnyChangeOfTheResetInput) {
	// The Electron frees a jammed processor on both the press and the release of Break; after a
	// release the processor carries on from where it jammed.
	const auto cores = cores_where([](const Core &core) { return core.family == Family::NMOS && !core.is_mk2; });
	ASSERT_FALSE(cores.empty());
	for(const auto &factory : cores) {
		TestBus bus;
		const auto core = start(factory, bus, {0x02, 0xea});
		core->run_for(20);
		ASSERT_TRUE(core->is_jammed()) << core->name;
		core->set_reset(false);
		EXPECT_FALSE(core->is_jammed()) << core->name;
		expect_next_fetch(*core, bus, 0x0241);
	}
}

TEST(M6502Halts, STPIdlesUntilReset) {
	const auto cores = cores_where([](const Core &core) { return core.has_wait_and_stop; });
	ASSERT_FALSE(cores.empty());
	for(const auto &factory : cores) {
		TestBus bus;
		const auto core = start(factory, bus, {0xdb});
		core->set(Register::Flags, 0x00);
		// IRQ and NMI arrive once the processor has stopped, and change nothing.
		bus.callback_cycle = 7 + 5;
		bus.callback = [&core] {
			core->set_irq(true);
			core->set_nmi(true);
		};
		core->run_for(40);
		ASSERT_GE(bus.trace.size(), 3u);
		EXPECT_EQ(bus.cycles, 7 + 40) << core->name;
		EXPECT_TRUE(only({bus.trace.begin() + 2, bus.trace.end()}, Kind::Idle, 0xffff))
		    << core->name << describe(bus.trace);

		// A reset ends it; then the pending NMI is taken.
		core->set_reset(true);
		core->run_for(10);
		core->set_reset(false);
		expect_next_fetch(*core, bus, nmi_handler);
	}
}

TEST(M6502Halts, WAIIdlesUntilAnInterruptThatIIsNotMasking) {
	const auto cores = cores_where([](const Core &core) { return core.has_wait_and_stop; });
	ASSERT_FALSE(cores.empty());
	for(const auto &factory : cores) {
		for(const bool interrupts_enabled : {false, true}) {
			TestBus bus;
			const auto core = start(factory, bus, {0xcb, 0xea});
			core->set(Register::Flags, interrupts_enabled ? 0x00 : 0x04);
			core->set_irq(true);
			core->run_for(30);
			if(interrupts_enabled) {
				// The IRQ ends the wait and is taken.
				EXPECT_EQ(bus.trace.back().address >> 8, 0x30) << core->name << describe(bus.trace);
				continue;
			}
			// With I set the IRQ leaves it waiting; an NMI does not.
			ASSERT_GE(bus.trace.size(), 3u);
			EXPECT_TRUE(only({bus.trace.begin() + 2, bus.trace.end()}, Kind::Idle, 0xffff))
			    << core->name << describe(bus.trace);
			core->set_nmi(true);
			expect_next_fetch(*core, bus, nmi_handler);
		}
	}
}

TEST(M6502Budget, CallsEndAtTheCycleOrInstructionTheCoreStopsAt) {
	for(const auto &factory : all_cores()) {
		// LDA 0x1234 (four cycles), then NOPs.
		TestBus bus;
		const auto core = start(factory, bus, {0xad, 0x34, 0x12, 0xea, 0xea});
		if(core->stops_at_any_cycle) {
			for(int cycle = 1; cycle <= 6; ++cycle) {
				core->run_for(1);
				EXPECT_EQ(int(bus.trace.size()), cycle) << core->name;
			}
			continue;
		}
		// A whole instruction for one cycle of budget; the overrun is paid before the next.
		core->run_for(1);
		EXPECT_EQ(bus.trace.size(), 4u) << core->name;
		core->run_for(3);
		EXPECT_EQ(bus.trace.size(), 4u) << core->name;
		core->run_for(1);
		EXPECT_EQ(bus.trace.size(), 6u) << core->name;
	}
}

} // namespace
