// An MSX 2 with MSX-MUSIC running a cartridge for 60 emulated seconds (or as many as the argument gives)
// with no display attached, on C-BIOS. The cartridge, a Konami SCC mega-ROM, loops writing video memory
// and its bank register while the BIOS's frame interrupt runs. Prints emulated seconds per second of
// CPU time.

#include "machines/msx/MSX.hpp"
#include "CPUTime.hpp"
#include "MSXBenchCartridge.hpp"
#include "ReadFile.hpp"
#include "analyser/static/msx/Cartridge.hpp"
#include "analyser/static/msx/Target.hpp"
#include "machines/TimedMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
	const std::string folder = std::string(VYBRM_TESTDATA) + "/msx-cbios/";
	const auto bios = read_file(folder + "cbios_main_msx2.rom");
	const auto sub = read_file(folder + "cbios_sub.rom");
	const auto music = read_file(folder + "cbios_music.rom");
	if(bios.empty() || sub.empty()) {
		std::fprintf(stderr, "missing C-BIOS in %s\n", folder.c_str());
		return 1;
	}

	Analyser::Static::MSX::Target target;
	target.model = Analyser::Static::MSX::Target::Model::MSX2;
	target.has_msx_music = true;
	target.media.cartridges.push_back(msx_bench_cartridge());
	auto machine = MSX::Machine::create(&target, [&](const ROM::Request &) {
		return ROM::Map{
		    {ROM::Name::MSX2GenericBIOS, bios}, {ROM::Name::MSX2Extension, sub}, {ROM::Name::MSXMusic, music}};
	});
	auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(machine.get());

	constexpr double frame = 1.0 / 60.0;
	const double start = cpu_seconds();
	double emulated = 0.0;
	for(; emulated < seconds; emulated += frame) {
		timed->run_for(frame);
		timed->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	const double elapsed = cpu_seconds() - start;

	std::printf("msx2: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n", emulated,
	            elapsed, emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * 3'579'545.0);
	return 0;
}
