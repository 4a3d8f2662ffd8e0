// An enhanced Apple IIe running 60 emulated seconds (or as many as the first argument gives) with no display
// attached and no cards. No Apple ROM is held, so it runs the tests' own system ROM (tests/machines/appleii/rom),
// told to show high resolution page 1, while its main loop keeps polling the keyboard, timing paddle 0 and
// clicking the speaker. Prints emulated seconds per second of CPU time.

#include "AppleIIBench.hpp"
#include "HeadlessRun.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;

	const auto system = apple_ii_test_rom("iie.rom");
	const auto characters = apple_ii_test_rom("charset-iie.rom");
	if(system.empty() || characters.empty()) return apple_ii_test_roms_missing("apple2");

	using Target = Analyser::Static::AppleII::Target;
	Target target;
	target.model = Target::Model::EnhancedIIe;
	target.disk_controller = Target::DiskController::None;
	target.scsi_controller = Target::SCSIController::None;
	target.has_mockingboard = false;
	auto machine = make_enhanced_iie<false>(target, system, characters);

	// Let the ROM run its checks and draw its screens, then show high resolution (the ROM's mode 2).
	constexpr double frame = 1.0 / 60.0;
	constexpr int outputs = MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio;
	for(int settle = 0; settle < 30; ++settle) {
		machine->run_for(frame);
		machine->flush_output(outputs);
	}
	machine->ram()[0x0305] = 2;

	print_headless_run("apple2 (enhanced IIe, high resolution, speaker)", run_headless(*machine, seconds, frame),
	                   1020484.3201754387);
	return 0;
}
