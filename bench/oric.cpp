// An Oric Atmos running 60 emulated seconds (or as many as the first argument gives) with no display attached;
// a second argument "65816" runs the 65816 upgrade instead of the 6502.
// No Oric ROM is held, so it runs a small program of our own that rewrites the text screen over and over
// with every byte value, attributes included, while the video fetches and shows it and the VIA counts.
// Prints emulated seconds per second of CPU time.

#include "machines/oric/Oric.hpp"
#include "analyser/static/oric/Target.hpp"
#include "machines/TimedMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

double cpu_seconds() {
	timespec now{};
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// At 0xC000:
//	reset:  sei / cld
//	loop:   ldy #0
//	fill:   tya / sta $bb80,y / sta $bc80,y / iny / bne fill
//	        jmp loop
constexpr uint8_t program[] = {0x78, 0xd8, 0xa0, 0x00, 0x98, 0x99, 0x80, 0xbb, 0x99,
                               0x80, 0xbc, 0xc8, 0xd0, 0xf6, 0x4c, 0x02, 0xc0};

} // namespace

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;

	Analyser::Static::Oric::Target target;
	const bool is_65816 = argc > 2 && std::string(argv[2]) == "65816";
	if(is_65816) target.processor = Analyser::Static::Oric::Target::Processor::WDC65816;
	auto machine = Oric::Machine::create(&target, [](const ROM::Request &) {
		std::vector<uint8_t> rom(16384, 0xea);
		std::copy(std::begin(program), std::end(program), rom.begin());
		for(const size_t vector : {rom.size() - 6, rom.size() - 4, rom.size() - 2}) {
			rom[vector] = 0x00;
			rom[vector + 1] = 0xc0;
		}
		ROM::Map map;
		map[ROM::Name::OricBASIC11] = rom;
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

	std::printf("oric atmos (%s): %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n",
	            is_65816 ? "65816" : "6502", emulated, elapsed, emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * 1'000'000.0);
	return 0;
}
