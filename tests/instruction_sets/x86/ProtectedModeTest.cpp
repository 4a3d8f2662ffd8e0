// The 80286's checks where one instruction shows them best: what a refused stack or string access leaves
// in the registers, the disk data port, the address mask, the top of the megabyte and a shutdown. The
// test programs (programs/real_286.asm, programs/protected_286.asm) cover the rest.

#include "TestContext.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace InstructionSet::x86;
using namespace X86Test;

// Executes single 80286 instructions on a context that checks accesses, then compares registers,
// memory, port accesses and the vector delivered. Each table case gets a new context from run(),
// which fills the vector table, loads the code and segments, lets the case change that state,
// steps the executor and hands the result to the case's own check. The last test instead carries
// one processor through shutdown and reset. Wherever a segment register is written,
// segments.reload follows before execution, since the descriptor bases are held apart from the
// register values.
constexpr uint16_t CodeSegment = 0x1000;
// The checks write linear addresses out in full: this segment starts at 30000h and the data
// segment at 40000h. Changing either value means changing those addresses as well.
constexpr uint16_t StackSegment = 0x3000;
constexpr uint16_t DataSegment = 0x4000;
// Every vector leads to 0x2000:vector × 4, so where CS:IP lands after a step names the vector delivered.
constexpr uint16_t HandlerSegment = 0x2000;

// One instruction with its starting state and expected end. The vector is checked by run(), so the
// check function needs to cover just what is particular to the case.
struct ProtectedModeCase {
	const char *name;
	// Placed at offset 0 of the code segment. When the instruction completes, IP must equal this
	// size, so it has to hold exactly one instruction that doesn't jump.
	std::vector<uint8_t> code;
	// Called after the defaults are in place, so it can override any of them. A setup that changes
	// a segment register must reload that segment itself.
	std::function<void(Context80286 &)> setup;
	// -1 when the instruction completes.
	int vector;
	// Called last, for completed and refused instructions alike. After a fault SP is already 6
	// lower, because flags, CS and IP have been pushed.
	std::function<void(Context80286 &)> check;
};

// Reads memory directly by linear address, low byte first, with no segment, limit or A20 handling,
// so looking at a result can't itself fault. Odd addresses are fine.
uint16_t word_at(Context80286 &context, uint32_t linear) {
	return uint16_t(context.memory.data()[linear] | context.memory.data()[linear + 1] << 8);
}

// Runs one case from a new context, so cases can't influence each other. The instruction either
// completes, with CS unchanged and IP just past it, or ends in a handler whose offset names the
// vector.
void run(const ProtectedModeCase &test) {
	auto context = make_context<Context80286>();
	for(int vector = 0; vector < 256; vector++) {
		// Offset first, then segment, low bytes first. Vector 13 gets offset 34h, so a general
		// protection fault lands at 2000:0034. Offsets reach 3FCh, so the high byte is needed too.
		context->memory.data()[vector * 4] = uint8_t(vector * 4);
		context->memory.data()[vector * 4 + 1] = uint8_t((vector * 4) >> 8);
		context->memory.data()[vector * 4 + 2] = uint8_t(HandlerSegment);
		context->memory.data()[vector * 4 + 3] = uint8_t(HandlerSegment >> 8);
	}
	std::copy(test.code.begin(), test.code.end(), context->memory.data() + (uint32_t(CodeSegment) << 4));
	auto &registers = context->registers;
	registers.cs() = CodeSegment;
	registers.ss() = StackSegment;
	registers.ds() = registers.es() = DataSegment;
	// Far from both ends of the segment, so a fault's three pushes succeed and leave SP at 00FAh
	// unless the case moves it.
	registers.sp() = 0x0100;
	for(const Source segment : {Source::CS, Source::SS, Source::DS, Source::ES}) {
		context->segments.reload(segment);
	}
	test.setup(*context);

	// A repeated string instruction runs one element per step.
	Executor<Context80286> executor(*context);
	// The bound keeps a repeat that never ends from hanging the test; the largest count used by a
	// case is 7. An unrepeated instruction leaves after its first step.
	for(int element = 0; element < 100; element++) {
		executor.step();
		if(!context->flow_controller.repeating()) break;
	}
	if(test.vector < 0) {
		EXPECT_EQ(registers.cs(), CodeSegment) << test.name;
		EXPECT_EQ(registers.ip(), test.code.size()) << test.name;
	} else {
		EXPECT_EQ(registers.cs(), HandlerSegment) << test.name;
		EXPECT_EQ(registers.ip(), test.vector * 4) << test.name;
		// The processor's own vectors are faults here, returning to the instruction.
		if(test.vector < 32) {
			// IP is pushed last, so it lies at SP. A fault saves the start of the instruction,
			// which is offset 0 here. INT 40h is left out because it saves the offset after
			// itself, 2.
			EXPECT_EQ(word_at(*context, (uint32_t(StackSegment) << 4) + registers.sp()), 0) << test.name;
		}
	}
	test.check(*context);
}

