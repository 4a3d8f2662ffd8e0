// A Plus/4 with a 1541 on its serial bus: the stand-in kernel addresses the drive with LISTEN and TALK
// through the processor port and reads the first bytes of a file; the stand-in drive ROM finds the file
// through the directory of a D64 made here, read through the drive's head electronics.

#include "CommodoreROMs.hpp"
#include "D64Image.hpp"
#include "SerialConversation.hpp"
#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"

#include "analyser/static/plus4/Target.hpp"
#include "machines/plus4/ConcreteMachine.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/D64.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

const uint8_t plus4_file_contents[] = {0x01, 0x10, 0x0b, 0x10, 0x0a, 0x00, 0x99, 0x22, 0x50, 0x34};

bool have_plus4_serial_roms() {
	return !CommodoreTestROMs::load("plus4_serial").empty() && !CommodoreTestROMs::load("drive_serial").empty();
}

// A Plus/4 with a 1541 holding a disk whose only file, TEST, is a program at track 17 sector 0.
std::unique_ptr<Commodore::Plus4::ConcreteMachine> make_plus4_with_drive(TemporaryDirectory &folder) {
	D64Image::Image image;
	image.set_only_program("TEST", 17, 0);
	std::memcpy(image.sector(17, 0) + 2, plus4_file_contents, sizeof(plus4_file_contents));
	Analyser::Static::Commodore::Plus4Target target;
	target.has_c1541 = true;
	target.media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::D64>>(
	    folder.write("test.d64", image.bytes()).string()));
	return std::make_unique<Commodore::Plus4::ConcreteMachine>(target, [&](const ROM::Request &) {
		ROM::Map map;
		map[ROM::Name::Plus4BASIC] = std::vector<uint8_t>(16384, 0xea);
		map[ROM::Name::Plus4KernelPALv5] = CommodoreTestROMs::load("plus4_serial");
		map[ROM::Name::Commodore1541] = CommodoreTestROMs::load("drive_serial");
		return map;
	});
}

} // namespace

TEST(Plus4Serial, ListensTalksAndReadsAFilesFirstBytesFromThe1541) {
	if(!have_plus4_serial_roms())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in ROMs were not assembled (ca65 missing)";

	TemporaryDirectory folder;
	const auto machine = make_plus4_with_drive(folder);
	ASSERT_NE(machine->drive(), nullptr);

	SerialConversation::expect_file_read(*machine, Cycles(Commodore::Plus4::MasterClock / 20), plus4_file_contents);
}

// The drive runs behind the computer, caught up at the processor port and at the end of each of the host's
// runs (in master ticks): whatever the runs' length, both sides are where they are in the shortest runs all
// through the conversation.
TEST(Plus4Serial, TheDriveBehindTheComputerDoesWhatItDoesInRunsOfAnyLength) {
	if(!have_plus4_serial_roms())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in ROMs were not assembled (ca65 missing)";

	TemporaryDirectory folder;
	SerialConversation::expect_runs_of_any_length_agree([&] { return make_plus4_with_drive(folder); },
	                                                    {3, 40, 1'000, 20'000, 400'000, 1'200'000}, 1'200'000, 30);
}
