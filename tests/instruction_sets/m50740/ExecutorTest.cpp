// The M50740 executor: whole test firmware (instructions, timers and interrupts), and the edge cases
// that firmware cannot observe, through a recording port handler.

#include "TestInputs.hpp"
#include "instruction_sets/m50740/TestFirmware.hpp"

#include "instruction_sets/m50740/Executor.hpp"
#include "utility/MemoryFill.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace InstructionSet::M50740;
using M50740Test::Image;
using M50740Test::Ports;

namespace {

// An executor running one of the test firmware images.
class M50740Firmware : public ::testing::Test {
protected:
	Ports ports;
	Executor executor{ports};

	// False when the firmware was not assembled.
	bool load(const char *name) {
		const auto rom = M50740Test::firmware(name);
		if(rom.empty()) return false;
		executor.set_rom(rom);
		return true;
	}

	// Runs until a RAM byte becomes non-zero, within a cap; returns that byte.
	uint8_t run_until_set(uint16_t address, int64_t cap_cycles) {
		for(int64_t run = 0; run < cap_cycles && !executor.peek(address); run += 400)
			executor.run_for(Cycles(400));
		return executor.peek(address);
	}
};

constexpr const char *NotAssembled = "the M50740 test firmware was not assembled (ca65 missing)";

} // namespace

TEST_F(M50740Firmware, InstructionTestPasses) {
	if(!load("instructions")) VYBRM_SKIP_WITHOUT_TEST_INPUT() << NotAssembled;
	ASSERT_EQ(executor.program_counter(), 0x1000);
	// RAM wakes up random; the firmware clears its status byte first thing.
	executor.run_for(Cycles(4 * 20));

	constexpr uint16_t Status = 0x10, Group = 0x11, Step = 0x12, Actual = 0x13;
	const uint8_t status = run_until_set(Status, 4'000'000);
	EXPECT_EQ(status, 0xa5) << "failed in group " << int(executor.peek(Group)) << ", check " << int(executor.peek(Step))
	                        << ": A was " << std::hex << int(executor.peek(Actual)) << ", PC "
	                        << executor.program_counter();
}

// The timers against the count-down rule: a counter holding v with latch L, counted down by k, ends at
// v - k if that is not negative; otherwise it underflows (v - k) / d + 1 times for d = L (256 for 0)
// and ends at L - ((k - v) mod d). The firmware's counters move by one prescaler clock at a time (no
// instruction lasts eight cycles past a prescaler clock and the latches are above 2), so the reference
// counts clock by clock.
TEST_F(M50740Firmware, TimersInterruptOnTheRulesUnderflows) {
	if(!load("timers")) VYBRM_SKIP_WITHOUT_TEST_INPUT() << NotAssembled;

	struct Counter {
		int value, latch;
		int count(int k) {
			const int result = value - k;
			if(result >= 0) {
				value = result;
				return 0;
			}
			const int period = latch ? latch : 256;
			value = (latch - (-result) % period) & 0xff;
			return -result / period + 1;
		}
	};

	constexpr int64_t Budget = 20'000;
	executor.run_for(Cycles(4 * Budget));
	const int64_t spent = Budget - executor.cycles_remaining();

	// Written at cycles 38 (prescaler 12) and 34 (prescaler X), after the timers; the writes follow the
	// charge of the instruction making them, so the clocks counted from then on are these.
	Counter prescaler_12{7, 7}, timer1{4, 4}, timer2{9, 9}, prescaler_x{5, 5}, timer_x{11, 11};
	int expected1 = 0, expected2 = 0, expected_x = 0;
	for(int64_t clock = 38 / 4; clock < spent / 4; clock++) {
		if(const int underflows = prescaler_12.count(1)) {
			expected1 += timer1.count(underflows) != 0;
			expected2 += timer2.count(underflows) != 0;
		}
	}
	for(int64_t clock = 34 / 4; clock < spent / 4; clock++) {
		if(const int underflows = prescaler_x.count(1)) expected_x += timer_x.count(underflows) != 0;
	}
	ASSERT_GT(expected1, 100);

	// Each underflow is an interrupt taken, or, if it came in the last instruction, one still pending.
	const int taken1 = executor.peek(0x20) + bool(executor.interrupt_control() & 0x20);
	const int taken2 = executor.peek(0x21) + bool(executor.interrupt_control() & 0x08);
	const int taken_x = executor.peek(0x22) + bool(executor.timer_control() & 0x80);
	EXPECT_EQ(taken1, expected1);
	EXPECT_EQ(taken2, expected2);
	EXPECT_EQ(taken_x, expected_x);

	// And every RTI went back to the idle loop.
	executor.run_for(Cycles(4 * 200));
	EXPECT_GE(executor.program_counter(), 0x1000);
	EXPECT_LT(executor.program_counter(), 0x1040);
}

