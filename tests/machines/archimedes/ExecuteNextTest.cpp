// The short cuts of `execute_next` on the machine's own memory and I/O controllers (a branch whose
// target lies in the fetch window refills from it, and a single load of an interrupt register skips
// the memory's whole read), against the whole way: the same machine with the memory's fetch window and
// register reads hidden, which takes every step through `step` and every load through `read`.

#include "ChipAddresses.hpp"
#include "machines/archimedes/ARM/Executor.hpp"
#include "machines/archimedes/InputOutputController.hpp"
#include "machines/archimedes/MemoryController.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using InstructionSet::ARM::Mode;

template <template <typename> class MemoryT> struct ExecutorMachine {
	using IOC = Archimedes::InputOutputController<ExecutorMachine>;
	InstructionSet::ARM::Executor<MemoryT<IOC>, ExecutorMachine> executor{*this, *this};

	bool filter_software_interrupt(uint32_t) { return true; }
	uint32_t interrupt_requests() const { return executor.memory().io().interrupt_requests(); }
	void update_interrupts() { executor.update_interrupts(); }
};

template <typename IOC> using WithShortCuts = Archimedes::MemoryController<IOC>;
template <typename IOC> struct WholeWay : Archimedes::MemoryController<IOC> {
	using Archimedes::MemoryController<IOC>::MemoryController;
	typename Archimedes::MemoryController<IOC>::FetchWindow fetch_window(bool) const = delete;
	template <typename IntT> bool read_register(uint32_t, IntT &, bool) const = delete;
};

using Quick = ExecutorMachine<WithShortCuts>;
using Whole = ExecutorMachine<WholeWay>;

// Physical RAM, where the processor (privileged after reset) runs from the 2 MB region at 0x2000000.
constexpr uint32_t Physical = 0x200'0000;

template <typename MachineT> void put(MachineT &machine, uint32_t offset, uint32_t word) {
	std::memcpy(machine.executor.memory().ram() + offset, &word, sizeof(word));
}

// The same interrupt state in each: flyback and a sound buffer wanted, some of each mask set.
template <typename MachineT> void set_interrupts(MachineT &machine) {
	auto &memory = machine.executor.memory();
	machine.executor.memory().io().video_did_end_display();
	EXPECT_TRUE(memory.write(IOC + 0x18, uint8_t(0x28), false));
	EXPECT_TRUE(memory.write(IOC + 0x28, uint8_t(0x82), false));
	EXPECT_TRUE(memory.write(IOC + 0x38, uint8_t(0x81), false));
}

void expect_same(Quick &quick, Whole &whole, const std::string &when) {
	const auto &q = quick.executor.registers();
	const auto &w = whole.executor.registers();
	for(size_t reg = 0; reg < 16; ++reg)
		ASSERT_EQ(q.active[reg], w.active[reg]) << when << ": r" << reg;
	ASSERT_EQ(q.status(), w.status()) << when;
	ASSERT_EQ(quick.executor.next_status(), whole.executor.next_status()) << when;
	ASSERT_EQ(quick.executor.memory().io().interrupt_bytes(), whole.executor.memory().io().interrupt_bytes()) << when;
}

