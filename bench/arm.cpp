// Runs a fixed loop on the Archimedes' ARM executor (ALU operations with shifts, a conditional move,
// LDR, STR and LDRB with register offsets, STMFD and LDMFD around a BL, a compare and branch) from
// logically mapped RAM, through the machine's own memory controller: a region table on address bits
// 25..21, then a page table per privilege. Prints ARM instructions per second of CPU time. The argument,
// if given, is the run length in millions of instructions.
//
// The executor counts no cycles, so the figure it reports to scripts/bench as "emulated cycles" is the
// number of instructions executed: --instructions gives host instructions per ARM instruction.

#include "CPUTime.hpp"
#include "machines/archimedes/ARM/Executor.hpp"
#include "machines/archimedes/MemoryController.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// clang-format off
constexpr uint32_t Program[] = {
	0xe3a0d801,	// start:	mov sp, #0x10000
	0xe3a0a802,	//		mov sl, #0x20000
	0xe3a00000,	//		mov r0, #0
	0xe0801100,	// loop:	add r1, r0, r0, lsl #2
	0xe02121e0,	//		eor r2, r1, r0, ror #3
	0xe2523007,	//		subs r3, r2, #7
	0x43a03000,	//		movmi r3, #0
	0xe20040ff,	//		and r4, r0, #0xff
	0xe78a1104,	//		str r1, [sl, r4, lsl #2]
	0xe79a5104,	//		ldr r5, [sl, r4, lsl #2]
	0xe0856433,	//		add r6, r5, r3, lsr r4
	0xe5da7003,	//		ldrb r7, [sl, #3]
	0xe92d400e,	//		stmfd sp!, {r1-r3, lr}
	0xeb000004,	//		bl sub
	0xe8bd400e,	//		ldmfd sp!, {r1-r3, lr}
	0xe2800001,	//		add r0, r0, #1
	0xe3500901,	//		cmp r0, #0x4000
	0x1afffff0,	//		bne loop
	0xeaffffec,	//		b start
	0xe1918002,	// sub:	orrs r8, r1, r2
	0xe1c89003,	//		bic r9, r8, r3
	0xe1a0f00e,	//		mov pc, lr
};
// clang-format on

// The Archimedes' own memory controller, with an I/O side that answers nothing: the program runs from
// logical RAM, its fetches and data accesses going through the windows that the controller's region
// and page-table path opens onto the pages in use.
struct NullIO {
	NullIO(uint8_t *) {}
	template <typename IntT> void read(uint32_t, IntT &value) { value = 0; }
	template <typename IntT> void write(uint32_t, IntT) {}
	void write_video(uint32_t) {}
	void set_dma_address(Archimedes::DMARegister, uint32_t) {}
	void set_dma_enables(bool, bool) {}
};
using Memory = Archimedes::MemoryController<NullIO>;

struct Machine {
	bool filter_software_interrupt(uint32_t) { return true; }
	uint32_t interrupt_requests() const { return 0; }
};

} // namespace

int main(int argc, char **argv) {
	Machine machine;
	auto executor = std::make_unique<InstructionSet::ARM::Executor<Memory, Machine>>(machine);
	Memory &memory = executor->memory();

	// The first 256 KB: logical page n on physical page n (4 KB pages), open to every mode. One read of
	// the ROM area ends its appearance at address 0, as the operating system's first instructions do.
	for(uint32_t page = 0; page < 64; ++page)
		memory.write(0x380'0000 | (page << 12) | page, uint32_t(0), false);
	uint32_t word = 0;
	memory.read(0x380'0000, word, false);
	std::memcpy(memory.ram(), Program, sizeof(Program));
	executor->refill_pipeline();

	// By default 400 million instructions; or as many million as the argument gives.
	const int64_t total = (argc > 1 ? std::max(1LL, std::atoll(argv[1])) * 1'000'000 : 400'000'000);
	const double start = cpu_seconds();
	// As the machine runs it: runs as long as the machine's between the line ends of a 64 us line (twelve
	// steps a microsecond), each stopping before an instruction that must take the ordinary routine,
	// from which the rest of its microsecond's steps are taken one by one.
	constexpr int TickSteps = 12, RunSteps = 64 * TickSteps;
	for(int64_t left = total; left > 0;) {
		const int length = int(std::min<int64_t>(left, RunSteps));
		const int ran = executor->run(length);
		left -= ran;
		if(ran < length) {
			for(int64_t step = std::min<int64_t>(TickSteps - ran % TickSteps, left); step > 0; --step, --left)
				executor->execute_next();
		}
	}
	const double seconds = cpu_seconds() - start;

	std::printf("arm: %.0f million instructions per CPU second (%.2f s for %.3g instructions)\n",
	            double(total) / seconds / 1e6, seconds, double(total));
	std::printf("emulated cycles: %lld\n", static_cast<long long>(total));
	return 0;
}
