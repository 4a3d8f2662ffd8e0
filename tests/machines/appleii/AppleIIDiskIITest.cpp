// The Disk II card in slot 6: the ROMs it asks for, its page and device addresses, the clocking it
// follows, and the drive each bay's disk goes to.

#include "AppleIIFixture.hpp"

#include "TemporaryDirectory.hpp"
#include "machines/MachineForTarget.hpp"
#include "storage/disk/AppleImageBuilder.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/formats/AppleDSK.hpp"
#include "storage/disk/formats/WOZ.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

using namespace AppleIITest;
using Apple::II::Card;
using Apple::II::DiskIICard;

// A 140 KB DOS-order image: the tests' boot sector at track 0 sector 0, every other byte its own.
std::vector<uint8_t> boot_image() {
	std::vector<uint8_t> image(35 * 16 * 256);
	for(size_t index = 0; index < image.size(); ++index)
		image[index] = uint8_t(index * 7 + (index >> 8));
	const auto &sector = rom("bootsector");
	std::copy(sector.begin(), sector.end(), image.begin());
	return image;
}

std::shared_ptr<Storage::Disk::Disk> open_dsk(const std::filesystem::path &path) {
	return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::AppleDSK>>(path.string());
}

Target disk_target(Model model, Target::DiskController controller = Target::DiskController::SixteenSector) {
	Target target;
	target.model = model;
	target.has_mockingboard = false;
	target.disk_controller = controller;
	return target;
}

template <Model model>
std::unique_ptr<AppleIITest::Machine<model>> make_disk_machine(const Analyser::Static::Media &media = {}) {
	auto target = disk_target(model);
	target.media = media;
	return std::make_unique<AppleIITest::Machine<model>>(target, test_roms());
}

// The card alone, built from the tests' ROMs.
std::unique_ptr<DiskIICard> make_card() {
	ROM::Map roms = test_roms()(DiskIICard::rom_request(true));
	return std::make_unique<DiskIICard>(roms, true);
}

uint8_t card_read(DiskIICard &card, Card::Select select, uint16_t address, uint8_t floating = 0x3c) {
	uint8_t value = floating;
	card.perform_bus_operation(select, true, address, &value);
	return value;
}
void card_write(DiskIICard &card, Card::Select select, uint16_t address, uint8_t value) {
	card.perform_bus_operation(select, false, address, &value);
}

} // namespace

TEST(AppleIIDiskII, EachControllerAsksForItsBootROMAndTheSixteenSectorSequencer) {
	EXPECT_EQ(request_names(DiskIICard::rom_request(true)),
	          (std::vector<ROM::Name>{ROM::Name::DiskIIBoot16Sector, ROM::Name::DiskIIStateMachine16Sector}));
	EXPECT_EQ(request_names(DiskIICard::rom_request(false)),
	          (std::vector<ROM::Name>{ROM::Name::DiskIIBoot13Sector, ROM::Name::DiskIIStateMachine16Sector}));

	REQUIRE_APPLEII_ROMS();
	for(const auto controller : {Target::DiskController::SixteenSector, Target::DiskController::ThirteenSector}) {
		const auto boot = controller == Target::DiskController::SixteenSector ? ROM::Name::DiskIIBoot16Sector
		                                                                      : ROM::Name::DiskIIBoot13Sector;
		auto target = disk_target(Model::IIplus, controller);
		std::vector<ROM::Name> asked;
		::Machine::Error error = ::Machine::Error::None;
		const auto machine = ::Machine::create_for_target(
		    &target,
		    [&](const ROM::Request &request) {
			    asked = request_names(request);
			    return test_roms()(request);
		    },
		    &error);
		ASSERT_NE(machine, nullptr);
		EXPECT_EQ(asked, (std::vector<ROM::Name>{ROM::Name::AppleIICharacter, ROM::Name::AppleIIPlus, boot,
		                                         ROM::Name::DiskIIStateMachine16Sector}));

		// Without either of the card's ROMs there is no machine.
		for(const auto withheld : {boot, ROM::Name::DiskIIStateMachine16Sector}) {
			const auto refused = ::Machine::create_for_target(
			    &target,
			    [&](const ROM::Request &request) {
				    auto map = test_roms()(request);
				    map.erase(withheld);
				    return map;
			    },
			    &error);
			EXPECT_EQ(refused, nullptr);
			EXPECT_EQ(error, ::Machine::Error::MissingROMs);
		}
	}

	// The card itself refuses a map without its sequencer.
	ROM::Map roms = test_roms()(DiskIICard::rom_request(false));
	roms.erase(ROM::Name::DiskIIStateMachine16Sector);
	EXPECT_THROW(DiskIICard(roms, false), ROMMachine::Error);
}

