// The ARM executor instruction by instruction: its reset state, the condition codes, branches that wrap,
// where markers come from and how they are taken, and the memory accesses that transfers make when they
// fail. The whole-program tests (ARMProgramTest) cover the instruction groups case by case.

#include "ARMTestMachine.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace ARMTest;

constexpr uint32_t SupervisorIF = 0x0c00'0003; // Supervisor mode with I and F set: the reset status.

// A few instruction words, written out.
constexpr uint32_t MovR0One = 0xe3a0'0001;   // mov r0, #1
constexpr uint32_t BranchSelf = 0xeaff'fffe; // b .
constexpr uint32_t Nop = 0xe1a0'0000;        // mov r0, r0
constexpr uint32_t ClearIF = 0xe33f'f003;    // teqp pc, #3: Supervisor mode, I and F clear

std::vector<uint32_t> accesses_at(const std::vector<Access> &accesses, uint32_t low, uint32_t high) {
	std::vector<uint32_t> addresses;
	for(const auto &access : accesses)
		if(access.address >= low && access.address < high) addresses.push_back(access.address);
	return addresses;
}

TEST(ARMExecutor, StartsAtAddressZeroInSupervisorModeWithInterruptsOff) {
	TestMachine machine;
	machine.start({MovR0One, BranchSelf});
	EXPECT_EQ(machine.registers().status(), SupervisorIF);

	machine.step();
	EXPECT_EQ(machine.registers().active[0], 1u);
	EXPECT_EQ(machine.registers().active[15], 4u);
	machine.step(3);
	EXPECT_EQ(machine.registers().active[15], 4u) << "b . stays where it is";
}

