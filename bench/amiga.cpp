// CPU time per emulated second of a whole Amiga: the tests' stand-in Kickstart in a 512 KB machine, which
// after its checks leaves a one-plane display with a Copper list, the blit it drew and a square wave
// playing by audio DMA on two channels while the 68000 polls chip RAM. Video goes through the CRT into a
// scan target that keeps nothing; audio is filtered on the speaker's worker as usual. An optional
// argument gives the emulated seconds (default 60).

#include "machines/amiga/Amiga.hpp"
#include "HeadlessRun.hpp"
#include "analyser/static/amiga/Target.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
	std::ifstream file(VYBRM_AMIGA_KICKSTART, std::ios::binary);
	if(!file) {
		std::fprintf(stderr, "missing %s\n", VYBRM_AMIGA_KICKSTART);
		return 1;
	}
	const std::vector<uint8_t> kickstart{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

	Analyser::Static::Amiga::Target target;
	target.fast_ram = Analyser::Static::Amiga::Target::FastRAM::None;
	auto machine = Amiga::Machine::create(&target, [&](const ROM::Request &request) {
		ROM::Map map;
		map[request.name] = kickstart;
		return map;
	});
	print_headless_run("amiga", run_headless_into_sink(*machine, seconds, 0.02), 7'093'790.0);
	return 0;
}