TEST_F(M50740Firmware, RequestRaisedWhileMaskedIsTakenOnceUnmasked) {
	if(!load("pending")) VYBRM_SKIP_WITHOUT_TEST_INPUT() << NotAssembled;
	executor.run_for(Cycles(4 * 2000));

	EXPECT_EQ(executor.peek(0x22) & 0x30, 0x30) << "timer 1's request latched beside its enable";
	EXPECT_EQ(executor.peek(0x20), 0) << "nothing taken while I was set";
	EXPECT_EQ(executor.peek(0x21), 1) << "taken at the first boundary after CLI";
	EXPECT_EQ(executor.peek(0x23), 4) << "accepting it set I";
	EXPECT_EQ(executor.peek(0x24), 0x77) << "RTI resumed the interrupted code";
}

// Run-loop and port edges: a short image at 0x1000 run for the given input cycles, one call each.
TEST(M50740Executor, RunLoopAndPortEdges) {
	struct Case {
		const char *name;
		std::vector<uint8_t> code;
		std::vector<int> runs;
		uint16_t pc;
		int32_t remaining;
		std::vector<Ports::Output> outputs;
		std::optional<uint8_t> ram0;
	};
	const std::vector<uint8_t> nops = {0xea, 0xea, 0xea, 0xea};
	const std::vector<uint8_t> jsr = {0x20, 0x10, 0x10}; // JSR $1010 (6 cycles), then NOPs at 0x1010
	const Case cases[] = {
	    {"fewer than 4 input cycles run nothing", nops, {3}, 0x1000, 0, {}, {}},
	    {"the fourth makes a cycle: one NOP", nops, {3, 1}, 0x1001, -1, {}, {}},
	    {"a 6-cycle instruction on a budget of 1 overruns to -5", jsr, {4}, 0x1010, -5, {}, {}},
	    {"the overrun is paid first: 20 input cycles run nothing", jsr, {4, 20}, 0x1010, 0, {}, {}},
	    {"24 more run the next instruction", jsr, {4, 24}, 0x1011, -1, {}, {}},
	    {"a port drives its latch OR NOT direction; reading it mixes latch and pins",
	     {0x3c, 0x0f, 0xe1, 0x3c, 0x5a, 0xe0, 0xa5, 0xe0, 0x85, 0x00}, // LDM #$0F,$E1; LDM #$5A,$E0; LDA $E0; STA $00
	     {4 * 15},
	     0x100a,
	     0,
	     {{0, 0xff}, {0, 0xfa}},
	     0xca},
	    {"a direction write reaches the handler even unchanged",
	     {0x3c, 0x00, 0xe3, 0x3c, 0x00, 0xe3}, // LDM #$00,$E3 twice
	     {4 * 8},
	     0x1006,
	     0,
	     {{1, 0xff}, {1, 0xff}},
	     {}},
	};

	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Image image;
		image.bytes.assign(4096, 0xea);
		image.reset_to(0x1000);
		for(size_t i = 0; i < c.code.size(); i++)
			image.bytes[i] = c.code[i];
		Ports ports;
		ports.inputs[0] = 0xc3;
		Executor executor(ports);
		executor.set_rom(image.bytes);
		for(const int run : c.runs)
			executor.run_for(Cycles(run));
		EXPECT_EQ(executor.program_counter(), c.pc);
		EXPECT_EQ(executor.cycles_remaining(), c.remaining);
		EXPECT_EQ(ports.outputs, c.outputs);
		if(c.ram0) {
			EXPECT_EQ(executor.peek(0), *c.ram0);
		}
	}
}

