// Runs a fixed instruction mix on a 68000 with a zero-wait RAM bus and prints emulated clock cycles
// per second of CPU time. The argument, if given, is the run length in millions of clocks.

#include "CPUTime.hpp"
#include "processors/68000/68000.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using CPU::MC68000::Microcycle;

// The loop: register and memory moves, arithmetic, a shift, a multiply, a compare and branch, stack
// traffic, a bit test, a subroutine call every few passes, and DBF, repeated forever.
// clang-format off
constexpr uint16_t Program[] = {
	0x41f8, 0x2000,	// start:	lea ($2000).w,a0
	0x7000,			//			moveq #0,d0
	0x3e3c, 0x03e7,	//			move.w #999,d7
	0x20c0,			// loop:	move.l d0,(a0)+
	0xd280,			//			add.l d0,d1
	0x3410,			//			move.w (a0),d2
	0xe74a,			//			lsl.w #3,d2
	0xc6c2,			//			mulu.w d2,d3
	0x9842,			//			sub.w d2,d4
	0xb945,			//			eor.w d4,d5
	0x5280,			//			addq.l #1,d0
	0x0c44, 0x1000,	//			cmpi.w #$1000,d4
	0x6602,			//			bne.s 1f
	0x4646,			//			not.w d6
	0x3f00,			// 1:		move.w d0,-(a7)
	0x3c1f,			//			move.w (a7)+,d6
	0x0800, 0x0003,	//			btst #3,d0
	0x6704,			//			beq.s 2f
	0x4eba, 0x0008,	//			jsr sub(pc)
	0x51cf, 0xffd8,	// 2:		dbf d7,loop
	0x60ca,			//			bra.s start
	0xe489,			// sub:		lsr.l #2,d1
	0x4e75,			//			rts
};
// clang-format on

constexpr uint32_t Code = 0x1000;

class RamBus : public CPU::MC68000::BusHandler {
public:
	RamBus() : ram_(RamWords) {
		ram_[0] = 0;
		ram_[1] = 0x8000; // Supervisor stack at $8000.
		ram_[2] = 0;
		ram_[3] = Code;
		std::copy(std::begin(Program), std::end(Program), ram_.begin() + Code / 2);
	}

	template <Microcycle::OperationT kind> HalfCycles perform_bus_cycle(const Microcycle &cycle, int) {
		if constexpr(kind == Microcycle::ProgramRead) {
			*cycle.value = ram_[word_index(*cycle.address)];
		} else if constexpr(kind == Microcycle::AnyOperation) {
			if(cycle.operation & Microcycle::SameAddress) {
				uint16_t &word = ram_[word_index(*cycle.address)];
				const bool odd = *cycle.address & 1;
				if(cycle.operation & Microcycle::SelectWord) {
					if(cycle.operation & Microcycle::Read)
						*cycle.value = word;
					else
						word = *cycle.value;
				} else if(cycle.operation & Microcycle::Read) {
					*cycle.value = uint16_t((*cycle.value & 0xff00) | (odd ? word & 0xff : word >> 8));
				} else {
					word = odd ? uint16_t((word & 0xff00) | (*cycle.value & 0xff))
					           : uint16_t((word & 0x00ff) | (*cycle.value << 8));
				}
			}
		}
		return HalfCycles(0);
	}

private:
	static constexpr size_t RamWords = 512 * 1024;
	static size_t word_index(uint32_t address) { return (address >> 1) & (RamWords - 1); }
	std::vector<uint16_t> ram_;
};

} // namespace

int main(int argc, char **argv) {
	RamBus bus;
	CPU::MC68000::Processor<RamBus> processor(bus);

	// By default a billion clocks; or as many million clocks as the argument gives.
	const int64_t clocks = argc > 1 ? std::max(1LL, std::atoll(argv[1])) * 1'000'000 : 1'000'000'000;
	constexpr int64_t step = 200'000;
	const double start = cpu_seconds();
	for(int64_t run = 0; run < clocks; run += step)
		processor.run_for(HalfCycles(step * 2));
	const double seconds = cpu_seconds() - start;
	const double emulated = double((processor.time_total - processor.time_remaining).as_integral()) / 2.0;
	std::printf("68000: %.0f million clock cycles per CPU second (%.2f s for %.3g clocks; %.1f times an 8 MHz chip)\n",
	            emulated / seconds / 1e6, seconds, emulated, emulated / seconds / 8e6);
	std::printf("emulated cycles: %.0f\n", emulated);
	return 0;
}
