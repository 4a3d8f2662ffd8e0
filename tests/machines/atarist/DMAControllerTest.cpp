// The ST's floppy DMA driven as TOS drives it: a sector read lands in RAM through the FIFO, a sector
// written from RAM reads back the same and reaches the image file when the disk is let go.

#include "machines/atarist/DMAController.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/FAT12.hpp"
#include "tests/TemporaryDirectory.hpp"
#include "tests/machines/atarist/Floppy720K.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Atari::ST::DMAController;

// Word addresses of the registers: 0xFF8604 (controller or count), 0xFF8606 (mode, status) and the
// address bytes 0xFF8609/B/D.
constexpr int Data = 0x7fc302, Mode = 0x7fc303, AddressHigh = 0x7fc304, AddressMiddle = 0x7fc305, AddressLow = 0x7fc306;

// A 720 KB FAT12 image whose logical sector n is filled with the byte n + 1, after a boot sector that
// describes it.
std::vector<uint8_t> floppy_image() {
	std::vector<uint8_t> image(Floppy720KBytes);
	for(size_t sector = 1; sector < 1440; sector++)
		std::fill_n(image.begin() + std::ptrdiff_t(sector * 512), 512, uint8_t(sector + 1));
	put_720k_boot_parameters(image);
	return image;
}

struct DMARig : public DMAController::Delegate {
	DMARig() : ram(256 * 1024) {
		dma.set_delegate(this);
		dma.set_floppy_drive_selection(true, false, false);
	}
	virtual ~DMARig() = default;

	void dma_controller_did_change_output(DMAController *controller) override {
		if(controller->get_bus_request_line()) controller->transfer(ram.data(), ram.size());
	}

	void set_address(uint32_t address) {
		// Low, middle, high: the order in which the ripple carries change nothing.
		dma.write(AddressLow, uint16_t(address));
		dma.write(AddressMiddle, uint16_t(address >> 8));
		dma.write(AddressHigh, uint16_t(address >> 16));
	}

	// One sector command through the DMA, as TOS gives it: the direction toggled to reset the FIFO, a
	// count of one, the sector, then the command; runs in steps of `step` half-cycles until the
	// controller interrupts, counting them in `elapsed`.
	bool sector_command(uint8_t command, int sector, uint32_t address, bool to_disk, int step = 8000) {
		const uint16_t direction = to_disk ? 0x100 : 0;
		set_address(address);
		dma.write(Mode, uint16_t(direction ^ 0x190));
		dma.write(Mode, uint16_t(direction | 0x90));
		dma.write(Data, 1);
		dma.write(Mode, uint16_t(direction | 0x84));
		dma.write(Data, uint16_t(sector));
		dma.write(Mode, uint16_t(direction | 0x80));
		dma.write(Data, command);
		elapsed = 0;
		while(elapsed < 32'000'000 && !dma.get_interrupt_line()) {
			dma.run_for(HalfCycles(step));
			elapsed += step;
		}
		return dma.get_interrupt_line();
	}

	// Reads status through the controller's register, clearing its interrupt.
	uint8_t status() {
		dma.write(Mode, 0x80);
		return uint8_t(dma.read(Data));
	}

	DMAController dma;
	std::vector<uint16_t> ram;
	int64_t elapsed = 0;
};

TEST(AtariSTDMA, ReadsAndWritesSectorsThroughTheFIFO) {
	TemporaryDirectory folder;
	const auto path = folder.write("disk.st", floppy_image());
	{
		DMARig rig;
		rig.dma.set_floppy_disk(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::FAT12>>(path.string()),
		                        0);
		EXPECT_EQ(rig.dma.read(Mode), 0xfff9);

		// Sector 2 of track 0, side 0: logical sector 1, all 0x02.
		ASSERT_TRUE(rig.sector_command(0x80, 2, 0x1000, false));
		EXPECT_EQ(rig.status() & 0x1c, 0);
		EXPECT_EQ(rig.dma.address(), 0x1200u);
		EXPECT_EQ(rig.dma.read(Mode) & 2, 0) << "the count is spent";
		for(size_t word = 0x800; word < 0x900; word++)
			ASSERT_EQ(rig.ram[word], 0x0202) << word;
		EXPECT_NE(rig.ram[0x900], 0x0202);

		// Write sector 3 from RAM, then read it back elsewhere.
		for(size_t word = 0; word < 256; word++)
			rig.ram[0x2000 + word] = uint16_t(0x5a00 + word);
		ASSERT_TRUE(rig.sector_command(0xa0, 3, 0x4000, true));
		EXPECT_EQ(rig.status() & 0x5c, 0) << "no lost data, write protect or missing sector";
		EXPECT_EQ(rig.dma.address(), 0x4200u);
		ASSERT_TRUE(rig.sector_command(0x80, 3, 0x8000, false));
		for(size_t word = 0; word < 256; word++)
			ASSERT_EQ(rig.ram[0x4000 + word], uint16_t(0x5a00 + word)) << word;

		// With the hard-disk interface selected, the data register reads all ones.
		rig.dma.write(Mode, 0x88);
		EXPECT_EQ(rig.dma.read(Data), 0xffff);
	}

	// Letting the disk go has written it back: logical sector 2 holds what was written.
	const auto image = TemporaryDirectory::read(path);
	ASSERT_EQ(image.size(), 737280u);
	for(size_t byte = 0; byte < 512; byte += 2) {
		ASSERT_EQ(image[1024 + byte], 0x5a) << byte;
		ASSERT_EQ(image[1024 + byte + 1], uint8_t(byte / 2)) << byte;
	}
	EXPECT_EQ(image[1536], 4);
}

TEST(AtariSTDMA, OddRunsCarryTheirHalfCycle) {
	// The controller counts whole processor cycles; the machine runs it for any number of half-cycles,
	// and a half-cycle left over from one run is taken up by the next. A sector read, spin-up and all,
	// run in steps of 999 half-cycles ends within a step of the same read run in steps of 1000; were the
	// odd half-cycles dropped, it would lag one in 999, some thousands of half-cycles.
	TemporaryDirectory folder;
	const auto path = folder.write("disk.st", floppy_image());
	int64_t elapsed[2] = {};
	for(const int step : {1000, 999}) {
		DMARig rig;
		rig.dma.set_floppy_disk(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::FAT12>>(path.string()),
		                        0);
		ASSERT_TRUE(rig.sector_command(0x80, 2, 0x1000, false, step)) << "in steps of " << step;
		EXPECT_EQ(rig.ram[0x800], 0x0202);
		elapsed[1000 - step] = rig.elapsed;
	}
	EXPECT_GT(elapsed[0], 2'000'000);
	EXPECT_NEAR(double(elapsed[1]), double(elapsed[0]), 1000.0);
}

} // namespace
