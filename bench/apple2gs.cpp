// An Apple IIgs (ROM01, 8 MB) for 60 emulated seconds (or as many as the argument gives) with no display
// attached, on the tests' own system ROM: it runs its memory, shadowing, speed and disk checks, shows its
// text, high-resolution and super hires screens under scan-line and vertical-blank interrupts, plays a DOC
// voice to its zero byte, then stays in super hires with a second voice looping. Prints emulated seconds
// per second of CPU time, and the 65816's bus cycles as the emulated cycles.

#include "CPUTime.hpp"
#include "ReadFile.hpp"
#include "analyser/static/appleiigs/Target.hpp"
#include "machines/appleiigs/ConcreteMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
#ifdef VYBRM_APPLEIIGS_ROMS
	const auto rom = read_file(std::string(VYBRM_APPLEIIGS_ROMS) + "/testrom.rom");
#else
	const std::vector<uint8_t> rom;
#endif
	if(rom.size() != 0x2'0000) {
		std::fprintf(stderr, "no Apple IIgs test ROM: ca65 is needed to assemble it\n");
		return 1;
	}

	Analyser::Static::AppleIIgs::Target target;
	target.model = Analyser::Static::AppleIIgs::Target::Model::ROM01;
	target.memory_model = Analyser::Static::AppleIIgs::Target::MemoryModel::EightMB;
	auto machine = std::make_unique<Apple::IIgs::ConcreteMachine>(target, [&](const ROM::Request &) {
		ROM::Map map;
		map[ROM::Name::AppleIIgsROM01] = rom;
		map[ROM::Name::AppleIIEnhancedECharacter] = std::vector<uint8_t>(4096, 0x2a);
		map[ROM::Name::AppleIIgsMicrocontrollerROM03] = std::vector<uint8_t>(4096, 0);
		return map;
	});

	constexpr double frame = 0.02;
	const double start = cpu_seconds();
	double emulated = 0.0;
	for(; emulated < seconds; emulated += frame) {
		machine->run_for(frame);
		machine->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	const double elapsed = cpu_seconds() - start;
	const uint64_t cycles = machine->bus_cycles();
	machine.reset();

	std::printf("apple iigs: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n",
	            emulated, elapsed, emulated / elapsed);
	std::printf("emulated cycles: %llu\n", static_cast<unsigned long long>(cycles));
	return 0;
}
