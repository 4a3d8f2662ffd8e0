// Runs a fixed slice of the ZEXDOC exerciser on a minimal bus (RAM, BDOS trapped at 0x0005)
// and prints emulated Z80 T-states per second of CPU time.

#include "processors/z80/Z80.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using CPU::Z80::MachineCycle;

class Bus : public CPU::Z80::BusHandler {
public:
	std::array<uint8_t, 65536> memory{};
	bool finished = false;
	CPU::Z80::ProcessorBase *processor = nullptr;

	HalfCycles perform_bus_cycle(const MachineCycle &cycle) {
		switch(cycle.operation) {
			case MachineCycle::OpcodeFetch: {
				const uint16_t address = *cycle.address;
				*cycle.value = memory[address];
				if(address == 0x0005) {
					*cycle.value = 0xc9;  // BDOS: answered with RET; the text printed is not needed here.
				} else if(address == 0x0000) {
					finished = true;
					*cycle.value = 0x76;
				}
			} break;
			case MachineCycle::MemoryRead: *cycle.value = memory[*cycle.address]; break;
			case MachineCycle::MemoryWrite: memory[*cycle.address] = *cycle.value; break;
			case MachineCycle::PortRead:
			case MachineCycle::InterruptAcknowledge: *cycle.value = 0xff; break;
			default: break;
		}
		return HalfCycles(0);
	}
};

double cpu_seconds() {
	timespec now{};
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

int main() {
	const std::string path = std::string(VYBRM_TESTDATA) + "/z80/zexdoc.com";
	std::ifstream file(path, std::ios::binary);
	if(!file) {
		std::fprintf(stderr, "missing %s\n", path.c_str());
		return 1;
	}
	const std::vector<uint8_t> program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

	Bus bus;
	std::copy(program.begin(), program.end(), bus.memory.begin() + 0x100);
	bus.memory[0x0007] = 0xf0;

	CPU::Z80::Processor<Bus, false, false> z80(bus);
	z80.run_for(HalfCycles(6));  // The power-on reset.
	z80.set_register_value(CPU::Z80::Register::ProgramCounter, 0x0100);

	// Two billion T-states: the first several instruction groups.
	constexpr int64_t slice = 4'000'000'000;
	constexpr int64_t step = 1'000'000;
	const double start = cpu_seconds();
	int64_t run = 0;
	while(run < slice && !bus.finished) {
		z80.run_for(HalfCycles(step));
		run += step;
	}
	const double seconds = cpu_seconds() - start;
	std::printf("Z80: %.0f million T-states per CPU second (%.2f s for %.2g T-states)\n",
		double(run) / 2.0 / seconds / 1e6, seconds, double(run) / 2.0);
	return 0;
}