TEST(AppleIIDiskII, TheSlotPageIsTheBootROMAndTheDeviceAddressesWorkTheController) {
	REQUIRE_APPLEII_ROMS();
	auto card = make_card();
	const auto &boot = rom("boot16");

	// $C600..$C6FF: the boot ROM, which writes leave alone.
	for(const uint16_t address : {0xc600, 0xc605, 0xc6ff}) {
		EXPECT_EQ(card_read(*card, Card::IO, address), boot[address & 0xff]);
		card_write(*card, Card::IO, address, uint8_t(~boot[address & 0xff]));
		EXPECT_EQ(card_read(*card, Card::IO, address), boot[address & 0xff]);
	}

	// An odd address works its switch and drives nothing: the floating value stays.
	EXPECT_FALSE(card->controller().motor_is_enabled());
	EXPECT_EQ(card_read(*card, Card::Device, 0xc0e9, 0x3c), 0x3c);
	EXPECT_TRUE(card->controller().motor_is_enabled());
	// An even one answers the data register.
	EXPECT_EQ(card_read(*card, Card::Device, 0xc0ec, 0x3c), card->controller().data_register());

	// A write works its switch too and puts its byte on the bus: with Q7 and Q6 on, the sequencer loads it.
	card_write(*card, Card::Device, 0xc0ef, 0x00);
	card_write(*card, Card::Device, 0xc0ed, 0x5a);
	card->run_for(Cycles(8), 0);
	EXPECT_EQ(card->controller().data_register(), 0x5a);
}

TEST(AppleIIDiskII, TheCardIsRunEveryCycleOnlyWhileTheControllerWantsRealTime) {
	REQUIRE_APPLEII_ROMS();
	TemporaryDirectory directory;
	Analyser::Static::Media media;
	media.disks.push_back(open_dsk(directory.write("boot.dsk", boot_image())));
	auto machine = make_disk_machine<Model::IIplus>(media);
	Card *const card = machine->disk_ii_card();
	auto *const disk_ii = machine->disk_ii_card();
	ASSERT_NE(card, nullptr);

	// At rest: motor off, nothing to do; the card waits to be addressed and costs nothing per cycle.
	read(*machine, 0x0000);
	EXPECT_TRUE(machine->every_cycle_cards().empty());
	EXPECT_EQ(machine->just_in_time_cards(), std::vector<Card *>{card});
	EXPECT_EQ(card->select_constraints(), Card::Device | Card::IO);

	// Motor on and Q7 on: writing, which wants every cycle, from the end of that cycle on.
	read(*machine, 0xc0e9);
	read(*machine, 0xc0ef);
	EXPECT_EQ(disk_ii->preference(), ClockingHint::Preference::RealTime);
	EXPECT_EQ(card->select_constraints(), Card::None);
	EXPECT_EQ(machine->every_cycle_cards(), std::vector<Card *>{card});
	EXPECT_TRUE(machine->just_in_time_cards().empty());

	// Q7 off and the motor off: a second later the drive has stopped, and the card is off the per-cycle list.
	read(*machine, 0xc0ee);
	read(*machine, 0xc0e8);
	for(int cycle = 0; cycle < 1'100'000; ++cycle)
		read(*machine, 0x0000);
	machine->flush_output(0);
	read(*machine, 0x0000);
	EXPECT_FALSE(disk_ii->controller().drive(0).get_motor_on());
	EXPECT_EQ(disk_ii->preference(), ClockingHint::Preference::None);
	EXPECT_TRUE(machine->every_cycle_cards().empty());
	EXPECT_EQ(machine->just_in_time_cards(), std::vector<Card *>{card});
}

TEST(AppleIIDiskII, EachBayFeedsItsOwnDrive) {
	REQUIRE_APPLEII_ROMS();
	TemporaryDirectory directory;
	const auto disk = open_dsk(directory.write("boot.dsk", boot_image()));
	auto machine = make_disk_machine<Model::IIe>();
	const auto &controller = machine->disk_ii_card()->controller();

	// A disk mounted in the second bay alone goes to drive 2, not drive 1.
	Analyser::Static::Media second;
	second.disks.push_back(disk);
	second.disk_drives.push_back(1);
	machine->insert_media(second);
	EXPECT_FALSE(controller.drive(0).has_disk());
	EXPECT_TRUE(controller.drive(1).has_disk());

	Analyser::Static::Media first;
	first.disks.push_back(disk);
	machine->insert_media(first);
	EXPECT_TRUE(controller.drive(0).has_disk());

	machine->eject_media({MachineTypes::MediaSlot::Kind::Disk, 1});
	EXPECT_TRUE(controller.drive(0).has_disk());
	EXPECT_FALSE(controller.drive(1).has_disk());
	machine->eject_media({MachineTypes::MediaSlot::Kind::Disk, 0});
	EXPECT_FALSE(controller.drive(0).has_disk());

	// A machine without the card takes disks without complaint, and has nowhere to put them.
	auto bare = make_machine<Model::IIe>();
	EXPECT_TRUE(bare->insert_media(first));
	EXPECT_EQ(bare->disk_ii_card(), nullptr);
}