TEST(M50740Executor, RegisterPageReadsRunTheHandlerFirst) {
	Image image;
	// LDA $60; STA $10; LDA $D0; STA $11; LDA $E6; STA $12; LDA $E3; STA $13; BRA *
	image.reset_to(0x1000).at(0x1000, {0xa5, 0x60, 0x85, 0x10, 0xa5, 0xd0, 0x85, 0x11, 0xa5, 0xe6, 0x85, 0x12, 0xa5,
	                                   0xe3, 0x85, 0x13, 0x80, 0xfe});
	Ports ports;
	Executor executor(ports);
	executor.set_rom(image.bytes);
	executor.run_for(Cycles(4 * 60));

	EXPECT_EQ(executor.peek(0x10), 0xff);
	EXPECT_EQ(executor.peek(0x11), 0x00);
	EXPECT_EQ(executor.peek(0x12), 0xff);
	EXPECT_EQ(executor.peek(0x13), 0x00) << "port 1's direction register, as constructed";
	EXPECT_TRUE(ports.trace.empty()) << "a direction read asks nothing of the pins";
	// Each catch-up brings the handler to the end of the instruction making the access: 3 cycles for
	// the first LDA zp, then a 4-cycle STA and a 3-cycle LDA between each of the others.
	EXPECT_EQ(ports.catch_ups, (std::vector<int64_t>{3, 7, 7, 7}));
}

TEST(M50740Executor, TFlagOperationOnAPortReadsThenWritesIt) {
	Image image;
	// LDX #$E0; LDM #$0F,$E1; LDM #$3C,$E0; LDM #$F5,$30; SET; AND $30; CLT; BRA *
	image.reset_to(0x1000).at(
	    0x1000, {0xa2, 0xe0, 0x3c, 0x0f, 0xe1, 0x3c, 0x3c, 0xe0, 0x3c, 0xf5, 0x30, 0x32, 0x25, 0x30, 0x12, 0x80, 0xfe});
	Ports ports;
	ports.inputs[0] = 0xc3;
	Executor executor(ports);
	executor.set_rom(image.bytes);
	executor.run_for(Cycles(4 * 2 + 4 * 4 * 3 + 4 * 2));
	ports.trace.clear();
	executor.run_for(Cycles(4 * 6)); // AND zp, with T's 3 extra cycles

	// M(X) reads ((latch ^ pins) & direction) ^ pins = $CC; AND $F5 gives $C4, driven as $C4 | $F0.
	EXPECT_EQ(ports.trace, "R0 W0=F4 ");
	EXPECT_EQ(executor.cycles_remaining(), 0);
	EXPECT_EQ(executor.a(), 0);
}

TEST(M50740Executor, APushIntoTheRegisterPageIsLostButRunsTheHandler) {
	Image image;
	// LDX #$70; TXS; LDA #$12; PHA; BRA *
	image.reset_to(0x1000).at(0x1000, {0xa2, 0x70, 0x9a, 0xa9, 0x12, 0x48, 0x80, 0xfe});
	Ports ports;
	Executor executor(ports);
	executor.set_rom(image.bytes);
	executor.run_for(Cycles(4 * 9));
	EXPECT_EQ(executor.s(), 0x6f);
	EXPECT_EQ(ports.catch_ups, (std::vector<int64_t>{9}));
	EXPECT_TRUE(ports.outputs.empty());
}

TEST(M50740Executor, BitBranchOnAPortSeesItChange) {
	Image image;
	// LDM #0,$10; loop: BBC 7,$E4,loop; LDM #$77,$10; BRA *
	image.reset_to(0x1000).at(0x1000, {0x3c, 0x00, 0x10, 0xf7, 0xe4, 0xfd, 0x3c, 0x77, 0x10, 0x80, 0xfe});
	Ports ports;
	Executor executor(ports);
	executor.set_rom(image.bytes);
	executor.run_for(Cycles(4000));
	EXPECT_EQ(executor.peek(0x10), 0x00);
	EXPECT_EQ(executor.program_counter(), 0x1003);
	ports.inputs[2] = 0x80;
	executor.run_for(Cycles(400));
	EXPECT_EQ(executor.peek(0x10), 0x77);
}

TEST(M50740Executor, IndirectJumpsTakeTheirHighByteFromTheNextAddress) {
	Image image;
	// LDM #$10,$00; JMP ($10FF) → $1020: LDM #$11,$10; JMP ($1FFF) → low from $1FFF, high from $0000
	image.reset_to(0x1000).at(0x1000, {0x3c, 0x10, 0x00, 0x6c, 0xff, 0x10});
	image.at(0x10ff, {0x20, 0x10});
	image.at(0x1020, {0x3c, 0x11, 0x10, 0x6c, 0xff, 0x1f});
	image.at(0x1010, {0x3c, 0x77, 0x11, 0x80, 0xfe}); // $1FFF holds $10, the reset vector's high byte
	Ports ports;
	Executor executor(ports);
	executor.set_rom(image.bytes);
	executor.run_for(Cycles(4 * 40));
	EXPECT_EQ(executor.peek(0x10), 0x11);
	EXPECT_EQ(executor.peek(0x11), 0x77);
}

