// An Oric Atmos running 60 emulated seconds (or as many as the first argument gives) with no display attached;
// a second argument "65816" runs the 65816 upgrade instead of the 6502; a third fits a disk interface ("microdisc",
// "jasmin", "bd500" or "pravetz"), whose controller is then clocked with every cycle, idle, with no disk.
// No Oric ROM is held, so it runs a small program of our own that rewrites the text screen over and over
// with every byte value, attributes included, while the video fetches and shows it and the VIA counts.
// Prints emulated seconds per second of CPU time.

#include "machines/oric/Oric.hpp"
#include "CPUTime.hpp"
#include "analyser/static/oric/Target.hpp"
#include "machines/TimedMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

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
	const std::string interface = argc > 3 ? argv[3] : "";
	using DiskInterface = Analyser::Static::Oric::Target::DiskInterface;
	if(interface == "microdisc") target.disk_interface = DiskInterface::Microdisc;
	if(interface == "jasmin") target.disk_interface = DiskInterface::Jasmin;
	if(interface == "bd500") target.disk_interface = DiskInterface::BD500;
	if(interface == "pravetz") target.disk_interface = DiskInterface::Pravetz;

	// The program at the start of a ROM that ends at 0xFFFF, its jump and vectors moved to match; an interface
	// that starts in its own ROM runs it from there.
	const auto rom_of_size = [](size_t size) {
		std::vector<uint8_t> rom(size, 0xea);
		std::copy(std::begin(program), std::end(program), rom.begin());
		const uint16_t base = uint16_t(0x10000 - size);
		rom[sizeof(program) - 1] = uint8_t(base >> 8); // jmp loop: the high byte of base + 2
		for(const size_t vector : {rom.size() - 6, rom.size() - 4, rom.size() - 2}) {
			rom[vector] = uint8_t(base);
			rom[vector + 1] = uint8_t(base >> 8);
		}
		return rom;
	};
	auto machine = Oric::Machine::create(&target, [&](const ROM::Request &) {
		ROM::Map map;
		map[ROM::Name::OricBASIC11] = rom_of_size(16384);
		map[ROM::Name::OricMicrodisc] = rom_of_size(8192);
		map[ROM::Name::OricByteDrive500] = rom_of_size(8192);
		map[ROM::Name::OricJasmin] = rom_of_size(2048);
		map[ROM::Name::Oric8DOSBoot] = std::vector<uint8_t>(512, 0x60);
		map[ROM::Name::DiskIIStateMachine16Sector] = std::vector<uint8_t>(256, 0x18);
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

	std::printf(
	    "oric atmos (%s%s%s): %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n",
	    is_65816 ? "65816" : "6502", interface.empty() ? "" : ", ", interface.c_str(), emulated, elapsed,
	    emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * 1'000'000.0);
	return 0;
}
