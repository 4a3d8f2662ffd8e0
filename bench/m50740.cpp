// Host cost of the M50740 executor: the tests' benchmark firmware (a loop of mixed instructions with a
// port read, interrupted by timer 1) through a port handler that does nothing, run in slices as the
// IIgs's ADB GLU runs it. An argument gives the run in millions of executor cycles (default 200).
// Prints executor cycles per CPU second; under callgrind, divide the instruction count by the cycles
// printed.

#include "CPUTime.hpp"
#include "instruction_sets/m50740/Executor.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Ports : public InstructionSet::M50740::PortHandler {
	int64_t cycles = 0;
	void run_ports_for(int64_t count) override { cycles += count; }
	void set_port_output(int, uint8_t) override {}
	uint8_t get_port_input(int) override { return 0xff; }
};

} // namespace

int main(int argc, char **argv) {
#ifdef VYBRM_M50740_FIRMWARE
	const std::string path = std::string(VYBRM_M50740_FIRMWARE) + "/bench.bin";
#else
	const std::string path;
#endif
	std::ifstream file(path, std::ios::binary);
	const std::vector<uint8_t> firmware{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	if(firmware.size() != 4096) {
		std::fprintf(stderr, "m50740: the benchmark firmware was not assembled (ca65 missing)\n");
		return 1;
	}

	const long long cycles = argc > 1 ? std::max(1LL, std::atoll(argv[1])) * 1'000'000 : 200'000'000;

	Ports ports;
	InstructionSet::M50740::Executor executor(ports);
	executor.set_rom(firmware);

	// The GLU hands the executor a few hundred input cycles at a time, four to an executor cycle.
	constexpr int Slice = 4 * 250;
	const double start = cpu_seconds();
	for(long long run = 0; run < cycles; run += Slice / 4)
		executor.run_for(Cycles(Slice));
	const double seconds = cpu_seconds() - start;

	std::printf("M50740: %lld cycles, %.0f million cycles per CPU second (%lld cycles seen by the ports)\n", cycles,
	            double(cycles) / seconds / 1e6, static_cast<long long>(ports.cycles));
	std::printf("emulated cycles: %lld\n", cycles);
	return 0;
}