// The two words after an instruction are already fetched: a store over them changes nothing that runs.
TEST(ARMExecutor, StoresOverPrefetchedWordsDoNotChangeWhatRuns) {
	TestMachine machine;
	machine.registers().active[1] = 0xe3a0'0002; // mov r0, #2
	machine.registers().active[2] = 0x104;
	machine.start({0xe582'1000, MovR0One}, 0x100); // str r1, [r2]
	machine.step(2);
	EXPECT_EQ(machine.registers().active[0], 1u);
	EXPECT_EQ(machine.memory().word(0x104), 0xe3a0'0002u);
}

// Every condition against every combination of N, Z, C and V, by the ARM's own definitions.
TEST(ARMExecutor, ConditionCodes) {
	for(uint32_t flags = 0; flags < 16; ++flags) {
		const bool n = flags & 8, z = flags & 4, c = flags & 2, v = flags & 1;
		const bool expected[16] = {z,       !z,     c,      !c,           n,           !n,   v,    !v, c && !z,
		                           !c || z, n == v, n != v, !z && n == v, z || n != v, true, false};
		for(uint32_t condition = 0; condition < 16; ++condition) {
			TestMachine machine;
			machine.registers().set_status_bits(flags << 28 | SupervisorIF);
			machine.start({(condition << 28) | (MovR0One & 0x0fff'ffff)});
			machine.step();
			EXPECT_EQ(machine.registers().active[0], expected[condition] ? 1u : 0u)
			    << "condition " << condition << " with NZCV " << flags;
		}
	}
}

// The program counter keeps 26 bits, so branches wrap in both directions.
TEST(ARMExecutor, BranchesWrapWithinTheAddressSpace) {
	TestMachine machine;
	machine.start({0xea00'0008}, 0x3ff'fff0); // b +0x20 (to 0x4000018)
	machine.step();
	EXPECT_EQ(machine.registers().active[15], 0x18u);

	machine.start({0xebff'fff8}, 0x10); // bl -0x20 (to -8)
	machine.step();
	EXPECT_EQ(machine.registers().active[15], 0x3ff'fff8u);
	EXPECT_EQ(machine.registers().active[14], 0x14u | SupervisorIF);
}

TEST(ARMExecutor, BranchToARefusedPageRaisesThePrefetchAbort) {
	TestMachine machine;
	machine.memory().set_rights(0x5000, Rights::Refused);
	machine.start({0xea00'0ffe}, 0x1000); // b 0x5000
	machine.step();
	EXPECT_EQ(machine.registers().active[15], 0x5000u);
	EXPECT_EQ(machine.executor.next_status(), FetchStatus::Abort);
	machine.step();
	EXPECT_EQ(machine.registers().active[15], 0x0cu);
	EXPECT_EQ(machine.registers().active[14], 0x5004u | SupervisorIF);
}

// Only the slot status makes the marker word an abort or interrupt; read from memory it is a SWI.
TEST(ARMExecutor, SoftwareInterruptsReachTheFilterAndMarkersDoNot) {
	TestMachine machine;
	machine.start({0xef00'0000, 0xef12'3456}, 0x100);
	machine.step();
	EXPECT_EQ(machine.software_interrupts, std::vector<uint32_t>({0}));
	EXPECT_EQ(machine.registers().active[15], 0x08u);
	EXPECT_EQ(machine.registers().active[14], 0x104u | SupervisorIF);

	// A refused fetch of the same word does not reach the filter.
	machine.memory().set_rights(0x2000, Rights::Refused);
	machine.start({0xea00'03fe}, 0x1000); // b 0x2000
	machine.step(2);
	EXPECT_EQ(machine.software_interrupts.size(), 1u);
	EXPECT_EQ(machine.registers().active[15], 0x0cu);

	// A SWI the filter keeps for itself does nothing more.
	machine.take_software_interrupts = false;
	machine.start({0xef12'3456, MovR0One}, 0x200);
	machine.step(2);
	EXPECT_EQ(machine.software_interrupts.back(), 0x12'3456u);
	EXPECT_EQ(machine.registers().active[0], 1u);
	EXPECT_EQ(machine.registers().active[15], 0x208u);
}

// A marker placed during an exception entry is taken before the handler's first instruction, though
// the entry set I: nothing withdraws a marker.
TEST(ARMExecutor, InterruptMarkedDuringASoftwareInterruptIsTakenAtItsVector) {
	TestMachine machine;
	machine.start({ClearIF, 0xef00'0042}, 0x100);
	machine.step();
	machine.requests_on_software_interrupt = InterruptRequest::IRQ;
	machine.step();
	EXPECT_EQ(machine.registers().active[15], 0x08u);
	EXPECT_EQ(machine.executor.next_status(), FetchStatus::IRQ);

	machine.step();
	EXPECT_EQ(machine.registers().mode, Mode::IRQ);
	EXPECT_EQ(machine.registers().active[15], 0x18u);
	EXPECT_EQ(machine.registers().active[14], 0x0cu | 0x0800'0003) << "X = the SWI vector; I was set by then";
	EXPECT_EQ(machine.registers().supervisor_registers[1], 0x108u | 3) << "the SWI's own return";
}

TEST(ARMExecutor, FIQMarkerReplacesAnIRQMarker) {
	TestMachine machine;
	machine.start({ClearIF, Nop, Nop}, 0x100);
	machine.step();
	machine.set_requests(InterruptRequest::IRQ);
	EXPECT_EQ(machine.executor.next_status(), FetchStatus::IRQ);
	machine.set_requests(InterruptRequest::IRQ | InterruptRequest::FIQ);
	EXPECT_EQ(machine.executor.next_status(), FetchStatus::FIQ);
	machine.step();
	EXPECT_EQ(machine.registers().mode, Mode::FIQ);
	EXPECT_EQ(machine.registers().active[14], 0x108u | 3);
	EXPECT_EQ(machine.registers().status() & 0x0c00'0000, 0x0c00'0000u);
}

// The accesses a transfer makes when it fails: an address exception makes none of its own; a block
// load still reads every address after a refused one; a block store out of range reads each address
// instead of writing it, and one in range attempts every write.
TEST(ARMExecutor, FailedTransfersMakeTheirAccesses) {
	constexpr uint32_t Data = 0x10'0000;
	TestMachine machine;
	machine.memory().logging = true;

	machine.start({0xe511'0004}, 0x100); // ldr r0, [r1, #-4] with r1 = 0
	machine.step();
	EXPECT_TRUE(accesses_at(machine.memory().accesses, 0x200, 0x400'0000).empty());
	EXPECT_EQ(machine.registers().active[15], 0x14u);
	EXPECT_EQ(machine.registers().active[14], 0x108u | SupervisorIF);

	machine.memory().accesses.clear();
	machine.memory().refuse_word(Data + 8);
	machine.registers().active[0] = Data;
	machine.start({0xe890'001e}, 0x100); // ldmia r0, {r1-r4}
	machine.step();
	EXPECT_EQ(accesses_at(machine.memory().accesses, Data, Data + 0x100),
	          std::vector<uint32_t>({Data, Data + 4, Data + 8, Data + 12}));
	EXPECT_EQ(machine.registers().active[15], 0x10u);

	machine.memory().accesses.clear();
	machine.registers().active[0] = Data;
	machine.start({0xe880'001e}, 0x100); // stmia r0, {r1-r4}
	machine.step();
	std::vector<Access> stores;
	for(const auto &access : machine.memory().accesses)
		if(access.address >= Data && access.address < Data + 0x100) stores.push_back(access);
	EXPECT_EQ(stores, std::vector<Access>({{Data, true, false, true},
	                                       {Data + 4, true, false, true},
	                                       {Data + 8, true, false, false},
	                                       {Data + 12, true, false, true}}));

	machine.memory().accesses.clear();
	machine.memory().refuse_word(0xffff'ffff);
	machine.registers().active[0] = 4;
	machine.start({0xe900'0006}, 0x100); // stmdb r0, {r1, r2}: lowest address -4
	machine.step();
	std::vector<Access> out_of_range;
	for(const auto &access : machine.memory().accesses)
		if(access.address == 0x3ff'fffc || access.address == 0) out_of_range.push_back(access);
	EXPECT_EQ(out_of_range, std::vector<Access>({{0x3ff'fffc, false, false, true}, {0, false, false, true}}));
	EXPECT_EQ(machine.registers().active[15], 0x14u);
}

// User accesses: the T forms from Supervisor mode, everything in User mode, fetches included.
TEST(ARMExecutor, UserAccessesAreMarkedAsSuch) {
	constexpr uint32_t Data = 0x10'0000;
	TestMachine machine;
	machine.memory().logging = true;
	machine.registers().active[1] = Data;
	machine.start({0xe4b1'0004, 0xe591'0000, 0xe33f'f000, 0xe891'0001}, 0x100);
	// ldrt r0, [r1], #4; ldr r0, [r1]; teqp pc, #0 (to User mode); ldmia r1, {r0}
	machine.step(4);
	std::vector<bool> trans;
	for(const auto &access : machine.memory().accesses)
		if(access.address >= Data && access.address < Data + 0x100) trans.push_back(access.trans);
	EXPECT_EQ(trans, std::vector<bool>({true, false, true}));
	EXPECT_EQ(machine.registers().mode, Mode::User);
	EXPECT_TRUE(machine.memory().accesses.back().trans) << "fetches in User mode";
}

// LDM and STM give the same registers, banks, status, memory and next slot whether their words move
// through host addresses or one access at a time: all 32 forms from every mode, random lists (R15 and
// the base among them or not), bases near page ends and beside refused and read-only pages.
TEST(ARMExecutor, BlockTransfersThroughHostMemoryMatchWordByWord) {
	std::mt19937 random(1987);
	constexpr uint32_t Data = 0x8000;
	TestMachine plain, blocks;
	blocks.memory().offers_blocks = true;
	for(TestMachine *machine : {&plain, &blocks}) {
		machine->memory().set_rights(Data + PageSize, Rights::Refused);
		machine->memory().set_rights(Data + 2 * PageSize, Rights::ReadOnly);
		machine->memory().set_rights(Data + 3 * PageSize, Rights::Privileged);
	}
	for(int trial = 0; trial < 4000; ++trial) {
		const uint32_t form = random() & 0x1f;
		const uint32_t rn = random() % 15;
		uint32_t list = random() & 0xffff;
		if(trial & 1) list &= 0x7fff & ~(1u << rn);
		if(trial % 5 == 0) list &= uint32_t(random()) & 0x1ff;
		const uint32_t instruction = 0xe800'0000 | form << 20 | rn << 16 | list;
		const uint32_t status = (random() & 0xf000'0000) | (random() & 3) | 0x0c00'0000;
		const uint32_t base = Data + PageSize * (random() % 4) + ((random() % 24) * 4 + (trial & 2 ? 4032 : 0)) % 4096;
		std::array<uint32_t, 15> values{};
		for(auto &value : values)
			value = random();

		for(TestMachine *machine : {&plain, &blocks}) {
			for(uint32_t address = Data - 256; address < Data + 5 * PageSize; address += 4)
				machine->memory().set_word(address, address * 0x9e37'79b9u);
			machine->registers() = Registers{};
			machine->registers().set_status_bits(status);
			for(size_t reg = 0; reg < 15; ++reg)
				machine->registers().active[reg] = values[reg];
			machine->registers().active[rn] = base;
			machine->start({instruction, Nop, Nop, Nop}, 0x100);
			machine->step();
		}

		const Registers &a = plain.registers(), &b = blocks.registers();
		SCOPED_TRACE(testing::Message() << std::hex << "instruction " << instruction << " base " << base << " status "
		                                << status);
		ASSERT_EQ(a.active, b.active);
		ASSERT_EQ(a.status(), b.status());
		ASSERT_EQ(a.user_registers, b.user_registers);
		ASSERT_EQ(a.fiq_registers, b.fiq_registers);
		ASSERT_EQ(a.irq_registers, b.irq_registers);
		ASSERT_EQ(a.supervisor_registers, b.supervisor_registers);
		ASSERT_EQ(plain.executor.next_status(), blocks.executor.next_status());
		for(uint32_t address = Data - 256; address < Data + 5 * PageSize; address += 4)
			ASSERT_EQ(plain.memory().word(address), blocks.memory().word(address)) << "at " << address;
	}
	EXPECT_GT(blocks.memory().blocks_given, 1000) << "the host path was taken";
}

// Every word decodes to something: random instruction streams from random registers run without
// fault, keep the mode within its four values and the program counter within 26 bits.
TEST(ARMExecutor, RandomInstructionStreamsKeepTheProcessorConsistent) {
	std::mt19937 random(1989);
	for(int run = 0; run < 20; ++run) {
		TestMachine machine;
		std::vector<uint32_t> words(16384);
		for(auto &word : words)
			word = random();
		for(uint32_t page = 1; page < 64; page += 7)
			machine.memory().set_rights(page * PageSize, Rights::Refused);
		for(size_t reg = 0; reg < 15; ++reg)
			machine.registers().active[reg] = random() & 0x3f'fffc;
		machine.start(words);
		for(int step = 0; step < 20000; ++step) {
			if(step % 1000 == 0) machine.set_requests(random() & (InterruptRequest::IRQ | InterruptRequest::FIQ));
			machine.step();
			ASSERT_LE(uint32_t(machine.registers().mode), 3u);
			ASSERT_EQ(machine.registers().active[15] & ~ProgramCounterMask, 0u);
		}
	}
}

} // namespace
