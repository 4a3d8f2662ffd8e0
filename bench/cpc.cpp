// A CPC 6128 running 60 emulated seconds (or as many as the argument gives) with no display attached:
// the first sixth starting up and waiting at BASIC's prompt, then a BASIC loop printing to the screen
// (with scrolling). Prints emulated seconds per second of CPU time.

#include "CPUTime.hpp"
#include "analyser/static/amstradcpc/Target.hpp"
#include "machines/KeyboardMachine.hpp"
#include "machines/TimedMachine.hpp"
#include "machines/amstradcpc/AmstradCPC.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::vector<uint8_t> read_rom(const char *name) {
	const std::string path = std::string(VYBRM_TESTDATA) + "/roms/AmstradCPC/" + name;
	std::ifstream file(path, std::ios::binary);
	if(!file) {
		std::fprintf(stderr, "missing %s\n", path.c_str());
		std::exit(1);
	}
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(6.0, std::atof(argv[1])) : 60.0;
	const ROM::Map roms = {
	    {ROM::Name::CPC6128Firmware, read_rom("os6128.rom")},
	    {ROM::Name::CPC6128BASIC, read_rom("basic6128.rom")},
	    {ROM::Name::AMSDOS, read_rom("amsdos.rom")},
	};

	Analyser::Static::AmstradCPC::Target target;
	target.model = Analyser::Static::AmstradCPC::Target::Model::CPC6128;
	auto machine = AmstradCPC::Machine::create(&target, [&](const ROM::Request &) { return roms; });
	auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(machine.get());
	auto *const keyboard = dynamic_cast<MachineTypes::KeyboardMachine *>(machine.get());

	constexpr double frame = 0.02;
	const double start = cpu_seconds();
	double emulated = 0.0;
	for(; emulated < seconds / 6.0; emulated += frame)
		timed->run_for(frame);

	keyboard->type_string(U"10 PRINT \"HELLO \";:GOTO 10\nRUN\n");
	for(; emulated < seconds; emulated += frame) {
		timed->run_for(frame);
		timed->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	const double elapsed = cpu_seconds() - start;

	std::printf("cpc 6128: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n", emulated,
	            elapsed, emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * 4'000'000.0);
	return 0;
}
