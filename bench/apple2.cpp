// An enhanced Apple IIe running 60 emulated seconds (or as many as the first argument gives) with no display
// attached and no cards. No Apple ROM is held, so it runs the tests' own system ROM (tests/machines/appleii/rom),
// told to show high resolution page 1, while its main loop keeps polling the keyboard, timing paddle 0 and
// clicking the speaker. Prints emulated seconds per second of CPU time.

#include "CPUTime.hpp"
#include "ReadFile.hpp"
#include "machines/appleii/ConcreteMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;

#ifdef VYBRM_APPLEII_ROMS
	const std::string folder = VYBRM_APPLEII_ROMS;
#else
	const std::string folder;
#endif
	const auto system = read_file(folder + "/iie.rom");
	const auto characters = read_file(folder + "/charset-iie.rom");
	if(system.empty() || characters.empty()) {
		std::fprintf(stderr, "apple2: the tests' Apple II ROMs were not assembled (is cc65 installed?)\n");
		return 1;
	}

	using Target = Analyser::Static::AppleII::Target;
	Target target;
	target.model = Target::Model::EnhancedIIe;
	target.disk_controller = Target::DiskController::None;
	target.scsi_controller = Target::SCSIController::None;
	target.has_mockingboard = false;
	auto machine = std::make_unique<Apple::II::ConcreteMachine<Target::Model::EnhancedIIe, false>>(
	    target, [&](const ROM::Request &) {
		    ROM::Map map;
		    map[ROM::Name::AppleIIEnhancedE] = system;
		    map[ROM::Name::AppleIIEnhancedECharacter] = characters;
		    return map;
	    });

	// Let the ROM run its checks and draw its screens, then show high resolution (the ROM's mode 2).
	constexpr double frame = 1.0 / 60.0;
	constexpr int outputs = MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio;
	for(int settle = 0; settle < 30; ++settle) {
		machine->run_for(frame);
		machine->flush_output(outputs);
	}
	machine->ram()[0x0305] = 2;

	const double start = cpu_seconds();
	double emulated = 0.0;
	for(; emulated < seconds; emulated += frame) {
		machine->run_for(frame);
		machine->flush_output(outputs);
	}
	const double elapsed = cpu_seconds() - start;

	std::printf("apple2 (enhanced IIe, high resolution, speaker): %.1f emulated seconds in %.2f CPU seconds: %.1f "
	            "emulated seconds per CPU second\n",
	            emulated, elapsed, emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * 1020484.3201754387);
	return 0;
}
