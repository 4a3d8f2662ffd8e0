#pragma once

// The Archimedes' processor, memory controller and I/O controller wired as the machine wires them,
// with a plain run loop (twelve instructions and two timer ticks at a time), for tests that run a
// test ROM or drive the controllers' registers.

#include "ARMTestMachine.hpp"
#include "machines/archimedes/ARM/Executor.hpp"
#include "machines/archimedes/InputOutputController.hpp"
#include "machines/archimedes/MemoryController.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace ArchimedesTest {

struct Machine {
	using IOC = Archimedes::InputOutputController<Machine>;
	using Memory = Archimedes::MemoryController<IOC>;
	InstructionSet::ARM::Executor<Memory, Machine> executor{*this, *this};

	bool filter_software_interrupt(uint32_t) { return true; }
	uint32_t interrupt_requests() const { return executor.memory().io().interrupt_requests(); }
	void update_interrupts() { executor.update_interrupts(); }

	Memory &memory() { return executor.memory(); }
	IOC &io() { return executor.memory().io(); }

	// Loads an assembled test ROM and fills the pipeline from the reset vector.
	bool load_rom(const std::string &name) {
#ifdef VYBRM_ARM_ROMS
		const std::vector<uint8_t> image = ARMTest::read_binary(std::string(VYBRM_ARM_ROMS) + "/" + name + ".bin");
		if(image.empty()) return false;
		memory().set_rom(image);
		executor.refill_pipeline();
		return true;
#else
		(void)name;
		return false;
#endif
	}

	static constexpr uint32_t Pass = 0x380'0040;
	static constexpr uint32_t Fail = 0x380'0048;

	// Runs until the ROM reaches its pass or fail loop, or `limit` instructions; answers the PC.
	uint32_t run_to_verdict(int limit = 1'000'000) {
		for(int step = 0; step < limit; ++step) {
			const uint32_t pc = executor.registers().active[15];
			if(pc == Pass || pc == Fail) return pc;
			executor.execute_next();
			if(step % 6 == 5) io().tick_timers();
		}
		return executor.registers().active[15];
	}
};

} // namespace ArchimedesTest
