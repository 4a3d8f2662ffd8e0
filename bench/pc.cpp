// A turbo XT and an XT, both with CGA, running the bench ROM in GLaBIOS's place: the timer interrupting at
// about 1.2 kHz while a loop of arithmetic, string stores to video memory and port reads runs. The
// argument is the emulated seconds each machine runs (default 20). Prints, per machine, emulated seconds
// per CPU second; the "emulated cycles" line counts timer clocks (1,193,182 Hz) of both machines.
// `pc turbo N` or `pc xt N` runs one machine alone, to measure it by itself under callgrind.

#include "CPUTime.hpp"
#include "analyser/static/pccompatible/Target.hpp"
#include "machines/pccompatible/ConcreteMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

template <PCCompatible::Model model>
double run(const char *name, const std::vector<uint8_t> &rom, double seconds, uint16_t &ticks) {
	const ROMMachine::ROMFetcher fetcher = [&rom](const ROM::Request &) {
		ROM::Map roms;
		roms[ROM::Name::PCCompatibleGLaBIOS] = rom;
		roms[ROM::Name::PCCompatibleGLaTICK] = std::vector<uint8_t>(2048, 0xff);
		roms[ROM::Name::PCCompatibleCGAFont] = std::vector<uint8_t>(2048, 0x00);
		return roms;
	};
	Analyser::Static::PCCompatible::Target target;
	target.model = model;
	target.adaptor = Analyser::Static::PCCompatible::Target::VideoAdaptor::CGA;
	PCCompatible::ConcreteMachine<model, PCCompatible::VideoAdaptor::CGA> machine(target, fetcher);

	constexpr double frame = 1.0 / 60.0;
	const double start = cpu_seconds();
	double emulated = 0.0;
	for(; emulated < seconds; emulated += frame) {
		machine.run_for(frame);
		machine.flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	const double elapsed = cpu_seconds() - start;
	ticks = uint16_t(machine.memory()[0x600] | (machine.memory()[0x601] << 8));
	std::printf("pc: %s, %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second (%u ticks)\n",
	            name, emulated, elapsed, emulated / elapsed, ticks);
	return emulated * machine.get_clock_rate();
}

} // namespace

int main(int argc, char **argv) {
	const char *only = nullptr;
	double seconds = 20.0;
	for(int argument = 1; argument < argc; ++argument) {
		if(!std::strcmp(argv[argument], "turbo") || !std::strcmp(argv[argument], "xt")) {
			only = argv[argument];
		} else {
			seconds = std::max(1.0, std::atof(argv[argument]));
		}
	}

#ifdef VYBRM_PC_BENCH_ROM
	std::ifstream file(VYBRM_PC_BENCH_ROM, std::ios::binary);
	const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
#else
	const std::vector<uint8_t> rom;
#endif
	if(rom.size() != 8192) {
		std::fprintf(stderr, "pc: no bench ROM (nasm assembles it with the benches)\n");
		return 1;
	}

	double cycles = 0.0;
	uint16_t ticks = 0;
	if(!only || !std::strcmp(only, "turbo")) {
		cycles += run<PCCompatible::Model::TurboXT>("turbo XT", rom, seconds, ticks);
		if(!ticks) return 1;
	}
	if(!only || !std::strcmp(only, "xt")) {
		cycles += run<PCCompatible::Model::XT>("XT", rom, seconds, ticks);
		if(!ticks) return 1;
	}
	std::printf("emulated cycles: %.0f\n", cycles);
	return 0;
}