TEST(ARMExecuteNext, LoadsOfTheIOControllerAgreeWithTheWholeWay) {
	struct Case {
		uint32_t instruction;
		uint32_t base = IOC; // r10
		uint32_t offset = 0; // r2
		bool user = false;
	};
	const Case cases[] = {
	    {0xe5da1020},                   // ldrb r1, [sl, #0x20]: IRQ B status
	    {0xe5da1014},                   // ldrb r1, [sl, #0x14]: IRQ A request
	    {0xe5da1018},                   // ldrb r1, [sl, #0x18]: IRQ A mask
	    {0xe5da1034},                   // ldrb r1, [sl, #0x34]: FIQ request
	    {0xe5da1038},                   // ldrb r1, [sl, #0x38]: FIQ mask
	    {0xe59a1012},                   // ldr r1, [sl, #0x12]: IRQ A status, rotated
	    {0xe59a3030},                   // ldr r3, [sl, #0x30]: FIQ status
	    {0xe5da101c},                   // the fourth word of IRQ A's: nothing
	    {0xe5da100c},                   // below the interrupt registers
	    {0xe5da103c},                   // above them
	    {0xe5da1040},                   // timer 0, low byte
	    {0xe5da1004},                   // the keyboard's byte, which reading takes
	    {0xe4da1010},                   // ldrb r1, [sl], #0x10: post-indexed
	    {0xe5faa020},                   // ldrb sl, [sl, #0x20]!: into the base
	    {0xe7da1002, IOC, 0x24},        // ldrb r1, [sl, r2]
	    {0xe71a1082, IOC + 0x60, 0x18}, // ldr r1, [sl, -r2, lsl #1]
	    {0xe4fa1020},                   // ldrbt r1, [sl], #0x20: a user access, refused
	    {0xe59af024},                   // ldr pc, [sl, #0x24]
	    {0xe5da1020, IOC + 0x1'0000},   // bank 1, the floppy controller
	    {0xe5da1020, IOC + 0x2'0000},   // bank 2, all ones
	    {0xe5da1020, IOC + 0x10'0000},  // bank 0 again, by address bits the I/O side ignores
	    {0xe5da1020, 0x301'ffe0},       // another bank, just below
	    {0xe5da1020, 0x720'0000},       // beyond 26 bits: the address exception
	    {0xe5da1020, Physical + 0x100}, // plain RAM
	    {0xe5da1020, IOC, 0, true},     // from User mode: refused
	};
	for(const Case &c : cases) {
		const std::string when = "instruction " + std::to_string(c.instruction) + " at " + std::to_string(c.base);
		auto quick = std::make_unique<Quick>();
		auto whole = std::make_unique<Whole>();
		const auto start = [&](auto &machine) {
			set_interrupts(machine);
			put(machine, 0, c.instruction);
			put(machine, 4, 0xe1a0'0000); // mov r0, r0
			put(machine, 8, 0xe1a0'0000);
			auto &registers = machine.executor.registers();
			registers.active[10] = c.base;
			registers.active[2] = c.offset;
			registers.active[15] = Physical;
			machine.executor.refill_pipeline();
			if(c.user) registers.set_status_bits(0x0c00'0000 | uint32_t(Mode::User));
		};
		start(*quick);
		start(*whole);
		for(int step = 0; step < 3; ++step) {
			quick->executor.execute_next();
			whole->executor.execute_next();
			expect_same(*quick, *whole, when + ", step " + std::to_string(step));
		}
	}
}

TEST(ARMExecuteNext, BranchesAgreeWithTheWholeWay) {
	// From logical 0: a loop of BL (there and back with MOVS PC, LR, which puts the flags back), BEQ,
	// BNE and BLT taken and not, and BVC through the table of conditions; every fourth time round, a
	// branch to the page's last word, whose second word lies in the next page, and from there back.
	// clang-format off
	constexpr uint32_t program[] = {
		0xe3a00000,	//  0: start:	mov r0, #0
		0xe3a01000,	//  4:		mov r1, #0
		0xe2900001,	//  8: loop:	adds r0, r0, #1
		0xeb00000b,	//  c:		bl sub
		0xe3100003,	// 10:		tst r0, #3
		0x0a00000d,	// 14:		beq edge
		0xe3100004,	// 18:		tst r0, #4
		0x1a000000,	// 1c:		bne skip
		0xe2811002,	// 20:		add r1, r1, #2
		0xe3500c01,	// 24: skip:	cmp r0, #0x100
		0xbafffff6,	// 28:		blt loop
		0xe3f02000,	// 2c:		mvns r2, #0
		0x7afffff2,	// 30:		bvc start
		0xeafffff1,	// 34:		b start
		0, 0,
		0xe0811000,	// 40: sub:	add r1, r1, r0
		0xe1b0f00e,	// 44:		movs pc, lr
		0, 0,
		0xea001fe9,	// 50: edge:	b 0x7ffc
	};
	// clang-format on

	// 32 KB pages: logical page 0 is physical page 3, logical page 1 physical page 9, so that the
	// word after page 0's last is not the one after it in RAM.
	constexpr uint32_t Page0 = 3 * 0x8000, Page1 = 9 * 0x8000;
	auto quick = std::make_unique<Quick>();
	auto whole = std::make_unique<Whole>();
	bool went_far = false;
	const auto start = [&](auto &machine) {
		auto &memory = machine.executor.memory();
		EXPECT_TRUE(memory.write(0x36e'0000 | (3 << 2), uint32_t(0), false));
		for(uint32_t page = 0; page < 128; ++page) {
			// Every physical page has an entry (the rest out of the way, from logical page 16 on), its
			// number spread over the address bits as at this page size.
			const uint32_t logical = page == Page0 / 0x8000 ? 0 : page == Page1 / 0x8000 ? 1 : 16 + page;
			const uint32_t entry = (logical << 15) | ((page & 0xf) << 3) | ((page >> 4) & 1) |
			                       (((page >> 5) & 1) << 2) | (((page >> 6) & 1) << 1);
			EXPECT_TRUE(memory.write(0x380'0000 | entry, uint32_t(0), false));
		}
		uint32_t word = 0;
		EXPECT_TRUE(memory.read(0x380'0000, word, false)); // ends the ROM's appearance at 0
		for(size_t index = 0; index < std::size(program); ++index)
			put(machine, Page0 + uint32_t(index * 4), program[index]);
		put(machine, Page0 + 0x7ffc, 0xe1a0'2000); // 0x7ffc: mov r2, r0
		put(machine, Page0 + 0x8000, 0xe3a0'2063); // (the next word in RAM: mov r2, #99)
		put(machine, Page1, 0xeaff'e004);          // 0x8000: b 0x18
		machine.executor.registers().active[15] = 0;
		machine.executor.refill_pipeline();
	};
	start(*quick);
	start(*whole);
	for(int step = 0; step < 20'000; ++step) {
		quick->executor.execute_next();
		whole->executor.execute_next();
		expect_same(*quick, *whole, "step " + std::to_string(step));
		if(::testing::Test::HasFatalFailure()) return;
		went_far |= quick->executor.registers().active[15] >= 0x8000;
	}
	EXPECT_TRUE(went_far);
}

} // namespace
