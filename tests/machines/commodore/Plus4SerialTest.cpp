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

TEST(Plus4Serial, ListensTalksAndReadsAFilesFirstBytesFromThe1541) {
	const auto kernel = CommodoreTestROMs::load("plus4_serial");
	const auto drive_rom = CommodoreTestROMs::load("drive_serial");
	if(kernel.empty() || drive_rom.empty())
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in ROMs were not assembled (ca65 missing)";

	// A directory entry for TEST, a program at track 17 sector 0.
	D64Image::Image image;
	image.set_only_program("TEST", 17, 0);
	const uint8_t contents[] = {0x01, 0x10, 0x0b, 0x10, 0x0a, 0x00, 0x99, 0x22, 0x50, 0x34};
	std::memcpy(image.sector(17, 0) + 2, contents, sizeof(contents));

	TemporaryDirectory folder;
	Analyser::Static::Commodore::Plus4Target target;
	target.has_c1541 = true;
	target.media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::D64>>(
	    folder.write("test.d64", image.bytes()).string()));
	const auto machine = std::make_unique<Commodore::Plus4::ConcreteMachine>(target, [&](const ROM::Request &) {
		ROM::Map map;
		map[ROM::Name::Plus4BASIC] = std::vector<uint8_t>(16384, 0xea);
		map[ROM::Name::Plus4KernelPALv5] = kernel;
		map[ROM::Name::Commodore1541] = drive_rom;
		return map;
	});
	ASSERT_NE(machine->drive(), nullptr);

	SerialConversation::expect_file_read(*machine, Cycles(Commodore::Plus4::MasterClock / 20), contents);
}