TEST(X86ProtectionChecks, RefusedAccessesLeaveTheRegistersAsTheChipDoes) {
	// For cases where the vector and the final IP already say everything.
	const auto nothing = [](Context80286 &) {};
	// A MOVS of one last word, to ES:FFFF, and what its refusal leaves: both indices stepped, CX counted twice.
	const auto last_word_to_ffff = [](Context80286 &context) {
		context.registers.si() = 0x0010;
		context.registers.di() = 0xffff;
		context.registers.cx() = 1;
	};
	const auto counted_past_zero = [](Context80286 &context) {
		EXPECT_EQ(context.registers.si(), 0x0012);
		EXPECT_EQ(context.registers.di(), 0x0001);
		EXPECT_EQ(context.registers.cx(), 0xffff);
	};
	const ProtectedModeCase cases[] = {
	    {"popa at SP = FFF1 changes no register",
	     {0x61},
	     [](Context80286 &context) {
		     // POPA reads eight words, here from FFF1, FFF3 and so on, and the eighth would cross
		     // the end at FFFF. DI is popped first, so an unchanged DI shows that no register is
		     // written before all reads have passed.
		     context.registers.sp() = 0xfff1;
		     context.registers.di() = 0x1234;
	     },
	     13,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.sp(), 0xfff1 - 6);
		     EXPECT_EQ(context.registers.di(), 0x1234);
	     }},
	    {"popa at SP = FFF8 wraps to the segment's start",
	     {0x61},
	     [](Context80286 &context) {
		     // The first four words end exactly at FFFF and the fifth, BX, comes from offset 0. No
		     // single word crosses the end, so nothing is refused.
		     context.registers.sp() = 0xfff8;
		     context.memory.data()[0x30000] = 0x42;
	     },
	     -1,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.sp(), 0x0008);
		     EXPECT_EQ(context.registers.bx(), 0x0042);
	     }},
	    {"pusha whose fifth push fails puts SP back",
	     {0x60},
	     [](Context80286 &context) {
		     // AX, CX, DX and BX go to 7, 5, 3 and 1; the fifth push would need a word at FFFF. BX
		     // at offset 1 survives because the fault pushes from the restored SP and stops at 3.
		     context.registers.sp() = 0x0009;
		     context.registers.bx() = 0xbbbb;
	     },
	     13,
	     [](Context80286 &context) {
		     // The fault's own pushes then cover AX, CX and DX.
		     EXPECT_EQ(context.registers.sp(), 0x0009 - 6);
		     EXPECT_EQ(word_at(context, 0x30001), 0xbbbb);
	     }},
	    {"enter whose frame copy reads a word at FFFF restores SP and BP",
	     {0xc8, 0x00, 0x00, 0x02},
	     [](Context80286 &context) { context.registers.bp() = 0x0001; },
	     13,
	     [](Context80286 &context) {
		     // Nesting level 2 pushes BP and then reads the outer frame at BP - 2, which is FFFF
		     // here. SP must return to 0100h before the fault pushes its own words.
		     EXPECT_EQ(context.registers.sp(), 0x0100 - 6);
		     EXPECT_EQ(context.registers.bp(), 0x0001);
	     }},
	    {"leave with BP = FFFF changes neither SP nor BP",
	     {0xc9},
	     [](Context80286 &context) { context.registers.bp() = 0xffff; },
	     13,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.sp(), 0x0100 - 6);
		     EXPECT_EQ(context.registers.bp(), 0xffff);
	     }},
	    {"imul by an immediate from a word at FFFF leaves AX",
	     {0x69, 0x07, 0x02, 0x00},
	     [](Context80286 &context) {
		     context.registers.bx() = 0xffff;
		     context.registers.ax() = 0x1111;
	     },
	     13,
	     [](Context80286 &context) { EXPECT_EQ(context.registers.ax(), 0x1111); }},
	    {"push at SP = 0 stores at FFFE",
	     {0x50},
	     [](Context80286 &context) {
		     context.registers.sp() = 0;
		     context.registers.ax() = 0x5678;
	     },
	     -1,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.sp(), 0xfffe);
		     EXPECT_EQ(word_at(context, 0x3fffe), 0x5678);
	     }},
	    // A refused string element counts as done: the index registers step past it, and CX counts it,
	    // twice where the refused access is a repeated write.
	    {"rep stosw refused at the word crossing FFFF steps past it",
	     {0xf3, 0xab},
	     [](Context80286 &context) {
		     // The words at FFFB and FFFD are stored, taking CX from 5 to 3. The third, at FFFF,
		     // is refused: DI moves on to 0001 and CX drops by two, to 1.
		     context.registers.di() = 0xfffb;
		     context.registers.cx() = 5;
		     context.registers.ax() = 0x1111;
	     },
	     13,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.di(), 0x0001);
		     EXPECT_EQ(context.registers.cx(), 1);
		     EXPECT_EQ(word_at(context, 0x4fffd), 0x1111);
		     EXPECT_EQ(context.memory.data()[0x4ffff], 0x00) << "nothing of the refused word is written";
		     EXPECT_EQ(context.flow_controller.repeating(), false);
	     }},
	    {"repne stosw downwards at FFFF",
	     {0xf2, 0xab},
	     [](Context80286 &context) {
		     // Steps follow the direction flag even when refused: FFFF goes down to FFFD, and CX
		     // from 7 to 5.
		     context.flags.direction = -1;
		     context.registers.di() = 0xffff;
		     context.registers.cx() = 7;
	     },
	     13,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.di(), 0xfffd);
		     EXPECT_EQ(context.registers.cx(), 5);
	     }},
	    // A last element refused at its write still counts twice: CX goes from 1 through 0 to FFFF, as
	    // captures from a real 80286 show.
	    {"rep stosw with CX = 1 refused counts down past 0",
	     {0xf3, 0xab},
	     [](Context80286 &context) {
		     context.registers.di() = 0xffff;
		     context.registers.cx() = 1;
	     },
	     13,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.di(), 0x0001);
		     EXPECT_EQ(context.registers.cx(), 0xffff);
	     }},
	    {"rep movsw with CX = 1 refused at its destination counts down past 0",
	     {0xf3, 0xa5},
	     last_word_to_ffff,
	     13,
	     counted_past_zero},
	    {"repne movsw with CX = 1 refused at its destination counts down past 0",
	     {0xf2, 0xa5},
	     last_word_to_ffff,
	     13,
	     counted_past_zero},
	    {"stosw at FFFF, unrepeated, leaves CX",
	     {0xab},
	     [](Context80286 &context) {
		     context.registers.di() = 0xffff;
		     context.registers.cx() = 3;
	     },
	     13,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.di(), 0x0001);
		     EXPECT_EQ(context.registers.cx(), 3);
	     }},
	    {"movsw refused at its source steps SI alone",
	     {0xa5},
	     [](Context80286 &context) {
		     context.registers.si() = 0xffff;
		     context.registers.di() = 0x0010;
	     },
	     13,
	     [](Context80286 &context) {
		     // The source is read before the destination is touched, so DI stays where it was.
		     EXPECT_EQ(context.registers.si(), 0x0001);
		     EXPECT_EQ(context.registers.di(), 0x0010);
	     }},
	    {"rep movsw refused at its source counts once",
	     {0xf3, 0xa5},
	     [](Context80286 &context) {
		     context.registers.si() = 0xffff;
		     context.registers.di() = 0x0010;
		     context.registers.cx() = 3;
	     },
	     13,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.si(), 0x0001);
		     EXPECT_EQ(context.registers.di(), 0x0010);
		     EXPECT_EQ(context.registers.cx(), 2);
	     }},
	    {"rep movsw refused at its destination steps both, counts twice",
	     {0xf3, 0xa5},
	     [](Context80286 &context) {
		     context.registers.si() = 0x0010;
		     context.registers.di() = 0xffff;
		     context.registers.cx() = 3;
	     },
	     13,
	     [](Context80286 &context) {
		     // The read succeeded and only the write was refused, so SI has moved as well, and CX
		     // goes from 3 to 1.
		     EXPECT_EQ(context.registers.si(), 0x0012);
		     EXPECT_EQ(context.registers.di(), 0x0001);
		     EXPECT_EQ(context.registers.cx(), 1);
	     }},
	    {"rep lodsw at FFFF",
	     {0xf3, 0xad},
	     [](Context80286 &context) {
		     context.registers.si() = 0xffff;
		     context.registers.cx() = 2;
		     context.registers.ax() = 0x1234;
	     },
	     13,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.si(), 0x0001);
		     EXPECT_EQ(context.registers.cx(), 1);
		     EXPECT_EQ(context.registers.ax(), 0x1234);
	     }},
	    {"repe cmpsw refused at ES:DI steps DI and leaves CX",
	     {0xf3, 0xa7},
	     [](Context80286 &context) {
		     context.registers.si() = 0x0010;
		     context.registers.di() = 0xffff;
		     context.registers.cx() = 4;
	     },
	     13,
	     [](Context80286 &context) {
		     // Together with the next case this fixes the order of the two reads: ES:DI comes
		     // first, so its refusal leaves SI alone, while a refusal at DS:SI finds DI already
		     // stepped.
		     EXPECT_EQ(context.registers.si(), 0x0010);
		     EXPECT_EQ(context.registers.di(), 0x0001);
		     EXPECT_EQ(context.registers.cx(), 4);
	     }},
	    {"repne cmpsw refused at DS:SI steps both and counts once",
	     {0xf2, 0xa7},
	     [](Context80286 &context) {
		     context.registers.si() = 0xffff;
		     context.registers.di() = 0x0010;
		     context.registers.cx() = 4;
		     context.flags.zero = 0; // ZF set: no compare has run
	     },
	     13,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.si(), 0x0001);
		     EXPECT_EQ(context.registers.di(), 0x0012);
		     EXPECT_EQ(context.registers.cx(), 3);
		     EXPECT_TRUE(context.flags.zero_flag()) << "the flags are unchanged";
	     }},
	    {"repne scasw at FFFF",
	     {0xf2, 0xaf},
	     [](Context80286 &context) {
		     context.registers.di() = 0xffff;
		     context.registers.cx() = 3;
	     },
	     13,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.di(), 0x0001);
		     EXPECT_EQ(context.registers.cx(), 2);
	     }},
	    {"rep insw to FFFF has read its ports, counts twice",
	     {0xf3, 0x6d},
	     [](Context80286 &context) {
		     context.registers.dx() = 0x0080;
		     context.registers.di() = 0xffff;
		     context.registers.cx() = 4;
	     },
	     13,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.di(), 0x0001);
		     EXPECT_EQ(context.registers.cx(), 2);
		     // The port is read before the memory write is refused, so the accesses are logged
		     // although no data is stored.
		     EXPECT_EQ(context.io.accesses.size(), 2u);
	     }},
	    {"rep outsw from FFFF writes no port",
	     {0xf3, 0x6f},
	     [](Context80286 &context) {
		     context.registers.dx() = 0x0080;
		     context.registers.si() = 0xffff;
		     context.registers.cx() = 4;
	     },
	     13,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.si(), 0x0001);
		     EXPECT_EQ(context.registers.cx(), 3);
		     EXPECT_TRUE(context.io.accesses.empty());
	     }},
	    {"rep movsb with CX = 0 and SI = FFFF does nothing",
	     {0xf3, 0xa4},
	     [](Context80286 &context) {
		     context.registers.si() = 0xffff;
		     context.registers.cx() = 0;
	     },
	     -1,
	     nothing},
	    {"word insw from 1F0 stores 00FF without a port access",
	     {0x6d},
	     [](Context80286 &context) {
		     context.registers.dx() = 0x1f0;
		     context.registers.di() = 0x0020;
	     },
	     -1,
	     [](Context80286 &context) {
		     EXPECT_EQ(word_at(context, 0x40020), 0x00ff);
		     EXPECT_TRUE(context.io.accesses.empty());
	     }},
	    {"byte insb from 1F0 reads the port",
	     {0x6c},
	     [](Context80286 &context) { context.registers.dx() = 0x1f0; },
	     -1,
	     [](Context80286 &context) { EXPECT_EQ(context.io.accesses.size(), 1u); }},
	    {"lds through an odd pointer at FFFE takes its selector from offset 0",
	     {0xc5, 0x36, 0xfe, 0xff},
	     [](Context80286 &context) {
		     // The pointer is read as two separate words. The offset fills FFFE and FFFF, and the
		     // selector wraps to offset 0; neither word crosses the end, so there is no fault.
		     context.memory.data()[0x4fffe] = 0x34;
		     context.memory.data()[0x4ffff] = 0x12;
		     context.memory.data()[0x40000] = 0x00;
		     context.memory.data()[0x40001] = 0x50;
	     },
	     -1,
	     [](Context80286 &context) {
		     EXPECT_EQ(context.registers.si(), 0x1234);
		     EXPECT_EQ(context.registers.ds(), 0x5000);
	     }},
	    {"a byte at FFFF:0010 lies beyond the megabyte",
	     {0x26, 0xa0, 0x10, 0x00},
	     [](Context80286 &context) {
		     // FFFF0h + 10h is 100000h. The 12h planted at linear 10h guards against a false pass
		     // from wrapping: a low address would read 12h or 0, not FFh.
		     context.registers.es() = 0xffff;
		     context.segments.reload(Source::ES);
		     context.memory.data()[0x10] = 0x12;
	     },
	     -1,
	     [](Context80286 &context) { EXPECT_EQ(context.registers.al(), 0xff); }},
	    {"with A20 masked FFFF:0020 reads linear 10",
	     {0x26, 0xa0, 0x20, 0x00},
	     [](Context80286 &context) {
		     // FFFF0h + 20h is 100010h, and clearing address bit 20 leaves 10h.
		     context.registers.es() = 0xffff;
		     context.segments.reload(Source::ES);
		     context.memory.data()[0x10] = 0x12;
		     context.memory.set_a20(false);
	     },
	     -1,
	     [](Context80286 &context) { EXPECT_EQ(context.registers.al(), 0x12); }},
	    {"a word at linear FFFFF has FF as its high byte",
	     {0x26, 0xa1, 0x0f, 0x00},
	     [](Context80286 &context) {
		     // FFFF0h + 0Fh is FFFFFh, the last byte of the megabyte. The high byte doesn't wrap
		     // to linear 0, even with A20 masked.
		     context.registers.es() = 0xffff;
		     context.segments.reload(Source::ES);
		     context.memory.data()[0xfffff] = 0x34;
		     context.memory.set_a20(false);
	     },
	     -1,
	     [](Context80286 &context) { EXPECT_EQ(context.registers.ax(), 0xff34); }},
	    {"an interrupt at SP = 4 wraps its pushes in whole words",
	     {0xcd, 0x40},
	     [](Context80286 &context) { context.registers.sp() = 4; },
	     0x40,
	     [](Context80286 &context) {
		     // Flags go to offset 2, CS to 0 and IP to FFFE. An even SP lets the pushes wrap
		     // between words, never inside one.
		     EXPECT_EQ(context.registers.sp(), 0xfffe);
		     EXPECT_EQ(word_at(context, 0x30000), CodeSegment);
		     EXPECT_EQ(word_at(context, 0x3fffe), 0x0002);
	     }},
	    {"shl by CL = 20h changes nothing",
	     {0xd0 + 2, 0xe0},
	     [](Context80286 &context) {
		     // The 80286 uses the low five bits of the count, so 20h becomes 0. AL = 81h would
		     // show any shift that was made.
		     context.registers.cl() = 0x20;
		     context.registers.al() = 0x81;
	     },
	     -1,
	     [](Context80286 &context) { EXPECT_EQ(context.registers.al(), 0x81); }},
	    {"lea of a register is undefined",
	     {0x8d, 0xe1},
	     [](Context80286 &context) { context.registers.cx() = 0x1234; },
	     6,
	     [](Context80286 &context) { EXPECT_EQ(context.registers.sp(), 0x0100 - 6); }},
	    {"esc with its operand at FFFF faults though it reads nothing",
	     {0xd9, 0x07},
	     [](Context80286 &context) { context.registers.bx() = 0xffff; },
	     13,
	     nothing},
	    {"esc with its operand at FFFE does nothing",
	     {0xd9, 0x07},
	     [](Context80286 &context) { context.registers.bx() = 0xfffe; },
	     -1,
	     nothing},
	    {"an undefined form that runs past ten bytes is over-long first",
	     {0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0xfe, 0xbf, 0x34, 0x12},
	     nothing,
	     13,
	     nothing},
	    {"an undefined form whose immediate runs past ten bytes is over-long first",
	     {0x2e, 0x3e, 0x26, 0x3e, 0x26, 0xc7, 0xb9, 0x34, 0x12, 0x78, 0x56},
	     nothing,
	     13,
	     nothing},
	    {"the same form within ten bytes is undefined",
	     {0x3e, 0x26, 0x3e, 0x26, 0xc7, 0xb9, 0x34, 0x12, 0x78, 0x56},
	     nothing,
	     6,
	     nothing},
	    {"loadall does nothing",
	     {0x0f, 0x05},
	     [](Context80286 &context) { context.registers.ax() = 0x1234; },
	     -1,
	     [](Context80286 &context) { EXPECT_EQ(context.registers.ax(), 0x1234); }},
	};
	for(const auto &test : cases) {
		// Checks inside the cases don't print the name themselves; the trace adds it to their
		// failures.
		SCOPED_TRACE(test.name);
		run(test);
	}
}

