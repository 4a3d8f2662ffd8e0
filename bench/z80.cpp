// Runs a fixed slice of the ZEXDOC exerciser on a minimal CP/M bus and prints emulated Z80
// T-states per second of CPU time.

#include "processors/z80/Z80.hpp"
#include "CPUTime.hpp"
#include "tests/processors/z80/CPMBus.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {} // namespace

int main(int argc, char **argv) {
	const std::string path = std::string(VYBRM_TESTDATA) + "/z80/zexdoc.com";
	Z80Test::CPMBus bus;
	if(!bus.load(path)) {
		std::fprintf(stderr, "missing %s\n", path.c_str());
		return 1;
	}

	CPU::Z80::Processor<Z80Test::CPMBus, false> z80(bus);
	bus.processor = &z80;
	z80.run_for(HalfCycles(6)); // The power-on reset.
	z80.set_register_value(CPU::Z80::Register::ProgramCounter, 0x0100);

	// By default two billion T-states, the first several instruction groups; or as many million
	// T-states as the argument gives.
	const int64_t slice = argc > 1 ? std::max(1LL, std::atoll(argv[1])) * 2'000'000 : 4'000'000'000;
	constexpr int64_t step = 1'000'000;
	const double start = cpu_seconds();
	for(int64_t run = 0; run < slice && !bus.finished; run += step)
		z80.run_for(HalfCycles(step));
	const double seconds = cpu_seconds() - start;
	const double t_states = double(bus.half_cycles) / 2.0;
	std::printf("Z80: %.0f million T-states per CPU second (%.2f s for %.2g T-states)\n", t_states / seconds / 1e6,
	            seconds, t_states);
	std::printf("emulated cycles: %.0f\n", t_states);
	return 0;
}
