// A BBC Micro Model B running 60 emulated seconds (or as many as the argument gives) with no display
// attached, on the tests' stand-in MOS: the first half in teletext, the second in the 320 by 256 graphics
// mode (chosen by holding "2" through a Break). Prints emulated seconds per second of CPU time for each. A second
// argument, "teletext" or "graphics", runs the whole length in that mode alone, for a per-mode instruction count.

#include "machines/bbcmicro/BBCMicro.hpp"
#include "CPUTime.hpp"
#include "analyser/static/bbcmicro/Target.hpp"
#include "machines/KeyboardMachine.hpp"
#include "machines/TimedMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {} // namespace

int main(int argc, char **argv) {
#ifdef VYBRM_BBCMICRO_MOS
	const double seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 60.0;
	std::ifstream file(VYBRM_BBCMICRO_MOS, std::ios::binary);
	if(!file) {
		std::fprintf(stderr, "missing %s\n", VYBRM_BBCMICRO_MOS);
		return 1;
	}
	const std::vector<uint8_t> mos{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

	Analyser::Static::Acorn::BBCMicroTarget target;
	target.has_1770dfs = false;
	auto machine = BBCMicro::Machine::create(&target, [&](const ROM::Request &) {
		return ROM::Map{{ROM::Name::BBCMicroMOS12, mos}, {ROM::Name::AcornBASICII, std::vector<uint8_t>(16384, 0x60)}};
	});
	auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(machine.get());
	auto *const keyboard = dynamic_cast<MachineTypes::KeyboardMachine *>(machine.get());

	constexpr double frame = 0.02;
	const auto run = [&](const char *mode, double duration) {
		const double start = cpu_seconds();
		double emulated = 0.0;
		for(; emulated < duration; emulated += frame) {
			timed->run_for(frame);
			timed->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
		}
		const double elapsed = cpu_seconds() - start;
		std::printf("bbcmicro %s: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n",
		            mode, emulated, elapsed, emulated / elapsed);
	};

	const std::string only = argc > 2 ? argv[2] : "";
	if(only != "graphics") run("teletext", only.empty() ? seconds / 2.0 : seconds);
	if(only == "teletext") {
		std::printf("emulated cycles: %.0f\n", seconds * 2'000'000.0);
		return 0;
	}
	keyboard->set_key_state(0xfe00, true); // Break, with "2" held
	keyboard->set_key_state(0x31, true);
	timed->run_for(frame);
	keyboard->set_key_state(0xfe00, false);
	timed->run_for(frame);
	keyboard->set_key_state(0x31, false);
	run("graphics", only.empty() ? seconds / 2.0 : seconds);
	std::printf("emulated cycles: %.0f\n", seconds * 2'000'000.0);
	return 0;
#else
	(void)argc;
	(void)argv;
	std::fprintf(stderr, "the test MOS was not assembled (ca65 missing)\n");
	return 1;
#endif
}
