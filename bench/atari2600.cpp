// An Atari 2600 running 60 emulated seconds (or as many as the argument gives) of the tests' busy picture
// cartridge: HMOVE on every line, all five objects moving, both players' graphics and colours, the
// missiles, ball and an asymmetric playfield rewritten each line, and two sound channels playing. Video goes
// through the CRT into a scan target that keeps nothing, so the TIA's three colour clocks a cycle are paid
// in full. Prints emulated seconds per second of CPU time.

#include "CPUTime.hpp"
#include "SinkScanTarget.hpp"
#include "analyser/static/atari2600/Target.hpp"
#include "machines/atari2600/ConcreteMachine.hpp"
#include "storage/cartridge/Cartridge.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;

#ifdef VYBRM_ATARI2600_BUSY_CART
	std::ifstream file(VYBRM_ATARI2600_BUSY_CART, std::ios::binary);
	const std::vector<uint8_t> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
#else
	const std::vector<uint8_t> image;
#endif
	if(image.empty()) {
		std::fprintf(stderr, "atari2600: no busy cartridge (dasm assembles it with the tests)\n");
		return 1;
	}

	Analyser::Static::Atari2600::Target target;
	std::vector<Storage::Cartridge::Cartridge::Segment> segments;
	segments.emplace_back(0, int64_t(image.size()), image);
	target.media.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(std::move(segments)));
	auto machine = Atari2600::Machine::create(&target, {});
	auto &console = static_cast<Atari2600::ConcreteMachine &>(*machine);
	SinkScanTarget sink;
	console.set_scan_target(&sink);

	constexpr double frame = 1.0 / 60.0;
	const double start = cpu_seconds();
	double emulated = 0.0;
	for(; emulated < seconds; emulated += frame) {
		console.run_for(frame);
		console.flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	const double elapsed = cpu_seconds() - start;

	std::printf("atari2600: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n",
	            emulated, elapsed, emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * console.get_clock_rate());
	return 0;
}
