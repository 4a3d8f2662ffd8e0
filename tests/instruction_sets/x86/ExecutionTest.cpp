// What the captured cases and the test programs can't show: the flags image's fixed bits, the hold on
// interrupts after STI and loads of SS, the order and width of port accesses, instruction bytes that run
// past the end of a segment or of the megabyte, and HLT.

#include "TestContext.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace InstructionSet::x86;
using namespace X86Test;

template <typename ContextT> void place(ContextT &context, uint16_t cs, uint16_t ip, const std::vector<uint8_t> &code) {
	context.registers.cs() = cs;
	context.registers.ip() = ip;
	context.segments.reload(Source::CS);
	uint16_t offset = ip;
	for(const uint8_t byte : code) {
		context.memory.data()[((uint32_t(cs) << 4) + offset++) & 0xf'ffff] = byte;
	}
}

TEST(X86Flags, ImageShowsTheFixedBits) {
	Flags flags;
	EXPECT_EQ(flags.image(), 0xf046) << "at power-on ZF and PF read set";
	flags.set_image(0x0000);
	EXPECT_EQ(flags.image(), 0xf002);
	flags.set_image(0xffff);
	EXPECT_EQ(flags.image(), 0xffd7);

	Flags later_flags(0x0002);
	later_flags.set_image(0xffff);
	EXPECT_EQ(later_flags.image(), 0x0fd7);
}

// After STI no hardware interrupt is taken before the next instruction has run; after a load of SS neither
// is one, nor the single-step trap.
TEST(X86Execution, InterruptsWaitOneInstructionAfterStiAndLoadsOfSS) {
	struct Case {
		const char *name;
		std::vector<uint8_t> code;
		bool holds;
	};
	const Case cases[] = {
	    {"mov ss, ax", {0x8e, 0xd0, 0x90}, true},  {"pop ss", {0x17, 0x90}, true}, {"sti", {0xfb, 0x90}, true},
	    {"mov ds, ax", {0x8e, 0xd8, 0x90}, false}, {"nop", {0x90, 0x90}, false},
	};
	for(const auto &test : cases) {
		auto context = make_context<Context8086>();
		place(*context, 0x1000, 0, test.code);
		context->registers.ss() = 0x2000;
		context->registers.sp() = 0x0100;
		context->segments.reload(Source::SS);
		context->registers.ax() = 0x2000;
		context->flags.interrupt = 1;

		Executor<Context8086> executor(*context);
		executor.step();
		EXPECT_EQ(executor.accepts_interrupts(), !test.holds) << test.name;
		executor.step();
		EXPECT_TRUE(executor.accepts_interrupts()) << test.name << ", then nop";
	}
}

TEST(X86Execution, PortAccessesAreBytesInOrder) {
	struct Case {
		const char *name;
		std::vector<uint8_t> code;
		uint16_t dx;
		std::vector<PortAccess> accesses;
	};
	const Case cases[] = {
	    {"in ax, 60h", {0xe5, 0x60}, 0, {{0x60, 0xff, false}, {0x61, 0xff, false}}},
	    {"in al, 61h", {0xe4, 0x61}, 0x1234, {{0x61, 0xff, false}}},
	    {"out dx, ax", {0xef}, 0x3f4, {{0x3f4, 0x34, true}, {0x3f5, 0x12, true}}},
	    {"out dx, ax to FFFF", {0xef}, 0xffff, {{0xffff, 0x34, true}, {0x0000, 0x12, true}}},
	    {"out dx, ax to 1F0", {0xef}, 0x1f0, {}},
	    {"out dx, al to 1F0", {0xee}, 0x1f0, {{0x1f0, 0x34, true}}},
	    {"in ax, dx from 1F0", {0xed}, 0x1f0, {{0x1f0, 0xff, false}, {0x1f1, 0xff, false}}},
	};
	for(const auto &test : cases) {
		auto context = make_context<Context8086>();
		place(*context, 0x1000, 0, test.code);
		context->registers.ax() = 0x1234;
		context->registers.dx() = test.dx;
		Executor<Context8086> executor(*context);
		executor.step();
		EXPECT_EQ(context->io.accesses, test.accesses) << test.name;
	}
}

// REP OUTSW to 0x1F0 runs every element and moves SI, but no byte reaches a port; REP INSW stores the
// bytes it reads, low byte first.
TEST(X86Execution, RepeatedStringPortOperations) {
	auto context = make_context<Context80186>();
	place(*context, 0x1000, 0, {0xf3, 0x6f, 0xf3, 0x6d});
	context->registers.dx() = 0x1f0;
	context->registers.cx() = 4;
	Executor<Context80186> executor(*context);
	do {
		executor.step();
	} while(context->flow_controller.repeating());
	EXPECT_EQ(context->registers.si(), 8);
	EXPECT_EQ(context->registers.cx(), 0);
	EXPECT_TRUE(context->io.accesses.empty());

	context->registers.dx() = 0x60;
	context->registers.cx() = 2;
	context->registers.es() = 0x3000;
	context->segments.reload(Source::ES);
	do {
		executor.step();
	} while(context->flow_controller.repeating());
	EXPECT_EQ(context->registers.di(), 4);
	EXPECT_EQ(context->io.accesses.size(), 4u);
	EXPECT_EQ(context->io.accesses[1], (PortAccess{0x61, 0xff, false}));
}

// An instruction's bytes follow IP past 0xFFFF to offset 0 of the code segment, and past linear 0xFFFFF to
// linear 0.
TEST(X86Execution, InstructionBytesWrap) {
	auto context = make_context<Context8086>();
	place(*context, 0x2000, 0xfffe, {0xb8, 0x34, 0x12}); // mov ax, 1234h
	Executor<Context8086> executor(*context);
	executor.step();
	EXPECT_EQ(context->registers.ax(), 0x1234);
	EXPECT_EQ(context->registers.ip(), 0x0001);

	place(*context, 0xffff, 0x000f, {0xb9, 0x78, 0x56}); // mov cx, 5678h from linear 0xFFFFF
	executor.step();
	EXPECT_EQ(context->registers.cx(), 0x5678);
	EXPECT_EQ(context->registers.ip(), 0x0012);
}

// Decoded instructions are kept by address; code that rewrites itself must still run what memory holds.
TEST(X86Execution, RewrittenCodeIsDecodedAfresh) {
	auto context = make_context<Context8086>();
	Executor<Context8086> executor(*context);
	const std::vector<uint8_t> versions[] = {{0xb8, 0x34, 0x12}, {0xb8, 0x78, 0x56}, {0x40, 0x90, 0x90}};
	const uint16_t results[] = {0x1234, 0x5678, 0x5679};
	for(int version = 0; version < 3; version++) {
		place(*context, 0x1000, 0, versions[version]);
		executor.step();
		EXPECT_EQ(context->registers.ax(), results[version]);
	}
}

// HLT stops the steps until an interrupt is taken; the interrupt returns past the HLT.
TEST(X86Execution, HaltWaitsForAnInterrupt) {
	auto context = make_context<Context8086>();
	place(*context, 0x1000, 0, {0xfb, 0xf4, 0x40}); // sti; hlt; inc ax
	place(*context, 0x3000, 0, {0xcf});             // iret
	context->memory.data()[0x20] = 0x00;            // vector 8: 3000:0000
	context->memory.data()[0x22] = 0x00;
	context->memory.data()[0x23] = 0x30;
	context->registers.cs() = 0x1000;
	context->registers.ip() = 0;
	context->segments.reload(Source::CS);
	context->registers.ss() = 0x2000;
	context->registers.sp() = 0x0100;
	context->segments.reload(Source::SS);

	Executor<Context8086> executor(*context);
	for(int step = 0; step < 4; step++)
		executor.step();
	EXPECT_TRUE(context->flow_controller.halted());
	EXPECT_EQ(context->registers.ip(), 2);
	EXPECT_EQ(context->registers.ax(), 0);

	ASSERT_TRUE(executor.accepts_interrupts());
	executor.interrupt(8);
	EXPECT_FALSE(context->flow_controller.halted());
	executor.step(); // iret
	executor.step(); // inc ax
	EXPECT_EQ(context->registers.ax(), 1);
	EXPECT_EQ(context->registers.ip(), 3);
}

} // namespace
