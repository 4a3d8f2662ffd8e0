// An Archimedes running the tests' machine ROM for 60 emulated seconds (or as many as the argument
// gives) with no display attached: a 640 x 256 16-colour display at 16 MHz pixels, a sound buffer
// playing throughout, timer and flyback interrupts, and the processor polling the keyboard line in
// the fast family of macro ticks. Once the ROM is waiting, the machine leaves the polling loop's steps
// out between the interrupts and keyboard-clock ticks that could end the wait, so the figure is
// mostly the video's picture runs, the sound and the timers. A second argument, "steps", runs every
// processor step instead, as a program that never waits would. Prints emulated seconds per second of
// CPU time; the emulated cycles it reports are those of the 24 MHz machine clock.

#include "machines/archimedes/Archimedes.hpp"
#include "HeadlessRun.hpp"
#include "analyser/static/archimedes/Target.hpp"
#include "machines/archimedes/ConcreteMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char **argv) {
#ifdef VYBRM_ARCHIMEDES_ROM
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
	std::ifstream file(VYBRM_ARCHIMEDES_ROM, std::ios::binary);
	if(!file) {
		std::fprintf(stderr, "missing %s\n", VYBRM_ARCHIMEDES_ROM);
		return 1;
	}
	const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

	Analyser::Static::Acorn::ArchimedesTarget target;
	auto machine = Archimedes::Machine::create(&target, [&](const ROM::Request &request) {
		ROM::Map map;
		map[request.name] = rom;
		return map;
	});
	if(argc > 2 && std::string_view(argv[2]) == "steps")
		dynamic_cast<Archimedes::ConcreteMachine *>(machine.get())->set_skips_polling(false);
	print_headless_run("archimedes", run_headless_into_sink(*machine, seconds, 0.02), 24'000'000.0);
	return 0;
#else
	(void)argc;
	(void)argv;
	std::fprintf(stderr, "the machine test ROM was not assembled (binutils-arm-none-eabi)\n");
	return 1;
#endif
}