// An interrupt whose six bytes would wrap past offset 0 at an odd SP is refused; so is the general
// protection fault that follows, and the double fault after it: the processor shuts down and stays
// halted, whatever interrupts arrive, until it is reset into real mode at FFFF:0000.
TEST(X86ProtectionChecks, AFaultDuringADoubleFaultShutsDown) {
	// Sets up its own context without filling the vector table, because no handler should ever be
	// entered.
	auto context = make_context<Context80286>();
	context->memory.data()[0x10000] = 0xcd; // INT 40h
	context->memory.data()[0x10001] = 0x40;
	auto &registers = context->registers;
	registers.cs() = CodeSegment;
	registers.ss() = StackSegment;
	// The first push would go to offset 1 and the second would need a word at FFFF, so each
	// attempt to deliver something on this stack is refused.
	registers.sp() = 3;
	context->segments.reload(Source::CS);
	context->segments.reload(Source::SS);
	// Interrupts are enabled, so the one offered below can't be ignored merely because the flag is
	// clear.
	context->flags.interrupt = 1;
	// Set to a nonzero value so that the check after the reset can show it being cleared.
	context->registers.msw = 0x0005;

	Executor<Context80286> executor(*context);
	// One step carries the whole chain from INT 40h to the shutdown.
	executor.step();
	EXPECT_TRUE(context->flow_controller.is_shut_down());
	EXPECT_EQ(registers.sp(), 3) << "nothing pushed";
	// With a usable stack the interrupt's pushes would succeed and move SP, so an unchanged SP now
	// proves that it was ignored.
	registers.sp() = 0x0100;
	executor.interrupt(8);
	executor.step();
	EXPECT_TRUE(context->flow_controller.halted());
	EXPECT_EQ(registers.sp(), 0x0100) << "the interrupt was not taken";

	context->reset_processor();
	EXPECT_FALSE(context->flow_controller.halted());
	EXPECT_EQ(registers.cs(), 0xffff);
	EXPECT_EQ(registers.ip(), 0);
	EXPECT_EQ(registers.msw, 0);
	// The reset has to set the descriptor base along with CS: FFFFh × 16 is FFFF0h. SS keeps its
	// earlier base.
	EXPECT_EQ(context->segments.descriptor(Source::CS).base, 0xffff0u);
	EXPECT_EQ(context->segments.descriptor(Source::SS).base, uint32_t(StackSegment) << 4);
}

} // namespace
