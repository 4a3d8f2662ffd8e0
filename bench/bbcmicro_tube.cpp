// A BBC Micro with each second processor running 20 emulated seconds (or as many as the argument gives) with
// no display attached, on the Tube tests' host MOS and boot ROMs: both processors talk across the Tube, then
// poll it, the second processor running inside every host access. Prints emulated seconds per second of
// CPU time for each; the instruction figure of scripts/bench is per host cycle, both variants together.

#include "CPUTime.hpp"
#include "analyser/static/bbcmicro/Target.hpp"
#include "machines/TimedMachine.hpp"
#include "machines/bbcmicro/BBCMicro.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> load(const std::string &name) {
	std::ifstream file(name, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char **argv) {
#ifdef VYBRM_TUBE_ROMS
	using Tube = Analyser::Static::Acorn::BBCMicroTarget::TubeProcessor;
	const double seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 20.0;
	const std::string directory = VYBRM_TUBE_ROMS;
	const auto mos = load(directory + "/tubehost.bin");
	if(mos.empty()) {
		std::fprintf(stderr, "missing %s/tubehost.bin\n", directory.c_str());
		return 1;
	}

	for(const auto &[tube, name, rom] :
	    {std::tuple{Tube::WDC65C02, "65C02", "parasite65c02.bin"}, std::tuple{Tube::Z80, "Z80", "parasitez80.bin"}}) {
		const auto boot_rom = load(directory + "/" + rom);
		Analyser::Static::Acorn::BBCMicroTarget target;
		target.tube_processor = tube;
		auto machine = BBCMicro::Machine::create(&target, [&](const ROM::Request &) {
			return ROM::Map{{ROM::Name::BBCMicroMOS12, mos},
			                {ROM::Name::AcornBASICII, std::vector<uint8_t>(16384, 0x60)},
			                {ROM::Name::BBCMicroDFS226, std::vector<uint8_t>(16384, 0x60)},
			                {ROM::Name::BBCMicro6502Tube110, boot_rom},
			                {ROM::Name::BBCMicroZ80Tube122, boot_rom}};
		});
		if(!machine) return 1;
		auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(machine.get());

		constexpr double frame = 0.02;
		const double start = cpu_seconds();
		double emulated = 0.0;
		for(; emulated < seconds / 2.0; emulated += frame) {
			timed->run_for(frame);
			timed->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
		}
		const double elapsed = cpu_seconds() - start;
		std::printf("bbcmicro with %s second processor: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated "
		            "seconds per CPU second\n",
		            name, emulated, elapsed, emulated / elapsed);
	}
	std::printf("emulated cycles: %.0f\n", seconds * 2'000'000.0);
	return 0;
#else
	(void)argc;
	(void)argv;
	std::fprintf(stderr, "the Tube test ROMs were not assembled (ca65 or pasmo missing)\n");
	return 1;
#endif
}
