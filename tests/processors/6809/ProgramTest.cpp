// Whole programs run to their results: loops over indexed data, recursive subroutines with stack
// frames, shifts and flags in a CRC, decimal arithmetic, and an interrupt-driven wait loop.

#include "Programs.hpp"
#include "TestBus.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace MC6809Test;

struct ProgramRig : Rig {
	explicit ProgramRig(const Programs::Program &program) : Rig(program.code), end(program.end) { bus.tracing = false; }
	// Runs to the final BRA *; returns the cycles taken.
	int64_t run() {
		const int64_t cycles = run_until(end);
		EXPECT_EQ(r.pc, end) << "the program did not finish";
		return cycles;
	}
	uint16_t end;
};

TEST(MC6809Programs, ChecksumOverIndexedData) {
	ProgramRig rig(Programs::checksum);
	int sum = 0, exclusive = 0;
	for(int index = 0; index < 256; ++index) {
		const auto byte = uint8_t(index * 37 + 11);
		rig.bus.memory[0x3000 + index] = byte;
		sum += byte;
		exclusive ^= byte;
	}
	rig.bus.memory[0x0010] = 0x5a; // Cleared by the program.
	rig.r.s = 0x8000;

	EXPECT_EQ(rig.run(), 12 + 256 * 39 + 6);
	EXPECT_EQ(rig.bus.word(0x4000), sum);
	EXPECT_EQ(rig.bus.memory[0x0010], exclusive);
	EXPECT_EQ(rig.r.x, 0x3100);
	EXPECT_EQ(rig.r.s, 0x8000); // Every PSHS met its PULS.
}

TEST(MC6809Programs, RecursiveSubroutineWithStackFrames) {
	const std::function<int(int)> fib = [&](int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); };
	const std::function<int64_t(int)> cycles = [&](int n) -> int64_t {
		return n < 2 ? 34 : 102 + cycles(n - 1) + cycles(n - 2);
	};

	for(const int n : {0, 1, 2, 5, 16}) {
		SCOPED_TRACE(n);
		ProgramRig rig(Programs::fibonacci);
		rig.bus.memory[0x1006] = uint8_t(n);
		rig.r.u = 0xbeef;
		EXPECT_EQ(rig.run(), 32 + cycles(n));
		EXPECT_EQ(rig.bus.word(0x4000), fib(n));
		EXPECT_EQ(rig.r.s, 0x8000);
		EXPECT_EQ(rig.r.u, 0xbeef); // Every frame restored its caller's.
	}
}

TEST(MC6809Programs, CRC16OfTheStandardCheckString) {
	ProgramRig rig(Programs::crc16);
	rig.bus.load(0x3000, {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
	rig.run();
	EXPECT_EQ(rig.bus.word(0x4000), 0x31c3); // CRC-16/XMODEM's published check value.
}

TEST(MC6809Programs, DecimalSumWithDAA) {
	ProgramRig rig(Programs::decimal_sum);
	rig.run();
	EXPECT_EQ(rig.bus.memory[0x4000], 0x50); // 4950
	EXPECT_EQ(rig.bus.memory[0x4001], 0x49);
	EXPECT_EQ(rig.bus.memory[0x0020], 0x00);
}

TEST(MC6809Programs, InterruptDrivenWaitLoop) {
	ProgramRig rig(Programs::tick_counter);
	rig.bus.load(0x2000, Programs::tick_handler);
	rig.bus.set_word(0xfff8, 0x2000);

	// A timer raises IRQ every 1,000 cycles; a write to 0xFF00 acknowledges it.
	int64_t next_tick = 1000;
	int vectors = 0;
	rig.bus.observer = [&](BusOperation operation, uint16_t address) {
		if(operation == BusOperation::Write && address == 0xff00) rig.cpu.set_irq_line(false);
		if(operation == BusOperation::ReadVector && address == 0xfff8) ++vectors;
		if(rig.bus.time + 1 >= next_tick) {
			rig.cpu.set_irq_line(true);
			next_tick += 1000;
		}
		return 0;
	};
	rig.run();
	EXPECT_EQ(rig.bus.word(0x0020), 10);
	EXPECT_EQ(vectors, 10);
	EXPECT_TRUE(rig.r.i);
	// The tenth tick comes at 10,000 cycles from power-on; the handler and the loop's tail follow.
	EXPECT_GE(rig.bus.time, 10'000);
	EXPECT_LT(rig.bus.time, 10'100);
}

} // namespace
