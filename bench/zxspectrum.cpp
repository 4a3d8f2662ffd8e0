// A 48K Spectrum running 60 emulated seconds (or as many as the argument gives) with no display
// attached: the first sixth in the ROM's idle loop, then a BASIC loop printing to the screen (with
// scrolling). Prints emulated seconds per second of CPU time.

#include "machines/zxspectrum/ZXSpectrum.hpp"
#include "CPUTime.hpp"
#include "analyser/static/zxspectrum/Target.hpp"
#include "machines/KeyboardMachine.hpp"
#include "machines/TimedMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace {} // namespace

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(6.0, std::atof(argv[1])) : 60.0;
	const std::string path = std::string(VYBRM_TESTDATA) + "/roms/ZXSpectrum/48.rom";
	std::ifstream file(path, std::ios::binary);
	if(!file) {
		std::fprintf(stderr, "missing %s\n", path.c_str());
		return 1;
	}
	const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

	Analyser::Static::ZXSpectrum::Target target;
	target.model = Analyser::Static::ZXSpectrum::Target::Model::FortyEightK;
	auto machine = Sinclair::ZXSpectrum::Machine::create(&target, [&](const ROM::Request &) {
		return ROM::Map{{ROM::Name::Spectrum48k, rom}};
	});
	auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(machine.get());
	auto *const keyboard = dynamic_cast<MachineTypes::KeyboardMachine *>(machine.get());

	constexpr double frame = 0.02;
	const double start = cpu_seconds();
	double emulated = 0.0;
	for(; emulated < seconds / 6.0; emulated += frame)
		timed->run_for(frame);

	// 10 PRINT "HELLO ";: GOTO 10, in keyword entry, then RUN.
	keyboard->type_string(U"10p\"HELLO \";:g10\nr\n");
	for(; emulated < seconds; emulated += frame) {
		timed->run_for(frame);
		timed->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	const double elapsed = cpu_seconds() - start;

	std::printf("zxspectrum 48K: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n",
	            emulated, elapsed, emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * 3'500'000.0);
	return 0;
}
