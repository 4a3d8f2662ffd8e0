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

using namespace Vic20Test;

TEST(Vic20Serial, ListensTalksAndReadsAFilesFirstBytesFromThe1540) {
	if(CommodoreTestROMs::load("kernal_serial").empty() || CommodoreTestROMs::load("drive_serial").empty())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in ROMs were not assembled (ca65 missing)";

	// A directory entry for TEST, a program at track 17 sector 0.
	D64Image::Image image;
	image.set_only_program("TEST", 17, 0);
	uint8_t *const file = image.sector(17, 0);
	const uint8_t contents[] = {0x00, 0x0b, 0x01, 0x10, 0x0b, 0x10, 0x0a, 0x00, 0x99, 0x22, 0x48, 0x49};
	std::memcpy(file, contents, sizeof(contents));

	TemporaryDirectory folder;
	Target target;
	target.has_c1540 = true;
	target.media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::D64>>(
	    folder.write("test.d64", image.bytes()).string()));
	auto machine = make(target, fetcher("kernal_serial", "drive_serial"));
	ASSERT_NE(machine->drive(), nullptr);

	SerialConversation::expect_file_read(*machine, Cycles(50'000), contents + 2);
}
