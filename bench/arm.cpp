// Runs a fixed loop on the Archimedes' ARM executor (ALU operations with shifts, a conditional move,
// LDR, STR and LDRB with register offsets, STMFD and LDMFD around a BL, a compare and branch) from
// logically mapped RAM, reached as the memory controller reaches it: a region table on address bits
// 25..21, then a page table per privilege. Prints ARM instructions per second of CPU time. The argument,
// if given, is the run length in millions of instructions.
//
// The executor counts no cycles, so the figure it reports to scripts/bench as "emulated cycles" is the
// number of instructions executed: --instructions gives host instructions per ARM instruction.

#include "CPUTime.hpp"
#include "machines/archimedes/ARM/Executor.hpp"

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

// The memory controller's logical path, in the shape of the real one: 4 MB of RAM behind 4 KB pages,
// a table per privilege of page bases (null: unmapped) rebuilt when the map changes, and a region type
// per 2 MB. Everything outside logical RAM is refused here.
class LogicalMemory {
public:
	LogicalMemory() : ram_(4 * 1024 * 1024) {
		read_regions_.fill(Region::Unmapped);
		write_regions_.fill(Region::Unmapped);
		for(size_t region = 0; region < 16; ++region)
			read_regions_[region] = write_regions_[region] = Region::Logical;
		for(auto *table : {&supervisor_read_, &supervisor_write_, &user_read_, &user_write_})
			table->fill(nullptr);

		// The first 256 KB, logical page n on physical page n, open to every mode.
		for(size_t page = 0; page < 64; ++page) {
			uint8_t *const base = &ram_[page * PageSize];
			supervisor_read_[page] = supervisor_write_[page] = user_read_[page] = user_write_[page] = base;
		}
	}

	template <typename IntT> [[gnu::always_inline]] bool read(uint32_t address, IntT &value, bool trans) {
		switch(read_regions_[(address >> 21) & 31]) {
		case Region::Logical: {
			if(mapping_dirty_) update_mapping();
			uint8_t *const page = (trans ? user_read_ : supervisor_read_)[(address & 0x1ff'ffff) >> 12];
			if(!page) return false;
			if constexpr(sizeof(IntT) == 4) {
				std::memcpy(&value, page + (address & 0xffc), 4);
			} else {
				value = page[address & 0xfff];
			}
			return true;
		}
		default:
			return false;
		}
	}

	template <typename IntT> [[gnu::always_inline]] bool write(uint32_t address, IntT value, bool trans) {
		switch(write_regions_[(address >> 21) & 31]) {
		case Region::Logical: {
			if(mapping_dirty_) update_mapping();
			uint8_t *const page = (trans ? user_write_ : supervisor_write_)[(address & 0x1ff'ffff) >> 12];
			if(!page) return false;
			if constexpr(sizeof(IntT) == 4) {
				std::memcpy(page + (address & 0xffc), &value, 4);
			} else {
				page[address & 0xfff] = value;
			}
			return true;
		}
		default:
			return false;
		}
	}

	void load(const uint32_t *words, size_t count) { std::memcpy(ram_.data(), words, count * 4); }

private:
	static constexpr size_t PageSize = 4096;
	enum class Region : uint8_t { Logical, Unmapped };

	std::vector<uint8_t> ram_;
	std::array<Region, 32> read_regions_;
	std::array<Region, 32> write_regions_;
	std::array<uint8_t *, 8192> supervisor_read_, supervisor_write_, user_read_, user_write_;
	bool mapping_dirty_ = false;

	// The real controller rebuilds its tables from its page map here; this map never changes.
	void update_mapping() { mapping_dirty_ = false; }
};

struct Machine {
	bool filter_software_interrupt(uint32_t) { return true; }
	uint32_t interrupt_requests() const { return 0; }
};

} // namespace

int main(int argc, char **argv) {
	Machine machine;
	auto executor = std::make_unique<InstructionSet::ARM::Executor<LogicalMemory, Machine>>(machine);
	executor->memory().load(Program, std::size(Program));
	executor->refill_pipeline();

	// By default 400 million instructions; or as many million as the argument gives.
	const int64_t total = argc > 1 ? std::max(1LL, std::atoll(argv[1])) * 1'000'000 : 400'000'000;
	const double start = cpu_seconds();
	for(int64_t executed = 0; executed < total; ++executed)
		executor->execute_next();
	const double seconds = cpu_seconds() - start;

	std::printf("arm: %.0f million instructions per CPU second (%.2f s for %.3g instructions)\n",
	            double(total) / seconds / 1e6, seconds, double(total));
	std::printf("emulated cycles: %lld\n", static_cast<long long>(total));
	return 0;
}
