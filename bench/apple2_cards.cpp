// An enhanced Apple IIe with its cards, 60 emulated seconds (or as many as the first argument gives) with
// no display attached. No Apple ROM is held, so it runs the tests' own Mockingboard program (tests/machines/
// appleii/rom/mockingboard.s) from a system ROM that only points the processor's vectors at it: a tone on
// the first generator with the first 6522's timer interrupting, and then, as the second argument says:
//   disk          (the default) a Disk II in slot 6 with a disk turning, the program reading it for ever
//   stopped       the Disk II, its drive stopped, and the SCSI card in slot 7, neither addressed
//   mockingboard  the Mockingboard alone
// Prints emulated seconds per second of CPU time.

#include "AppleIIBench.hpp"
#include "HeadlessRun.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/AppleDSK.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
	const std::string mode = argc > 2 ? argv[2] : "disk";
	if(mode != "disk" && mode != "stopped" && mode != "mockingboard") {
		std::fprintf(stderr, "apple2_cards: the mode is disk, stopped or mockingboard\n");
		return 1;
	}

	const auto program = apple_ii_test_rom("mockingboard.rom");
	const auto characters = apple_ii_test_rom("charset-iie.rom");
	const auto boot = apple_ii_test_rom("boot16.rom");
	const auto sequencer = apple_ii_test_rom("sequencer.rom");
	const auto scsi = apple_ii_test_rom("scsi.rom");
	if(program.empty() || characters.empty() || boot.empty() || sequencer.empty() || scsi.empty())
		return apple_ii_test_roms_missing("apple2_cards");

	// A 32 KB IIe system ROM of nothing but vectors: NMI to $0803, reset to $0800, IRQ to $0806.
	std::vector<uint8_t> system(32768, 0xff);
	const uint8_t vectors[] = {0x03, 0x08, 0x00, 0x08, 0x06, 0x08};
	std::copy(std::begin(vectors), std::end(vectors), system.end() - 6);

	// A blank 16-sector disk, every sector of it readable.
	const auto disk_path =
	    std::filesystem::temp_directory_path() / ("apple2_cards_" + std::to_string(::getpid()) + ".do");
	std::ofstream(disk_path, std::ios::binary).write(std::vector<char>(35 * 16 * 256, 0).data(), 35 * 16 * 256);

	using Target = Analyser::Static::AppleII::Target;
	Target target;
	target.model = Target::Model::EnhancedIIe;
	target.has_mockingboard = true;
	target.disk_controller =
	    mode == "mockingboard" ? Target::DiskController::None : Target::DiskController::SixteenSector;
	target.scsi_controller = mode == "stopped" ? Target::SCSIController::AppleSCSI : Target::SCSIController::None;
	if(mode != "mockingboard") {
		target.media.disks.push_back(
		    std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::AppleDSK>>(disk_path.string()));
	}
	{
		auto machine = make_enhanced_iie<true>(target, system, characters,
		                                       {{ROM::Name::DiskIIBoot16Sector, boot},
		                                        {ROM::Name::DiskIIStateMachine16Sector, sequencer},
		                                        {ROM::Name::AppleIISCSICard, scsi}});
		std::copy(program.begin(), program.end(), machine->ram() + 0x0800);
		machine->ram()[0x0320] = 0;                      // the tone on the first generator
		machine->ram()[0x0321] = mode == "disk" ? 1 : 0; // reading, or not

		const std::string what = "apple2_cards (enhanced IIe, Mockingboard playing, " + mode + ")";
		print_headless_run(what.c_str(), run_headless(*machine, seconds, 1.0 / 60.0), 1020484.3201754387);
	}
	std::filesystem::remove(disk_path);
	return 0;
}
