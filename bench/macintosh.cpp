// A Macintosh Plus for 60 emulated seconds (or as many as the argument gives) with no display attached,
// running the real Plus ROM when macplus.rom is in the shared test data's roms/Macintosh folder and the
// tests' stand-in ROM otherwise: with an 800K disk in the internal drive, the stand-in draws both screens,
// plays its sound buffer, reads the disk through the IWM and then polls the keyboard, interrupted by
// vertical blanks and a 100 Hz timer. Prints emulated seconds per second of CPU time.

#include "machines/macintosh/Macintosh.hpp"
#include "CPUTime.hpp"
#include "ReadFile.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/macintosh/Target.hpp"
#include "machines/TimedMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
	auto rom = read_file(std::string(VYBRM_TESTDATA) + "/roms/Macintosh/macplus.rom");
#ifdef VYBRM_MACINTOSH_STANDIN
	if(rom.empty()) rom = read_file(VYBRM_MACINTOSH_STANDIN);
#endif
	if(rom.empty()) {
		std::fprintf(stderr, "no Macintosh ROM: neither macplus.rom nor the stand-in\n");
		return 1;
	}

	// An 800K disk of a byte pattern, through the media analysis as a user's file would go; its boot blocks
	// are blank, as a raw dump's must be (or begin "LK") to be taken for a Macintosh disk.
	const auto disk_path = std::filesystem::temp_directory_path() / "vybrm-bench-macintosh.img";
	{
		std::ofstream disk(disk_path, std::ios::binary);
		for(int index = 0; index < 819'200; ++index)
			disk.put(index < 1024 ? char(0) : char(index * 7 + (index >> 9)));
	}
	Analyser::Static::Macintosh::Target target;
	target.model = Analyser::Static::Macintosh::Target::Model::MacPlus;
	target.media = Analyser::Static::GetMedia(disk_path.string());
	auto machine = Apple::Macintosh::Machine::create(&target, [&](const ROM::Request &request) {
		ROM::Map map;
		map[request.name] = rom;
		return map;
	});
	auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(machine.get());
	if(target.media.disks.empty()) {
		std::fprintf(stderr, "the bench's disk was not taken\n");
		return 1;
	}

	constexpr double frame = 0.02;
	const double start = cpu_seconds();
	double emulated = 0.0;
	for(; emulated < seconds; emulated += frame) {
		timed->run_for(frame);
		timed->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	const double elapsed = cpu_seconds() - start;
	machine.reset();
	std::filesystem::remove(disk_path);

	std::printf("macintosh plus: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n",
	            emulated, elapsed, emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * 7'833'600.0);
	return 0;
}
