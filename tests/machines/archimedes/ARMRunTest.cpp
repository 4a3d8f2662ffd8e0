// The ARM executor's `run`, which keeps the program counter in a local while fetches stay in the memory
// controller's window and runs the commonest instructions there from their decoded forms, against `execute_next`
// instruction by instruction: two executors on the Archimedes' memory controller, one stepping, the
// other running in chunks of every length, must agree on every register, the status and RAM.

#include "ARMTestMachine.hpp"
#include "QuietHandler.hpp"
#include "RandomARMImage.hpp"
#include "TestInputs.hpp"
#include "machines/archimedes/ARM/Executor.hpp"
#include "machines/archimedes/MemoryController.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace InstructionSet::ARM;

// An I/O side that answers nothing.
struct QuietIO {
	explicit QuietIO(uint8_t *) {}
	template <typename IntT> void read(uint32_t, IntT &value) { value = 0; }
	template <typename IntT> void write(uint32_t, IntT) {}
	void write_video(uint32_t) {}
	void set_dma_address(Archimedes::DMARegister, uint32_t) {}
	void set_dma_enables(bool, bool) {}
};
using Memory = Archimedes::MemoryController<QuietIO>;

using Processor = Executor<Memory, QuietHandler>;

// A processor whose first 4 MB of logical RAM is physical RAM page for page (32 KB pages, open to every
// mode but the second, 0x8000..0xffff, which is read-only to User mode where `guarded`), with the ROM's
// appearance at 0 ended and `image` at address 0.
std::unique_ptr<Processor> processor_with(QuietHandler &handler, const std::vector<uint8_t> &image,
                                          bool guarded = false) {
	auto processor = std::make_unique<Processor>(handler);
	Memory &memory = processor->memory();
	memory.write(0x36e'0000 | (3 << 2), uint32_t(0), false);
	for(uint32_t page = 0; page < 128; ++page) {
		const uint32_t entry = (page << 15) | ((page & 0xf) << 3) | ((page >> 4) & 1) | (((page >> 5) & 1) << 2) |
		                       (((page >> 6) & 1) << 1) | (guarded && page == 1 ? 1 << 8 : 0);
		memory.write(0x380'0000 | entry, uint32_t(0), false);
	}
	uint32_t word = 0;
	memory.read(0x380'0000, word, false);
	std::memcpy(memory.ram(), image.data(), image.size());
	processor->refill_pipeline();
	return processor;
}

void expect_same_state(Processor &stepped, Processor &ran, const std::string &when, bool with_ram) {
	for(size_t reg = 0; reg < 16; ++reg)
		ASSERT_EQ(stepped.registers().active[reg], ran.registers().active[reg]) << when << ": r" << reg;
	ASSERT_EQ(stepped.registers().status(), ran.registers().status()) << when;
	ASSERT_EQ(stepped.next_status(), ran.next_status()) << when;
	if(with_ram) {
		ASSERT_EQ(std::memcmp(stepped.memory().ram(), ran.memory().ram(), Memory::RAMSize), 0) << when;
	}
}

// `count` instructions as the machine gives them: in runs, each instruction that a run stops before stepped.
void run_in_runs(Processor &processor, int64_t count) {
	while(count > 0) {
		count -= processor.run(int(std::min<int64_t>(count, 1 << 20)));
		if(count > 0) {
			processor.execute_next();
			--count;
		}
	}
}

// Runs `image` both ways for `total` instructions, or until `stop` (if given) is reached.
void run_both_ways(const std::vector<uint8_t> &image, int64_t total, uint32_t stop = 0xffff'ffff,
                   bool guarded = false) {
	QuietHandler handler;
	auto stepped = processor_with(handler, image, guarded);
	auto ran = processor_with(handler, image, guarded);

	constexpr int64_t chunks[] = {1, 2, 3, 5, 8, 13, 21, 100, 377, 1000};
	int64_t done = 0;
	for(size_t index = 0; done < total; ++index) {
		const int64_t chunk = chunks[index % std::size(chunks)];
		for(int64_t step = 0; step < chunk; ++step)
			stepped->execute_next();
		run_in_runs(*ran, chunk);
		done += chunk;
		expect_same_state(*stepped, *ran, "after " + std::to_string(done) + " instructions", index % 64 == 0);
		if(::testing::Test::HasFatalFailure() || stepped->registers().active[15] == stop) break;
	}
	expect_same_state(*stepped, *ran, "at the end", true);
}

// A loop of ALU operations with every kind of shift, RRX and ADC after flag-setting operations, a
// conditional move, R15 as an operand, single transfers with register and immediate offsets, pre- and
// post-indexed with write-back, STMFD and LDMFD around a BL, block transfers with the base in the list,
// a store over the next word (which still executes as it was fetched) and a BL to another page.
// clang-format off
constexpr uint32_t MixedLoop[] = {
	0xe3a0d801,	//  0:	mov sp, #0x10000
	0xe3a0a802,	//  4:	mov sl, #0x20000
	0xe3a00000,	//  8:	mov r0, #0
	0xe2900000,	//  c:	adds r0, r0, #0
	0xe0801100,	// 10:	add r1, r0, r0, lsl #2
	0xe02121e0,	// 14:	eor r2, r1, r0, ror #3
	0xe2523007,	// 18:	subs r3, r2, #7
	0x43a03000,	// 1c:	movmi r3, #0
	0xe20040ff,	// 20:	and r4, r0, #255
	0xe78a1104,	// 24:	str r1, [sl, r4, lsl #2]
	0xe79a5104,	// 28:	ldr r5, [sl, r4, lsl #2]
	0xe0856433,	// 2c:	add r6, r5, r3, lsr r4
	0xe5da7003,	// 30:	ldrb r7, [sl, #3]
	0xe7ea6004,	// 34:	strb r6, [sl, r4]!
	0xe41a8004,	// 38:	ldr r8, [sl], #-4
	0xe1a09068,	// 3c:	mov r9, r8, rrx
	0xe1999fc1,	// 40:	orrs r9, r9, r1, asr #31
	0xe0a990a0,	// 44:	adc r9, r9, r0, lsr #1
	0xe08fb000,	// 48:	add fp, pc, r0
	0xe92d400e,	// 4c:	stmfd sp!, {r1-r3, lr}
	0xeb000012,	// 50:	bl sub
	0xe8bd400e,	// 54:	ldmfd sp!, {r1-r3, lr}
	0xe3a0a802,	// 58:	mov sl, #0x20000
	0xe88a0401,	// 5c:	stmia sl, {r0, sl}
	0xe89a0401,	// 60:	ldmia sl, {r0, sl}
	0xe90d1fff,	// 64:	stmdb sp, {r0-r12}
	0xe9ba0006,	// 68:	ldmib sl!, {r1, r2}
	0xe3a0c4e1,	// 6c:	mov ip, #0xe1000000
	0xe38cc60a,	// 70:	orr ip, ip, #0xa00000 (ip = mov r0, r0)
	0xe50fc004,	// 74:	str ip, [pc, #-4] (over the next word)
	0xe2800001,	// 78:	add r0, r0, #1
	0xe59fc018,	// 7c:	ldr ip, [pc, #24] (the word at 9c)
	0xe50fc010,	// 80:	str ip, [pc, #-16] (puts the word at 78 back)
	0xe3a0a802,	// 84:	mov sl, #0x20000
	0xe3100010,	// 88:	tst r0, #16
	0x1b0007d7,	// 8c:	blne far
	0xe3500901,	// 90:	cmp r0, #0x4000
	0x1affffdd,	// 94:	bne loop
	0xeaffffd8,	// 98:	b start
	0xe2800001,	// 9c:	add r0, r0, #1, as a word
	0xe1918002,	// a0: sub:	orrs r8, r1, r2
	0xe1c89003,	// a4:	bic r9, r8, r3
	0xe1a0f00e,	// a8:	mov pc, lr
};
constexpr uint32_t FarAddress = 0x1ff0;
constexpr uint32_t Far[] = {
	0xe28cc001,	// 1ff0: far:	add ip, ip, #1
	0xe1a0c0ec,	// 1ff4:	mov ip, ip, ror #1
	0xe1b0f00e,	// 1ff8:	movs pc, lr
};
// clang-format on

TEST(ARMRun, AgreesWithSteppingThroughAMixedLoop) {
	std::vector<uint8_t> image(FarAddress + sizeof(Far));
	std::memcpy(image.data(), MixedLoop, sizeof(MixedLoop));
	std::memcpy(image.data() + FarAddress, Far, sizeof(Far));
	run_both_ways(image, 400'000);
}

// Data processing and multiplies with R15 in each register field they read (Rn, Rm, Rs, a multiply's
// accumulator, multiplicand and multiplier), beside near misses: R14 in every field, and immediates whose
// low nibbles are all ones, which name no register. `run` takes the instructions that name no R15
// without testing each field for it, so each of these must reach the same results as stepping.
// clang-format off
constexpr uint32_t R15Fields[] = {
	0xe3a01003,	//  0:	mov r1, #3
	0xe3a02002,	//  4:	mov r2, #2
	0xe3a09000,	//  8:	mov r9, #0
	0xe28f0004,	//  c:	add r0, pc, #4
	0xe081300f,	// 10:	add r3, r1, pc
	0xe0814f12,	// 14:	add r4, r1, r2, lsl pc
	0xe081521f,	// 18:	add r5, r1, pc, lsl r2
	0xe09f6081,	// 1c:	adds r6, pc, r1, lsl #1
	0xe027f291,	// 20:	mla r7, r1, r2, pc
	0xe008019f,	// 24:	mul r8, pc, r1
	0xe281a0ff,	// 28:	add sl, r1, #0xff
	0xe381b20f,	// 2c:	orr fp, r1, #0xf0000000
	0xe02ece7e,	// 30:	eor ip, lr, lr, ror lr
	0xe0800003,	// 34:	add r0, r0, r3
	0xe0800004,	// 38:	add r0, r0, r4
	0xe0800005,	// 3c:	add r0, r0, r5
	0xe0800006,	// 40:	add r0, r0, r6
	0xe0899000,	// 44:	add r9, r9, r0
	0xe2811001,	// 48:	add r1, r1, #1
	0xe35100c8,	// 4c:	cmp r1, #200
	0x1affffed,	// 50:	bne 0c
	0xe3a01003,	// 54:	mov r1, #3
	0xeaffffeb,	// 58:	b 0c
};
// clang-format on

TEST(ARMRun, AgreesWithSteppingWhereR15IsAnOperand) {
	std::vector<uint8_t> image(sizeof(R15Fields));
	std::memcpy(image.data(), R15Fields, sizeof(R15Fields));
	run_both_ways(image, 100'000);
}

// The self-checking data-processing program, which reaches its verdict either way.
TEST(ARMRun, AgreesWithSteppingThroughTheDataProcessingProgram) {
#ifdef VYBRM_ARM_PROGRAMS
	const std::vector<uint8_t> image = ARMTest::read_binary(std::string(VYBRM_ARM_PROGRAMS) + "/alu.bin");
#else
	const std::vector<uint8_t> image;
#endif
	if(image.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "test programs not assembled (binutils-arm-none-eabi)";

	constexpr uint32_t Pass = 0x40;
	run_both_ways(image, 2'000'000, Pass);

	QuietHandler handler;
	auto ran = processor_with(handler, image);
	run_in_runs(*ran, 2'000'000);
	EXPECT_EQ(ran->registers().active[15], Pass) << "case " << ran->registers().active[7] << " failed";
}

// Random programs: data processing of every form and condition, multiplies, single transfers with
// every addressing form and every shift of a register offset, block transfers with random lists,
// branches, calls, mode changes, SWIs, undefined instructions and stores into the code just ahead of
// themselves; transfers that User mode may not make to the data's page, that reach unmapped pages or
// lie beyond 26 bits. `run` decodes each word
// once and keeps the result by the word, so any instruction it takes apart differently from the
// ordinary routines shows as a difference in registers, status or RAM.
//
// The code runs forwards (branches only skip ahead, calls reach a subroutine that returns) to a branch
// back to its start, which sets up every mode's bases again; each exception returns to the instruction
// after the one it interrupted or replaced.
class RandomProgram : RandomARMImage {
public:
	explicit RandomProgram(uint32_t seed) : RandomARMImage(seed, 0x9000) {}

	std::vector<uint8_t> image() {
		for(uint32_t vector = 0; vector < 8; ++vector) {
			const uint32_t handler = Handlers + vector * 8;
			word(vector * 4, branch(vector * 4, vector ? handler : Code));
			const bool late = vector == 4 || vector == 5;    // data abort, address exception
			word(handler, late ? 0xe25e'f004 : 0xe1b0'f00e); // subs pc, lr, #4 or movs pc, lr
			// A SWI returns in Supervisor mode, the one way out of User mode.
			if(vector == 2) {
				word(handler, 0xe38e'e003);     // orr lr, lr, #3
				word(handler + 4, 0xe1b0'f00e); // movs pc, lr
			}
		}
		word(Subroutine, 0xe280'0001);     // add r0, r0, #1
		word(Subroutine + 4, 0xe1a0'f00e); // mov pc, lr

		// The bases: r10 and r11 at the data, r13 a little above; r12 a small index (which is also a
		// harmless instruction, ANDEQ); r14 the code. User's r13 and r14 come from the data.
		word(Data, 0x9000);
		word(Data + 4, Code);
		constexpr uint32_t Bases[] = {0xe3a0'a902, 0xe3a0'b902, 0xe3a0'db24, 0xe3a0'c018, 0xe3a0'ec01};
		std::vector<uint32_t> setup(std::begin(Bases), std::end(Bases));
		setup.push_back(0xe8da'6000); // ldmia r10, {r13, r14}^
		setup.push_back(0xe33f'f001); // teqp pc, #1: FIQ
		setup.insert(setup.end(), std::begin(Bases), std::end(Bases));
		setup.push_back(0xe33f'f002); // teqp pc, #2: IRQ
		setup.push_back(Bases[2]);
		setup.push_back(Bases[4]);
		setup.push_back(0xe33f'f003); // teqp pc, #3: Supervisor
		uint32_t address = Code;
		for(const uint32_t instruction : setup) {
			word(address, instruction);
			address += 4;
		}
		for(; address < End - 4; address += 4)
			word(address, instruction(address));
		word(End - 4, branch(End - 4, Code));
		return image_;
	}

private:
	static constexpr uint32_t Code = 0x100, End = 0x3e00, Subroutine = 0x3e80, Handlers = 0x3f80, Data = 0x8000;

	// r12 shifted by an immediate: mostly a small LSL, which keeps it near, else any kind and amount.
	uint32_t shifted_index() { return (random(2) ? random(3) << 7 : random(32) << 7 | random(4) << 5) | 12; }

	// Mostly AL, sometimes any other condition (NV included).
	uint32_t condition() { return random(4) ? 0xe000'0000 : random(16) << 28; }
	// One of r0..r9, which the program computes with; where it only reads, now and then R15.
	uint32_t any_register(bool may_be_r15) { return may_be_r15 && !random(12) ? 15 : random(10); }

	uint32_t instruction(uint32_t address) {
		const uint32_t choice = random(32);
		if(choice < 13) {
			// Data processing: an immediate, or a register shifted by an immediate or by a register.
			const uint32_t word =
			    condition() | random(16) << 21 | random(2) << 20 | any_register(true) << 16 | random(10) << 12;
			switch(random(3)) {
			case 0:
				return word | 1 << 25 | random(16) << 8 | random(256);
			case 1:
				return word | random(32) << 7 | random(4) << 5 | any_register(true);
			default:
				return word | any_register(true) << 8 | random(4) << 5 | 1 << 4 | any_register(true);
			}
		}
		if(choice < 15) {
			// MUL or MLA into r0..r4 from r5..r9.
			return condition() | random(4) << 20 | random(5) << 16 | any_register(true) << 12 |
			       any_register(false) << 8 | 0x90 | (5 + random(5));
		}
		if(choice < 22) {
			// A single transfer: from r10, which never moves, with an immediate offset or r12 shifted;
			// or from r11 with an immediate offset or r12 shifted in every addressing form, user forms
			// and write-back included. r12 shifted by any kind and amount reaches anywhere: often
			// beyond 26 bits or into pages that are not mapped.
			const uint32_t word =
			    condition() | 1 << 26 | random(2) << 23 | random(2) << 22 | random(2) << 20 | any_register(false) << 12;
			const uint32_t offset = random(2) ? random(64) : 1 << 25 | shifted_index();
			if(random(2)) return word | 1 << 24 | 10 << 16 | offset;
			return word | random(2) << 24 | random(2) << 21 | 11 << 16 | offset;
		}
		if(choice < 25) {
			// A block transfer of some of r0..r9: pushes and pops through r13, or any form through r10
			// without write-back, S included.
			const uint32_t list = random(0x3ff) + 1;
			if(random(2)) return (random(2) ? 0xe92d'0000 : 0xe8bd'0000) | list;
			return condition() | 1 << 27 | random(4) << 23 | (random(4) ? 0 : 1 << 22) | random(2) << 20 | 10 << 16 |
			       list;
		}
		if(choice < 26) {
			// A store of r12 into the code just ahead: the next word, the one after, or beyond.
			return 0xe50f'0000 | random(2) << 23 | 12 << 12 | random(3) * 4;
		}
		if(choice < 30) {
			// A branch a short way forwards, or a call of the subroutine.
			if(!random(3)) return (condition() & 0xf000'0000) | (branch(address, Subroutine, true) & 0x0fff'ffff);
			const uint32_t target = std::min(address + 4 * (1 + random(16)), End - 4);
			return (condition() & 0xf000'0000) | (branch(address, target) & 0x0fff'ffff);
		}
		switch(random(4)) {
		case 0:
			return 0xe33f'f000 | random(4); // teqp pc, #mode: flags and I, F clear
		case 1:
			return random(2) ? 0xe1b0'f00f : 0xe28f'f000; // movs pc, pc or add pc, pc, #0: skip one
		case 2:
			return 0xef00'0000 | random(0x100'0000); // swi
		default:
			return 0xee00'0000 | random(0x100'0000); // coprocessor space: undefined
		}
	}
};

TEST(ARMRun, AgreesWithSteppingThroughRandomPrograms) {
	for(uint32_t seed = 1; seed <= 64; ++seed) {
		SCOPED_TRACE("seed " + std::to_string(seed));
		run_both_ways(RandomProgram(seed).image(), 12'000, 0xffff'ffff, true);
		if(::testing::Test::HasFatalFailure()) return;
	}
}

} // namespace
