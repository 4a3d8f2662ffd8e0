// A Vic-20 with a 1540 on its serial bus: the stand-in kernel addresses the drive with LISTEN and TALK
// and reads the first bytes of a file; the stand-in drive ROM finds the file through the directory of a
// D64 made here, read through the drive's head electronics.

#include "D64Image.hpp"
#include "SerialConversation.hpp"
#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"
#include "Vic20Fixture.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/D64.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace Vic20Test;

namespace {

const uint8_t vic20_file_contents[] = {0x00, 0x0b, 0x01, 0x10, 0x0b, 0x10, 0x0a, 0x00, 0x99, 0x22, 0x48, 0x49};

// A Vic-20 with a 1540 holding a disk whose only file, TEST, is a program at track 17 sector 0.
std::unique_ptr<Commodore::Vic20::ConcreteMachine> make_vic20_with_drive(TemporaryDirectory &folder) {
	D64Image::Image image;
	image.set_only_program("TEST", 17, 0);
	std::memcpy(image.sector(17, 0), vic20_file_contents, sizeof(vic20_file_contents));
	Target target;
	target.has_c1540 = true;
	target.media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::D64>>(
	    folder.write("test.d64", image.bytes()).string()));
	return Vic20Test::make(target, fetcher("kernal_serial", "drive_serial"));
}

} // namespace

TEST(Vic20Serial, ListensTalksAndReadsAFilesFirstBytesFromThe1540) {
	if(CommodoreTestROMs::load("kernal_serial").empty() || CommodoreTestROMs::load("drive_serial").empty())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in ROMs were not assembled (ca65 missing)";

	TemporaryDirectory folder;
	auto machine = make_vic20_with_drive(folder);
	ASSERT_NE(machine->drive(), nullptr);

	SerialConversation::expect_file_read(*machine, Cycles(50'000), vic20_file_contents + 2);
}

// The drive runs behind the computer, caught up at the serial lines and at the end of each of the host's runs:
// whatever the runs' length, both sides are where they are in runs of a cycle all through the conversation.
TEST(Vic20Serial, TheDriveBehindTheComputerDoesWhatItDoesInRunsOfAnyLength) {
	if(CommodoreTestROMs::load("kernal_serial").empty() || CommodoreTestROMs::load("drive_serial").empty())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in ROMs were not assembled (ca65 missing)";

	TemporaryDirectory folder;
	SerialConversation::expect_runs_of_any_length_agree([&] { return make_vic20_with_drive(folder); },
	                                                    {1, 3, 40, 1'000, 20'000, 120'000}, 120'000, 16);
}
