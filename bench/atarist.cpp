// A 1 MB Atari ST with a colour monitor running EmuTOS for 60 emulated seconds (or as many as the argument
// gives) with no display attached: about the first 30 booting (mostly waiting on its timers), the rest
// idling at the GEM desktop. Prints emulated seconds per second of CPU time.

#include "machines/atarist/AtariST.hpp"
#include "CPUTime.hpp"
#include "analyser/static/atarist/Target.hpp"
#include "machines/TimedMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
	const std::string path = std::string(VYBRM_TESTDATA) + "/roms/AtariST/etos192us.img";
	std::ifstream file(path, std::ios::binary);
	if(!file) {
		std::fprintf(stderr, "missing %s\n", path.c_str());
		return 1;
	}
	const std::vector<uint8_t> tos{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

	Analyser::Static::AtariST::Target target;
	target.memory_size = Analyser::Static::AtariST::Target::MemorySize::OneMegabyte;
	auto machine = Atari::ST::Machine::create(&target, [&](const ROM::Request &request) {
		ROM::Map map;
		map[request.name] = tos;
		return map;
	});
	auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(machine.get());

	constexpr double frame = 0.02;
	const double start = cpu_seconds();
	double emulated = 0.0;
	for(; emulated < seconds; emulated += frame) {
		timed->run_for(frame);
		timed->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	const double elapsed = cpu_seconds() - start;

	std::printf("atari st: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n", emulated,
	            elapsed, emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * 8'021'247.0);
	return 0;
}
