// Runs a mix of 6809 programs (an indexed checksum loop, recursive subroutines with stack frames,
// a shift-and-xor CRC and decimal arithmetic) on a plain RAM bus and prints emulated cycles per
// second of CPU time.

#include "CPUTime.hpp"
#include "processors/6809/MC6809.hpp"
#include "tests/processors/6809/Programs.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using CPU::MC6809::BusOperation;

// 64 KiB of RAM and nothing else, so that the figure is the processor's own.
struct RAMBus : public CPU::MC6809::BusHandler {
	std::array<uint8_t, 65536> memory{};
	int64_t cycles = 0;

	template <BusOperation operation> Cycles perform_bus_operation(uint16_t address, uint8_t &value) {
		++cycles;
		if constexpr(CPU::MC6809::is_read(operation)) {
			value = memory[address];
		} else if constexpr(CPU::MC6809::is_write(operation)) {
			memory[address] = value;
		}
		return Cycles(0);
	}
};

} // namespace

int main(int argc, char **argv) {
	namespace Programs = MC6809Test::Programs;
	const Programs::Program *const mix[] = {&Programs::checksum, &Programs::fibonacci, &Programs::crc16,
	                                        &Programs::decimal_sum};

	RAMBus bus;
	bus.memory[0xfffe] = 0x10;
	bus.memory[0xffff] = 0x00;
	for(int index = 0; index < 256; ++index)
		bus.memory[size_t(0x3000 + index)] = uint8_t(index * 37 + 11);
	CPU::MC6809::Processor<RAMBus> cpu(bus);
	CPU::MC6809::Registers &r = cpu.registers();
	cpu.run_for(Cycles(7)); // The reset.

	// By default 400 million cycles; or as many million as the argument gives.
	const int64_t total = argc > 1 ? std::max(1LL, std::atoll(argv[1])) * 1'000'000 : 400'000'000;
	constexpr int64_t step = 100;
	const int64_t start_cycles = bus.cycles;
	const double start = cpu_seconds();
	for(size_t run = 0; bus.cycles - start_cycles < total; ++run) {
		const Programs::Program &program = *mix[run % std::size(mix)];
		std::copy(program.code.begin(), program.code.end(), bus.memory.begin() + 0x1000);
		if(&program == &Programs::fibonacci) bus.memory[0x1006] = 12; // fib(12), about 37,000 cycles.
		r.pc = 0x1000;
		r.s = 0x8000;
		while(r.pc != program.end)
			cpu.run_for(Cycles(step));
	}
	const double seconds = cpu_seconds() - start;
	const double cycles = double(bus.cycles - start_cycles);
	std::printf("6809: %.0f million cycles per CPU second (%.2f s for %.3g cycles)\n", cycles / seconds / 1e6, seconds,
	            cycles);
	std::printf("emulated cycles: %.0f\n", cycles);
	return 0;
}
