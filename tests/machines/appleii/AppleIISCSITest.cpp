// The SCSI card in slot 7: its banked ROM and RAM in the expansion area, its device addresses, and a
// card ROM of the tests' own (rom/scsi.s) that reads block 0 of a hard disk image through the 5380.

#include "AppleIIFixture.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/MassStorage/formats/HDV.hpp"

#include <gtest/gtest.h>

namespace {

using namespace AppleIITest;
using Apple::II::Card;

constexpr size_t SCSIEntry = 6;

Target scsi_target(const Analyser::Static::Media &media = {}) {
	Target target;
	target.model = Model::EnhancedIIe;
	target.has_mockingboard = false;
	target.disk_controller = Target::DiskController::None;
	target.scsi_controller = Target::SCSIController::AppleSCSI;
	target.media = media;
	return target;
}

// An enhanced IIe system ROM of the test's own whose reset jumps into the card's page.
std::vector<uint8_t> jump_to_card_rom() {
	std::vector<uint8_t> image(32768, 0xff);
	const uint8_t jump[] = {0x4c, 0x00, 0xc7}; // JMP $C700, at $D000
	std::copy(std::begin(jump), std::end(jump), image.begin() + 0x5000);
	image[image.size() - 4] = 0x00;
	image[image.size() - 3] = 0xd0;
	return image;
}

std::vector<uint8_t> hdv_image() {
	std::vector<uint8_t> image(128 * 512);
	for(size_t index = 0; index < image.size(); ++index)
		image[index] = uint8_t(index ^ (index >> 9) * 13);
	return image;
}

} // namespace

TEST(AppleIISCSI, TheCardsROMAndRAMBanksInTheExpansionArea) {
	REQUIRE_APPLEII_ROMS();
	auto machine = std::make_unique<AppleIITest::Machine<Model::EnhancedIIe>>(scsi_target(), test_roms());
	ASSERT_NE(machine->scsi_card(), nullptr);
	const auto &scsi = rom("scsi");

	// Just in time from the start: never run per cycle.
	read(*machine, 0x0000);
	EXPECT_TRUE(machine->every_cycle_cards().empty());
	EXPECT_EQ(machine->just_in_time_cards(), std::vector<Card *>{machine->scsi_card()});

	// The page is the ROM's first 256 bytes, whatever the bank; touching it claims the expansion area.
	write(*machine, 0xc0fa, 0x05);
	for(const uint16_t address : {0xc700, 0xc780, 0xc7ff})
		EXPECT_EQ(read(*machine, address), scsi[address & 0xff]);
	EXPECT_EQ(machine->active_card(), SCSIEntry);

	// $23 and $A3 alike: ROM bank 3 at $CC00, RAM bank 2 at $C800.
	for(const uint8_t select : {0x23, 0xa3}) {
		write(*machine, 0xc0fa, select);
		EXPECT_EQ(read(*machine, 0xcc00), 3);
		EXPECT_EQ(read(*machine, 0xcc01), 0xff);
	}
	write(*machine, 0xc800, 0x77);
	write(*machine, 0xcbff, 0x88);
	write(*machine, 0xc0fa, 0x03);
	write(*machine, 0xc800, 0x11);
	EXPECT_EQ(read(*machine, 0xc800), 0x11);
	write(*machine, 0xc0fa, 0x23);
	EXPECT_EQ(read(*machine, 0xc800), 0x77);
	EXPECT_EQ(read(*machine, 0xcbff), 0x88);

	// The ROM window takes no writes.
	write(*machine, 0xcc00, 0x99);
	EXPECT_EQ(read(*machine, 0xcc00), 3);

	// Register 9 is the 5380's own device number; 14 its DMA request, none now.
	EXPECT_EQ(read(*machine, 0xc0f9), 0x00);
	EXPECT_EQ(read(*machine, 0xc0fe), 0x00);

	// $CFFF still reads the bank's last byte, then frees the area until the page is touched again.
	EXPECT_EQ(read(*machine, 0xcfff), scsi[3 * 1024 + 1023]);
	EXPECT_EQ(machine->active_card(), AppleIITest::Machine<Model::EnhancedIIe>::NoCard);
	read(*machine, 0xc700);
	EXPECT_EQ(machine->active_card(), SCSIEntry);
	EXPECT_EQ(read(*machine, 0xc800), 0x77);

	// Without the card's ROM there is no machine.
	EXPECT_THROW(AppleIITest::Machine<Model::EnhancedIIe>(scsi_target(),
	                                                      [](const ROM::Request &request) {
		                                                      auto map = test_roms()(request);
		                                                      map.erase(ROM::Name::AppleIISCSICard);
		                                                      return map;
	                                                      }),
	             ROMMachine::Error);
}

TEST(AppleIISCSI, ACardROMReadsBlockZeroOfTheDiskThroughThe5380) {
	REQUIRE_APPLEII_ROMS();
	TemporaryDirectory directory;
	const auto image = hdv_image();
	const auto volume = std::make_shared<Storage::MassStorage::HDV>(directory.write("disk.hdv", image).string());
	Analyser::Static::Media media;
	media.mass_storage_devices.push_back(volume);
	auto machine =
	    std::make_unique<AppleIITest::Machine<Model::EnhancedIIe>>(scsi_target(media), test_roms(jump_to_card_rom()));

	run_seconds(*machine, 0.5);
	const uint8_t *const ram = machine->ram();
	EXPECT_EQ(ram[0x0302], 0x5a) << "the transfer did not end with the bus free";
	EXPECT_EQ(ram[0x0300], 0x00) << "status";
	EXPECT_EQ(ram[0x0301], 0x00) << "message";
	// Block 0 as the device serves it (an HDV volume is presented behind its own partition map).
	EXPECT_EQ((std::vector<uint8_t>(ram + 0x2000, ram + 0x2200)), volume->get_block(0));
}