TEST(M50740Executor, CodeRunningOffTheTopGoesOnAtTheBottom) {
	// The reset vector's bytes are code too: $17EA puts NOP at $1FFE and BBC0 zp,rel at $1FFF, whose
	// operands come from $0000 and $0001; PC then wraps to $0002, where a JMP waits in RAM.
	Image image;
	image.reset_to(0x17ea);
	image.at(0x17ea, {0x3c, 0x20, 0x00,   // LDM #$20,$00: the BBC0's zero-page address
	                  0x3c, 0x01, 0x20,   // LDM #$01,$20: bit 0 set, so no branch
	                  0x3c, 0x4c, 0x02,   // LDM #$4C,$02
	                  0x3c, 0x50, 0x03,   // LDM #$50,$03
	                  0x3c, 0x10, 0x04,   // LDM #$10,$04: JMP $1050
	                  0x4c, 0xf0, 0x1f}); // JMP $1FF0, into NOPs
	for(uint16_t address = 0x1ff0; address < 0x1ffe; address++)
		image.at(address, {0xea});
	image.at(0x1050, {0x3c, 0x77, 0x10, 0x80, 0xfe});
	Ports ports;
	Executor executor(ports);
	executor.set_rom(image.bytes);
	executor.run_for(Cycles(4 * 200));
	EXPECT_EQ(executor.peek(0x10), 0x77);
	EXPECT_EQ(executor.program_counter(), 0x1053);
}

TEST(M50740Executor, AnEmptyROMRunsWithoutHanging) {
	Memory::seed_random(1);
	Ports ports;
	Executor executor(ports);
	executor.set_rom({});
	EXPECT_EQ(executor.program_counter(), 0xffff);
	executor.run_for(Cycles(40'000));
	EXPECT_LE(executor.cycles_remaining(), 0);
}

TEST(M50740Executor, ExternalInputRaisesARequestOnEachRisingEdge) {
	Image image;
	// loop: BBS 1,$FE,ack; BRA loop; ack: INC $10; CLB 1,$FE; BRA loop (I stays set: polled, not taken)
	image.reset_to(0x1000).at(0x1000,
	                          {0x3c, 0x00, 0x10, 0x27, 0xfe, 0x02, 0x80, 0xfb, 0xe6, 0x10, 0x3f, 0xfe, 0x80, 0xf5});
	Ports ports;
	Executor executor(ports);
	executor.set_rom(image.bytes);
	const auto step = [&](std::optional<bool> level) {
		if(level) executor.set_external_interrupt_input(*level);
		executor.run_for(Cycles(4 * 100));
	};
	step({});
	step(true);
	step(true);
	EXPECT_EQ(executor.peek(0x10), 1);
	step(false);
	EXPECT_EQ(executor.peek(0x10), 1);
	step(true);
	EXPECT_EQ(executor.peek(0x10), 2);
}

TEST(M50740Executor, TimerXHoldsWhileStoppedOrInAnotherMode) {
	for(const uint8_t control : {0x20, 0x04, 0x08, 0x00}) {
		SCOPED_TRACE(int(control));
		Image image;
		// LDM #control,$FF; LDM #1,$F9; LDM #1,$FC; LDM #$30,$FD; LDM #$30,$FA; LDX #$30; DEX; BNE;
		// LDA $FD; STA $10; LDA $FA; STA $11; BRA *
		image.reset_to(0x1000).at(0x1000, {0x3c, control, 0xff, 0x3c, 0x01, 0xf9, 0x3c, 0x01, 0xfc, 0x3c,
		                                   0x30, 0xfd,    0x3c, 0x30, 0xfa, 0xa2, 0x30, 0xca, 0xd0, 0xfd,
		                                   0xa5, 0xfd,    0x85, 0x10, 0xa5, 0xfa, 0x85, 0x11, 0x80, 0xfe});
		Ports ports;
		Executor executor(ports);
		executor.set_rom(image.bytes);
		executor.run_for(Cycles(4 * 400));
		if(control) {
			EXPECT_EQ(executor.peek(0x10), 0x30);
		} else {
			EXPECT_NE(executor.peek(0x10), 0x30);
		}
		EXPECT_NE(executor.peek(0x11), 0x30) << "timer 1 counts whatever timer X does";
	}
}
