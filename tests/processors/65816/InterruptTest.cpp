// Exceptions in both modes: the vector each one takes, what it pushes and where it leaves S and
// P; which request wins when several arrive; when an IRQ is seen after CLI and SEI; block moves
// interrupted between bytes and resumed; abort; and WAI and STP, which stop the processor but
// never time.

#include "TestBus.hpp"

#include <gtest/gtest.h>

namespace {

using namespace M65816Test;

constexpr auto W = BusOperation::Write;

// Each vector points at a handler of its own: 0x8000 + the vector's low byte.
void set_vectors(TestBus &bus) {
	for(uint16_t vector = 0xffe4; vector < 0xfffe; vector += 2)
		bus.set_vector(vector, uint16_t(0x8000 | (vector & 0xff)));
	bus.set_vector(0xfffe, 0x80fe);
}

std::vector<Cycle> writes(const TestBus &bus) {
	std::vector<Cycle> result;
	for(const auto &cycle : bus.trace)
		if(cycle.operation == W) result.push_back(cycle);
	return result;
}

enum class Source { IRQ, NMI, Abort, BRK, COP, Reset };

void raise(Processor &processor, Source source) {
	switch(source) {
	case Source::IRQ:
		processor.set_irq_input(true);
		break;
	case Source::NMI:
		processor.request_nmi();
		break;
	case Source::Abort:
		processor.request_abort();
		break;
	case Source::Reset:
		processor.request_reset();
		break;
	default: // BRK and COP are instructions.
		break;
	}
}

struct VectorRow {
	const char *name;
	Source source;
	bool emulated;
	uint16_t vector;
	std::vector<Cycle> pushes;
	uint16_t s_after;
	uint8_t p_after;
};

TEST(WDC65816Interrupts, VectorsAndPushesInEachMode) {
	// Native rows run from 12:0200 with P = 0x09 (decimal and carry set) and both widths 16 bits;
	// emulation rows from 00:0200. A hardware interrupt or abort arrives during a NOP; BRK and COP
	// carry a signature byte. Native mode pushes the program bank and P as it stands; emulation
	// mode pushes P with bit 4 set by BRK and COP only.
	const VectorRow rows[] = {
	    {"IRQ, native",
	     Source::IRQ,
	     false,
	     0xffee,
	     {{W, 0x1ff, 0x12}, {W, 0x1fe, 0x02}, {W, 0x1fd, 0x01}, {W, 0x1fc, 0x09}},
	     0x01fb,
	     0x05},
	    {"NMI, native",
	     Source::NMI,
	     false,
	     0xffea,
	     {{W, 0x1ff, 0x12}, {W, 0x1fe, 0x02}, {W, 0x1fd, 0x01}, {W, 0x1fc, 0x09}},
	     0x01fb,
	     0x05},
	    {"abort, native",
	     Source::Abort,
	     false,
	     0xffe8,
	     {{W, 0x1ff, 0x12}, {W, 0x1fe, 0x02}, {W, 0x1fd, 0x00}, {W, 0x1fc, 0x09}},
	     0x01fb,
	     0x05},
	    {"BRK, native",
	     Source::BRK,
	     false,
	     0xffe6,
	     {{W, 0x1ff, 0x12}, {W, 0x1fe, 0x02}, {W, 0x1fd, 0x02}, {W, 0x1fc, 0x09}},
	     0x01fb,
	     0x05},
	    {"COP, native",
	     Source::COP,
	     false,
	     0xffe4,
	     {{W, 0x1ff, 0x12}, {W, 0x1fe, 0x02}, {W, 0x1fd, 0x02}, {W, 0x1fc, 0x09}},
	     0x01fb,
	     0x05},
	    {"reset, native", Source::Reset, false, 0xfffc, {}, 0x01ff, 0x35},
	    {"IRQ, emulation",
	     Source::IRQ,
	     true,
	     0xfffe,
	     {{W, 0x1ff, 0x02}, {W, 0x1fe, 0x01}, {W, 0x1fd, 0x29}},
	     0x01fc,
	     0x35},
	    {"NMI, emulation",
	     Source::NMI,
	     true,
	     0xfffa,
	     {{W, 0x1ff, 0x02}, {W, 0x1fe, 0x01}, {W, 0x1fd, 0x29}},
	     0x01fc,
	     0x35},
	    {"abort, emulation",
	     Source::Abort,
	     true,
	     0xfff8,
	     {{W, 0x1ff, 0x02}, {W, 0x1fe, 0x00}, {W, 0x1fd, 0x29}},
	     0x01fc,
	     0x35},
	    {"BRK, emulation",
	     Source::BRK,
	     true,
	     0xfffe,
	     {{W, 0x1ff, 0x02}, {W, 0x1fe, 0x02}, {W, 0x1fd, 0x39}},
	     0x01fc,
	     0x35},
	    {"COP, emulation",
	     Source::COP,
	     true,
	     0xfff4,
	     {{W, 0x1ff, 0x02}, {W, 0x1fe, 0x02}, {W, 0x1fd, 0x39}},
	     0x01fc,
	     0x35},
	    {"reset, emulation", Source::Reset, true, 0xfffc, {}, 0x01ff, 0x35},
	};

	for(const auto &row : rows) {
		TestBus bus;
		Processor processor(bus);
		const State state{.emulated = row.emulated, .p = 0x09, .pbr = uint8_t(row.emulated ? 0x00 : 0x12)};
		const std::vector<uint8_t> program = row.source == Source::BRK   ? std::vector<uint8_t>{0x00, 0xff}
		                                     : row.source == Source::COP ? std::vector<uint8_t>{0x02, 0xff}
		                                                                 : std::vector<uint8_t>{0xea, 0xea};
		prepare(processor, bus, state, 0x0200, program);
		set_vectors(bus);

		// The request arrives during the instruction's first cycle.
		bus.callback_cycle = 0;
		bus.callback = [&] { raise(processor, row.source); };
		// The NOP and the sequence after it, or BRK or COP, up to the handler's first fetch.
		run_instruction(processor, bus);

		std::vector<Cycle> vector_fetches;
		for(const auto &cycle : bus.trace)
			if(cycle.operation == BusOperation::VectorFetch) vector_fetches.push_back(cycle);
		ASSERT_EQ(vector_fetches.size(), 2u) << row.name;
		EXPECT_EQ(vector_fetches[0].address, row.vector) << row.name;
		EXPECT_EQ(vector_fetches[1].address, row.vector + 1u) << row.name;
		EXPECT_EQ(writes(bus), row.pushes) << row.name;
		EXPECT_EQ(bus.last_fetch, 0x8000u | (row.vector & 0xff)) << row.name;
		EXPECT_EQ(processor.get_register_value(Register::ProgramBank), 0) << row.name;
		EXPECT_EQ(processor.get_register_value(Register::StackPointer), row.s_after) << row.name;
		EXPECT_EQ(processor.get_register_value(Register::Flags), row.p_after) << row.name;
		EXPECT_EQ(processor.get_register_value(Register::EmulationFlag), row.emulated || row.source == Source::Reset)
		    << row.name;
	}
}

// An NMI that arrives before the vector is picked takes over the sequence under way; one that
// arrives after it is taken at the next boundary.
TEST(WDC65816Interrupts, NMITakesOverBRKUntilTheVectorIsPicked) {
	// BRK in native mode: fetch, signature and three pushes (cycles 0 to 4), then the vector is
	// picked, then the push of P and the vector fetches.
	const std::pair<int, std::vector<uint32_t>> rows[] = {
	    {4, {0xffea, 0xffeb}},
	    {5, {0xffe6, 0xffe7, 0xffea, 0xffeb}},
	};
	for(const auto &[cycle, vectors] : rows) {
		TestBus bus;
		Processor processor(bus);
		prepare(processor, bus, State{}, 0x0200, {0x00, 0xff});
		set_vectors(bus);
		for(uint32_t address = 0x80e0; address < 0x8100; ++address)
			bus.memory[address] = 0xea;
		bus.callback_cycle = cycle;
		bus.callback = [&] { processor.request_nmi(); };
		run_instruction(processor, bus);

		std::vector<uint32_t> vector_fetches;
		for(const auto &traced : bus.trace)
			if(traced.operation == BusOperation::VectorFetch) vector_fetches.push_back(traced.address);
		EXPECT_EQ(vector_fetches, vectors) << "NMI during cycle " << cycle;
		EXPECT_EQ(bus.last_fetch, 0x80eau) << "NMI during cycle " << cycle;

		// The NMI is taken once only.
		run_instruction(processor, bus);
		EXPECT_EQ(bus.last_fetch, 0x80ebu) << "NMI during cycle " << cycle;
	}
}

// The instruction boundary acts on requests sampled before the instruction's last cycle, with the
// I flag as it was then.
TEST(WDC65816Interrupts, IRQSeenOneInstructionAfterCLIButStraightAfterSEI) {
	struct Row {
		const char *name;
		uint8_t p;
		std::vector<uint8_t> program;
		int instructions_before_irq;
	};
	const Row rows[] = {
	    {"CLI", 0x34, {0x58, 0xea, 0xea}, 2},
	    {"SEI", 0x30, {0x78, 0xea, 0xea}, 1},
	    {"PLP clearing I", 0x34, {0x28, 0xea, 0xea}, 2},
	};
	for(const auto &row : rows) {
		TestBus bus;
		Processor processor(bus);
		prepare(processor, bus, State{.p = row.p, .s = 0x01f0}, 0x0200, row.program);
		set_vectors(bus);
		processor.set_irq_input(true);

		while(bus.last_fetch != 0x80ee && bus.cycles < 100)
			processor.run_for(Cycles(1));
		int instructions = 0;
		for(const auto &cycle : bus.trace)
			instructions += cycle.operation == BusOperation::OpcodeFetch && cycle.address != 0x80ee;
		EXPECT_EQ(instructions, row.instructions_before_irq) << row.name;
	}
}

// A block move is interruptible between bytes: the IRQ pushes the move's own address, and the
// return resumes it where it stopped.
TEST(WDC65816Interrupts, BlockMoveInterruptedAndResumed) {
	struct Row {
		const char *name;
		uint8_t opcode;
		uint16_t x, y, x_after, y_after;
		uint16_t destination; // The lowest address written.
	};
	const Row rows[] = {
	    {"MVN", 0x54, 0x1000, 0x2000, 0x1004, 0x2004, 0x2000},
	    {"MVP", 0x44, 0x1003, 0x2003, 0x0fff, 0x1fff, 0x2000},
	};
	for(const auto &row : rows) {
		TestBus bus;
		Processor processor(bus);
		// Move four bytes from bank 1 to bank 2 with 16-bit registers; the IRQ handler returns.
		prepare(processor, bus, State{.p = 0x00, .a = 3, .x = row.x, .y = row.y}, 0x0200,
		        {row.opcode, 0x02, 0x01, 0xea});
		set_vectors(bus);
		bus.memory[0x80ee] = 0x40; // RTI
		bus.load({0x11, 0x22, 0x33, 0x44}, 0x011000);

		// Raise the IRQ during the second byte's move; drop it once the sequence fetches its vector.
		int interrupts = 0;
		uint16_t pushed_pc = 0;
		while(bus.cycles < 200 && bus.last_fetch != 0x0203) {
			processor.run_for(Cycles(1));
			if(bus.cycles == 9) processor.set_irq_input(true);
			const auto &cycle = bus.trace.back();
			if(cycle.operation == BusOperation::VectorFetch && cycle.address == 0xffee) {
				processor.set_irq_input(false);
				++interrupts;
				pushed_pc = uint16_t(bus.memory[0x01fd] | (bus.memory[0x01fe] << 8));
			}
		}

		EXPECT_EQ(interrupts, 1) << row.name;
		EXPECT_EQ(pushed_pc, 0x0200) << row.name;
		for(uint16_t offset = 0; offset < 4; ++offset) {
			EXPECT_EQ(bus.memory[0x020000 + row.destination + offset], 0x11 * (offset + 1)) << row.name;
		}
		EXPECT_EQ(processor.get_register_value(Register::A), 0xffff) << row.name;
		EXPECT_EQ(processor.get_register_value(Register::X), row.x_after) << row.name;
		EXPECT_EQ(processor.get_register_value(Register::Y), row.y_after) << row.name;
		EXPECT_EQ(processor.get_register_value(Register::DataBank), 0x02) << row.name;
	}
}

// An aborted instruction changes no register, and the abort returns to it.
TEST(WDC65816Interrupts, AbortUndoesTheInstruction) {
	TestBus bus;
	Processor processor(bus);
	// Native, 16 bits: LDA #$5555; PHA would change A and S. The abort arrives during LDA's last cycle.
	prepare(processor, bus, State{.p = 0x00, .a = 0x1234, .s = 0x01f0}, 0x0200, {0xa9, 0x55, 0x55, 0x48});
	set_vectors(bus);
	bus.callback_cycle = 2;
	bus.callback = [&] { processor.request_abort(); };
	run_instruction(processor, bus);

	EXPECT_EQ(bus.last_fetch, 0x80e8u);
	EXPECT_EQ(processor.get_register_value(Register::A), 0x1234);
	EXPECT_EQ(bus.memory[0x01ee] | (bus.memory[0x01ef] << 8), 0x0200) << "the return address is the aborted opcode's";
	EXPECT_EQ(processor.get_register_value(Register::StackPointer), 0x01ec);
}

// WAI waits in Ready cycles and STP in Idle cycles, each at 0xffffff and each costing time.
struct WaitRow {
	const char *name;
	uint8_t opcode;
	uint8_t p;
	Source source;
	bool ends;
	uint32_t next_fetch; // Where the processor goes when the wait ends.
};

TEST(WDC65816Interrupts, WaitAndStopHoldUntilTheirRequests) {
	const WaitRow rows[] = {
	    {"WAI, then IRQ with I clear: the IRQ is taken", 0xcb, 0x30, Source::IRQ, true, 0x80ee},
	    {"WAI, then IRQ with I set: the next instruction runs", 0xcb, 0x34, Source::IRQ, true, 0x0201},
	    {"WAI, then NMI", 0xcb, 0x34, Source::NMI, true, 0x80ea},
	    {"WAI, then reset", 0xcb, 0x34, Source::Reset, true, 0x80fc},
	    {"STP, then IRQ", 0xdb, 0x30, Source::IRQ, false, 0},
	    {"STP, then NMI", 0xdb, 0x30, Source::NMI, false, 0},
	    {"STP, then reset", 0xdb, 0x30, Source::Reset, true, 0x80fc},
	};
	for(const auto &row : rows) {
		TestBus bus;
		Processor processor(bus);
		prepare(processor, bus, State{.p = row.p}, 0x0200, {row.opcode, 0xea});
		set_vectors(bus);

		// Three cycles for the instruction, then a thousand spent waiting.
		processor.run_for(Cycles(1003));
		ASSERT_EQ(bus.cycles, 1003) << row.name;
		const auto wait_kind = row.opcode == 0xcb ? BusOperation::Ready : BusOperation::Idle;
		EXPECT_EQ(bus.trace.back(), (Cycle{wait_kind, 0xffffff, 0xff})) << row.name;
		EXPECT_EQ(bus.trace[3], bus.trace.back()) << row.name;

		raise(processor, row.source);
		bus.trace.clear();
		processor.run_for(Cycles(20));
		EXPECT_EQ(bus.cycles, 1023) << row.name;

		std::vector<uint32_t> fetches;
		for(const auto &cycle : bus.trace)
			if(cycle.operation == BusOperation::OpcodeFetch) fetches.push_back(cycle.address);
		if(row.ends) {
			ASSERT_FALSE(fetches.empty()) << row.name;
			EXPECT_EQ(fetches.front(), row.next_fetch) << row.name;
			// The wait ends at once: the next fetch or exception sequence is the next cycle.
			EXPECT_NE(bus.trace.front().operation, wait_kind) << row.name;
		} else {
			EXPECT_TRUE(fetches.empty()) << row.name;
			EXPECT_EQ(bus.trace.back().operation, wait_kind) << row.name;
		}
	}
}

// However a machine answers the cycles of a stopped processor, run_for spends its budget and
// returns.
TEST(WDC65816Interrupts, StoppedProcessorAdvancesTimeWhateverTheMachineAnswers) {
	TestBus bus;
	Processor processor(bus);
	prepare(processor, bus, State{}, 0x0200, {0xdb});
	processor.run_for(Cycles(3));
	bus.cycle_length = 0;
	bus.trace.clear();
	processor.run_for(Cycles(100));
	EXPECT_EQ(bus.trace.size(), 100u);
}

} // namespace
