// The test OS loading from cassette (at the recorded speed and through the fast loader), reading
// sectors from a DFS and an ADFS disc through the Plus 3's 1770, and a block from a SCSI hard disc.

#include "ElectronFixture.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/MassStorage/formats/DAT.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/AcornADF.hpp"
#include "storage/disk/formats/SSD.hpp"

using namespace ElectronTest;

namespace {

template <typename M> std::string typed_line(M &machine, int row) {
	const auto text = screen_text(machine.ram());
	return size_t(row) < text.size() ? text[size_t(row)] : std::string();
}

// Types a command and runs until the OS has finished it; answers the line it printed.
template <typename M> std::string run_command(M &machine, const std::u32string &command, double seconds) {
	const uint8_t before = machine.ram()[OS::CommandsDone];
	machine.type_string(command + U"\n");
	EXPECT_TRUE(run_until(machine, seconds, [&] { return machine.ram()[OS::CommandsDone] != before; }))
	    << "the command did not finish";
	return typed_line(machine, 2);
}

std::vector<uint8_t> tape_block() {
	std::vector<uint8_t> block = {0x2a, 12};
	for(uint8_t c = 0; c < 12; ++c)
		block.push_back(uint8_t(0xa0 + c * 3));
	return block;
}

// Runs the OS's T command on a recorded block; answers the seconds from typing Return to the end.
double load_block(bool fast) {
	auto machine = make_machine(Target(), roms(test_os()));
	set_fast_loading(*machine, fast);
	auto tape = std::make_shared<RecordedTape>();
	tape->tone(1500).bytes({0x55}).tone(60).bytes(tape_block()).tone(200);
	Analyser::Static::Media media;
	media.tapes.push_back(tape);
	EXPECT_TRUE(machine->insert_media(media));
	run_seconds(*machine, 0.5);

	machine->type_string(U"T\n");
	EXPECT_TRUE(run_until(*machine, 5.0, [&] { return machine->ram()[OS::TypedLength] == 2; }));
	int slices = 0;
	EXPECT_TRUE(run_until(*machine, 10.0, [&] {
		++slices;
		return machine->ram()[OS::CommandsDone] == 1;
	}));

	EXPECT_EQ(machine->ram()[OS::TapeLength], 12);
	const auto block = tape_block();
	for(size_t c = 0; c < 12; ++c)
		EXPECT_EQ(machine->ram()[OS::TapeBuffer + c], block[c + 2]) << c;
	EXPECT_EQ(typed_line(*machine, 2), "OK A0 A3 A6 A9");
	return slices * 0.02;
}

} // namespace

TEST(ElectronMedia, ABlockLoadsFromCassetteAtRecordedSpeed) {
	REQUIRE_TEST_OS();
	// Lead tone, a stray byte the loader passes over, more tone, then the block.
	const double seconds = load_block(false);
	EXPECT_GT(seconds, 1.3) << "a second and a quarter of lead tone, then bytes at 1200 baud";
}

TEST(ElectronMedia, ABlockLoadsThroughTheFastLoader) {
	REQUIRE_TEST_OS();
	const double seconds = load_block(true);
	EXPECT_LT(seconds, 0.2);
}

TEST(ElectronMedia, DiscSectorsAreReadThroughThePlus3) {
	REQUIRE_TEST_OS();
	TemporaryDirectory folder;

	// A 40-track DFS disc whose first sector is its catalogue.
	std::vector<uint8_t> ssd(40 * 10 * 256);
	for(size_t c = 0; c < 256; ++c)
		ssd[c] = uint8_t(0xd0 + c);
	ssd[256] = 0x77; // the next sector, which must not be read instead
	const auto ssd_path = folder.write("disc.ssd", ssd);

	// An ADFS S disc: its root directory, with "Hugo", in sector 2.
	std::vector<uint8_t> adf(327680);
	const char hugo[] = "Hugo";
	adf[512] = 0x01;
	std::copy(hugo, hugo + 4, adf.begin() + 513);
	for(size_t c = 5; c < 256; ++c)
		adf[512 + c] = uint8_t(c);
	const auto adf_path = folder.write("disc.adf", adf);

	struct Case {
		std::shared_ptr<Storage::Disk::Disk> disk;
		char32_t command;
		std::string printed;
		const uint8_t *sector;
	};
	const Case cases[] = {
	    {std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::SSD>>(ssd_path.string()), U'D',
	     "OK D0 D1 D2 D3", &ssd[0]},
	    {std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::AcornADF>>(adf_path.string()), U'A',
	     "OK 01 48 75 67", &adf[512]},
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.printed);
		Target target;
		target.has_dfs = true;
		target.has_acorn_adfs = true;
		target.media.disks.push_back(c.disk);
		auto machine = make_machine(target, roms(test_os()));
		run_seconds(*machine, 0.2);
		EXPECT_EQ(run_command(*machine, std::u32string(1, c.command), 6.0), c.printed);
		for(size_t k = 0; k < 256; ++k)
			ASSERT_EQ(machine->ram()[OS::DiscBuffer + k], c.sector[k]) << "byte " << k;
	}
}

TEST(ElectronMedia, AHardDiscBlockIsReadThroughSCSI) {
	REQUIRE_TEST_OS();
	TemporaryDirectory folder;
	std::vector<uint8_t> image(16 * 256);
	const char hugo[] = "Hugo";
	std::copy(hugo, hugo + 4, image.begin() + 513);
	for(size_t c = 0; c < 256; ++c)
		image[256 + c] = uint8_t(c * 7 + 1);
	const auto path = folder.write("hard.dat", image);

	Target target;
	target.media.mass_storage_devices.push_back(std::make_shared<Storage::MassStorage::DAT>(path.string()));
	auto machine = make_machine<true>(target, roms(test_os()));
	run_seconds(*machine, 0.2);
	EXPECT_EQ(run_command(*machine, U"S", 3.0), "OK 01 08 0F 16");
	EXPECT_EQ(machine->ram()[OS::SCSIStatus], 0);
	for(size_t k = 0; k < 256; ++k)
		ASSERT_EQ(machine->ram()[OS::SCSIBuffer + k], image[256 + k]) << "byte " << k;
}
