// The disk interface as the disk ROM drives it: its register window, drive and side latches, and a
// disk image read back sector by sector by polling the inverted DRQ and INTRQ lines at 0x7FFF.

#include "MSXFixture.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/FAT12.hpp"

using namespace MSXTest;

namespace {

std::vector<uint8_t> disk_rom_image() {
	std::vector<uint8_t> rom(0x4000);
	for(size_t c = 0; c < rom.size(); ++c)
		rom[c] = uint8_t((c * 13) ^ (c >> 7));
	return rom;
}

struct Outcome {
	uint8_t status = 0;
	std::vector<uint8_t> data;
	bool finished = false;
};

// Issues a command and polls as the ROM does: a byte whenever DRQ shows, until INTRQ does.
Outcome execute(MSX::DiskROM &disk, uint8_t command) {
	Outcome outcome;
	disk.write(0x7ff8, command, false);
	for(int poll = 0; poll < 2'000'000; ++poll) {
		disk.run_for(HalfCycles(64));
		const uint8_t lines = disk.read(0x7fff);
		if(!(lines & 0x80)) outcome.data.push_back(disk.read(0x7ffb));
		if(!(lines & 0x40)) {
			outcome.finished = true;
			break;
		}
	}
	outcome.status = disk.read(0x7ff8);
	EXPECT_EQ(disk.read(0x7fff) & 0x40, 0x40) << "reading the status clears INTRQ";
	return outcome;
}

} // namespace

TEST(MSXDisk, RegisterWindowAndLatches) {
	const auto rom = disk_rom_image();
	MSX::DiskROM disk(rom);
	// The controller comes out of reset with neither INTRQ nor DRQ raised.
	EXPECT_EQ(disk.read(0x7fff), 0xc0);
	disk.read(0x7ff8);
	EXPECT_EQ(disk.read(0x7fff), 0xc0);
	for(const uint16_t address : {0x6000, 0x7ff7, 0x7ffc, 0x7ffd, 0x7ffe})
		EXPECT_EQ(disk.read(address), rom[address & 0x3fff]) << std::hex << address;

	disk.write(0x7ffd, 0x81, false);
	EXPECT_EQ(&disk.get_drive(), &disk.get_drive(1));
	EXPECT_TRUE(disk.get_drive(0).get_motor_on());
	EXPECT_TRUE(disk.get_drive(1).get_motor_on());
	disk.write(0x7ffd, 0x01, false);
	EXPECT_EQ(&disk.get_drive(), &disk.get_drive(1));
	EXPECT_FALSE(disk.get_drive(1).get_motor_on());

	// The window is at these addresses only: the same low bits elsewhere in the slot reach nothing.
	disk.write(0xbff9, 0x27, false);
	EXPECT_NE(disk.read(0x7ff9), 0x27);
	disk.write(0x7ff9, 0x27, false);
	EXPECT_EQ(disk.read(0x7ff9), 0x27);
}

TEST(MSXDisk, ImageReadsBackSectorBySector) {
	// Four tracks of two sides of nine 512-byte sectors, with the boot sector's geometry filled in.
	constexpr size_t SectorSize = 512, Sectors = 9, Heads = 2, Tracks = 4;
	std::vector<uint8_t> image(SectorSize * Sectors * Heads * Tracks);
	for(size_t c = 0; c < image.size(); ++c)
		image[c] = uint8_t((c * 7) ^ (c >> 9));
	const auto set_word = [&](size_t offset, size_t value) {
		image[offset] = uint8_t(value);
		image[offset + 1] = uint8_t(value >> 8);
	};
	set_word(11, SectorSize);
	set_word(19, Sectors * Heads * Tracks);
	set_word(24, Sectors);
	set_word(26, Heads);

	TemporaryDirectory folder;
	const auto path = folder.write("disk.dsk", image).string();
	const auto rom = disk_rom_image();
	MSX::DiskROM disk(rom);
	disk.set_disk(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::FAT12>>(path), 0);
	disk.write(0x7ffd, 0x80, false); // drive 0, motors on

	for(const auto &[track, head, sector] : {std::tuple{0, 0, 1}, std::tuple{2, 1, 3}, std::tuple{3, 1, 9}}) {
		SCOPED_TRACE(testing::Message() << track << "/" << head << "/" << sector);
		disk.write(0x7ffc, uint8_t(head), false);
		disk.write(0x7ffb, uint8_t(track), false);
		const auto seek = execute(disk, 0x10);
		ASSERT_TRUE(seek.finished);
		EXPECT_EQ(disk.read(0x7ff9), track);

		disk.write(0x7ffa, uint8_t(sector), false);
		const auto read = execute(disk, 0x80);
		ASSERT_TRUE(read.finished);
		EXPECT_EQ(read.status & 0x1c, 0); // no record-not-found, CRC or lost-data error
		const size_t offset = ((size_t(track) * Heads + size_t(head)) * Sectors + size_t(sector - 1)) * SectorSize;
		EXPECT_TRUE(read.data ==
		            std::vector<uint8_t>(image.begin() + long(offset), image.begin() + long(offset + SectorSize)));
	}
}