namespace {

// What the boot sector writes to physical sector 7 of track 0: 342 values, each the one before XORed with
// its index (mod 64), undone from 6-and-2 as the boot ROM does: value n's bit pairs, swapped, are the
// low bits of bytes n, n + 86 and n + 172; values 86 on are the bytes' top six bits.
std::vector<uint8_t> written_sector() {
	std::array<uint8_t, 342> values{};
	uint8_t value = 0;
	for(size_t index = 0; index < values.size(); ++index) {
		value ^= uint8_t(index & 63);
		values[index] = value;
	}
	std::vector<uint8_t> sector(256);
	for(size_t byte = 0; byte < 256; ++byte) {
		const int pair = (values[byte % 86] >> (2 * (byte / 86))) & 3;
		sector[byte] = uint8_t((values[86 + byte] << 2) | ((pair & 1) << 1) | (pair >> 1));
	}
	return sector;
}

template <Model model> void boot_and_write() {
	TemporaryDirectory directory;
	const auto original = boot_image();
	const auto path = directory.write("boot.dsk", original);
	{
		Analyser::Static::Media media;
		media.disks.push_back(open_dsk(path));
		auto machine = make_disk_machine<model>(media);
		for(int frame = 0; frame < 180 && machine->peek(0x0300) != 0xa5; ++frame)
			machine->run_for(1.0 / 60.0);
		ASSERT_EQ(machine->peek(0x0300), 0xa5) << "the boot sector did not finish";

		// Its banner on the top row of text page 1, which it shows.
		const std::string banner = "BOOTED";
		for(size_t column = 0; column < banner.size(); ++column)
			EXPECT_EQ(machine->peek(uint16_t(0x0400 + column)), uint8_t(banner[column] | 0x80));
		EXPECT_EQ(machine->peek(0x0800), 1) << "the boot sector, loaded at $0800";
	}

	// With the machine and its disk gone, the file holds the new sector, and nothing else changed.
	const auto written = TemporaryDirectory::read(path);
	ASSERT_EQ(written.size(), original.size());
	const size_t changed = size_t(Storage::Disk::AppleDSK::logical_sectors(false)[7]) * 256;
	EXPECT_EQ(std::vector<uint8_t>(written.begin() + std::ptrdiff_t(changed),
	                               written.begin() + std::ptrdiff_t(changed) + 256),
	          written_sector());
	for(size_t sector = 0; sector < original.size() / 256; ++sector) {
		if(sector * 256 == changed) continue;
		EXPECT_TRUE(std::equal(original.begin() + std::ptrdiff_t(sector * 256),
		                       original.begin() + std::ptrdiff_t(sector * 256 + 256),
		                       written.begin() + std::ptrdiff_t(sector * 256)))
		    << "sector " << sector << " of the file changed";
	}
}

} // namespace

// The test system ROM finds a bootable card in slot 6 and jumps to it; the card's boot ROM reads track 0
// sector 0 through the controller at the program's own pace and runs it; that program prints, then writes
// a data field with its own cycle-counted loop. The image file gets exactly that sector.
TEST(AppleIIDiskII, ADiskBootsThroughTheCardAndItsProgramWritesASector) {
	REQUIRE_APPLEII_ROMS();
	{
		SCOPED_TRACE("II+");
		boot_and_write<Model::IIplus>();
	}
	{
		SCOPED_TRACE("enhanced IIe");
		boot_and_write<Model::EnhancedIIe>();
	}
}

// The same disk as a WOZ image, which is never written: track 0's bits as the DSK image lays them out.
// It boots, its program writes its sector as before, and the file keeps every byte.
TEST(AppleIIDiskII, AReadOnlyWOZBootsAndIsLeftAsItWas) {
	REQUIRE_APPLEII_ROMS();
	TemporaryDirectory directory;
	const auto dsk = open_dsk(directory.write("boot.dsk", boot_image()));
	const auto track = dsk->get_track_at_position(Storage::Disk::Track::Address(0, Storage::Disk::HeadPosition(0)));
	ASSERT_NE(track, nullptr);
	std::array<uint8_t, 160> map;
	map.fill(0xff);
	map[0] = map[1] = 0;
	using namespace AppleImageBuilder;
	const auto woz =
	    woz_file(2, join({info_chunk(2, 1), tmap_chunk(map),
	                      woz2_tracks({Storage::Disk::serialise_track(*track, Storage::Time(1, 50000)).data})}));
	const auto path = directory.write("boot.woz", woz);
	{
		Analyser::Static::Media media;
		media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::WOZ>>(path.string()));
		auto machine = make_disk_machine<Model::IIplus>(media);
		for(int frame = 0; frame < 180 && machine->peek(0x0300) != 0xa5; ++frame)
			machine->run_for(1.0 / 60.0);
		ASSERT_EQ(machine->peek(0x0300), 0xa5) << "the boot sector did not finish";
	}
	EXPECT_EQ(TemporaryDirectory::read(path), woz);
}
