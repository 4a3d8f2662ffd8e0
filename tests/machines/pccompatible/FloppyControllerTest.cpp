// The sector-level floppy controller through its ports, with DMA channel 2 and IRQ 6: reset and Sense
// Interrupt Status, Read Data across sectors and its failures, Read ID, refused writes, Seek and Sense
// Drive Status, the bounded sector size, results that a new command discards, and drive A's light.

#include "TemporaryDirectory.hpp"

#include "machines/pccompatible/IO.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/PCBooter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace PCCompatible;

namespace {

// A 360 KB disk whose every byte says where it is: sector s (0-based, in track order) holds
// (s * 7 + offset + salt) & 0xFF.
uint8_t pattern(size_t sector, size_t offset, uint8_t salt = 0) { return uint8_t(sector * 7 + offset + salt); }

struct Rig {
	Board board{false};
	Video<VideoAdaptor::CGA> video;
	IO<false, VideoAdaptor::CGA> io{board, video};
	std::vector<uint8_t> memory = std::vector<uint8_t>(DMA::MemorySize);
	TemporaryDirectory directory;

	Rig() {
		board.dma.set_memory(memory.data());
		io.out(0x20, 0x13);
		io.out(0x21, 0x08);
		io.out(0x21, 0x09);
	}

	std::shared_ptr<Storage::Disk::Disk> disk(const std::string &name = "disk.img", uint8_t salt = 0) {
		std::vector<uint8_t> image(368640);
		for(size_t byte = 0; byte < image.size(); ++byte)
			image[byte] = pattern(byte / 512, byte % 512, salt);
		const auto path = directory.write(name, image);
		return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::PCBooter>>(path.string());
	}

	// Channel 2 to write `bytes` to memory from 0x20000; mode 0x46 (write), or 0x42 (verify).
	void program_dma(int bytes, uint8_t mode = 0x46) {
		io.out(0x0b, mode);
		io.out(0x0c, 0);
		io.out(0x04, 0x00);
		io.out(0x04, 0x00);
		io.out(0x05, uint8_t(bytes - 1));
		io.out(0x05, uint8_t((bytes - 1) >> 8));
		io.out(0x81, 0x02);
	}

	std::vector<uint8_t> command(std::vector<uint8_t> bytes) {
		for(const auto byte : bytes)
			io.out(0x3f5, byte);
		std::vector<uint8_t> results;
		while(io.in(0x3f4) & 0x40)
			results.push_back(io.in(0x3f5));
		return results;
	}
	std::vector<uint8_t> read_data(uint8_t drive_head, uint8_t c, uint8_t h, uint8_t r, uint8_t n) {
		return command({0xe6, drive_head, c, h, r, n, 9, 0x2a, 0xff});
	}

	bool irq6() { return board.pic.read(0) & 0x40; }
	void clear_irq6() {
		while(board.pic.pending())
			board.pic.acknowledge();
	}
	bool sector_in_memory(size_t sector, uint32_t address, uint8_t salt = 0) const {
		for(size_t offset = 0; offset < 512; ++offset)
			if(memory[address + offset] != pattern(sector, offset, salt)) return false;
		return true;
	}
};

} // namespace

TEST(PCFloppyController, ResetAndSenseInterruptStatus) {
	Rig rig;
	rig.io.out(0x3f2, 0x0c);
	EXPECT_FALSE(rig.irq6()) << "the first write after power-on does not leave a reset";
	rig.io.out(0x3f2, 0x00);
	rig.io.out(0x3f2, 0x0c);
	EXPECT_TRUE(rig.irq6());
	EXPECT_EQ(rig.io.in(0x3f4), 0x80);

	for(const auto &expected :
	    std::vector<std::vector<uint8_t>>{{0xc0, 0}, {0xc1, 0}, {0xc2, 0}, {0xc3, 0}, {0x03, 0}}) {
		EXPECT_EQ(rig.command({0x08}), expected);
	}

	EXPECT_EQ(rig.command({0x10}), std::vector<uint8_t>{0x80}) << "an invalid command answers 0x80";
	EXPECT_EQ(rig.io.in(0x3f4), 0x80);
	EXPECT_EQ(rig.io.in(0x3f5), 0x80) << "nothing to read";

	// Seek to 200 at once; Sense Drive Status shows neither track 0 nor ready without a disk.
	rig.clear_irq6();
	EXPECT_EQ(rig.command({0x0f, 0x01, 200}), std::vector<uint8_t>{});
	EXPECT_TRUE(rig.irq6());
	EXPECT_EQ(rig.command({0x04, 0x01}), std::vector<uint8_t>{0x01});
	EXPECT_EQ(rig.command({0x08}), (std::vector<uint8_t>{0x21, 200}));
	EXPECT_EQ(rig.command({0x07, 0x01}), std::vector<uint8_t>{});
	EXPECT_EQ(rig.command({0x08}), (std::vector<uint8_t>{0x21, 0}));
	EXPECT_EQ(rig.command({0x04, 0x01}), std::vector<uint8_t>{0x11});
}

TEST(PCFloppyController, ReadDataAcrossSectors) {
	Rig rig;
	rig.board.floppy.set_disk(0, rig.disk());
	EXPECT_EQ(rig.command({0x04, 0x00}), std::vector<uint8_t>{0x10}) << "not ready until a seek";
	rig.command({0x07, 0x00});
	EXPECT_EQ(rig.command({0x04, 0x00}), std::vector<uint8_t>{0x30});
	rig.command({0x08});

	struct Case {
		const char *name;
		int bytes;
		uint8_t drive_head, cylinder, head, sector, size;
		uint8_t dma_mode;
		std::vector<uint8_t> results;
		std::vector<size_t> sectors_read; // in order, to 0x20000 onwards
	};
	for(const auto &test : std::vector<Case>{
	        {"two sectors", 1024, 0x00, 0, 0, 1, 2, 0x46, {0x00, 0, 0, 0, 0, 1, 2}, {0, 1}},
	        // Sectors 8 and 9 are read; 10 is not on the track.
	        {"off the end of the track", 1536, 0x00, 0, 0, 8, 2, 0x46, {0x80, 0x80, 0, 0, 0, 8, 2}, {7, 8}},
	        // Head 1: the side's sectors.
	        {"second side", 512, 0x04, 0, 1, 3, 2, 0x46, {0x04, 0x80, 0, 0, 1, 3, 2}, {11}},
	        // A size code of 0xFF acts as 7 and still reads no more than each sector holds.
	        {"an oversized size code", 1024, 0x00, 0, 0, 4, 0xff, 0x46, {0x00, 0x80, 0, 0, 0, 4, 0xff}, {3, 4}},
	        {"verify mode", 512, 0x00, 0, 0, 1, 2, 0x42, {0x80, 0x90, 0, 0, 0, 1, 2}, {}},
	    }) {
		SCOPED_TRACE(test.name);
		std::fill(rig.memory.begin(), rig.memory.end(), 0);
		rig.program_dma(test.bytes, test.dma_mode);
		rig.clear_irq6();
		EXPECT_EQ(rig.read_data(test.drive_head, test.cylinder, test.head, test.sector, test.size), test.results);
		EXPECT_TRUE(rig.irq6());
		for(size_t index = 0; index < test.sectors_read.size(); ++index) {
			EXPECT_TRUE(rig.sector_in_memory(test.sectors_read[index], uint32_t(0x20000 + index * 512)))
			    << "sector " << test.sectors_read[index];
		}
		EXPECT_EQ(rig.memory[0x20000 + test.sectors_read.size() * 512], 0) << "nothing more was written";
	}

	// A reset clears the error bits that reads leave in ST1.
	rig.io.out(0x3f2, 0x08);
	rig.io.out(0x3f2, 0x0c);
	for(int drive = 0; drive < 4; ++drive)
		rig.command({0x08});
	rig.program_dma(512);
	EXPECT_EQ(rig.read_data(0x00, 0, 0, 1, 2), (std::vector<uint8_t>{0x00, 0x00, 0, 0, 0, 1, 2}));

	// Read ID gives the first sector the track lists, the same each time.
	rig.command({0x0f, 0x00, 5});
	rig.command({0x08});
	const auto id = rig.command({0x0a, 0x04});
	ASSERT_EQ(id.size(), 7u);
	EXPECT_EQ(id[0], 0x04);
	EXPECT_EQ(id[3], 5);
	EXPECT_EQ(id[4], 1);
	EXPECT_EQ(id[6], 2);
	EXPECT_EQ(rig.command({0x0a, 0x04}), id);

	// Placing a new disk drops what was cached from the old one.
	rig.board.floppy.set_disk(0, rig.disk("second.img", 0x40));
	rig.command({0x07, 0x00});
	rig.command({0x08});
	rig.program_dma(512);
	EXPECT_EQ(rig.read_data(0x00, 0, 0, 2, 2)[0], 0x00);
	EXPECT_TRUE(rig.sector_in_memory(1, 0x20000, 0x40));
}

TEST(PCFloppyController, FailuresAndResults) {
	Rig rig;

	// Write Data is refused as write-protected, and interrupts like any data command.
	rig.clear_irq6();
	EXPECT_EQ(rig.command({0x45, 0x05, 1, 1, 3, 2, 9, 0x2a, 0xff}), (std::vector<uint8_t>{0xc5, 0x02, 0, 1, 1, 3, 2}));
	EXPECT_TRUE(rig.irq6());

	// No disk: sector not found; Read ID answers zeros.
	rig.program_dma(512);
	EXPECT_EQ(rig.read_data(0x00, 0, 0, 1, 2), (std::vector<uint8_t>{0x80, 0x82, 0, 0, 0, 1, 2}));
	EXPECT_EQ(rig.command({0x0a, 0x00}), (std::vector<uint8_t>{0x80, 0x82, 0, 0, 0, 0, 0}));

	// Format Track collects its bytes and then does nothing at all.
	rig.clear_irq6();
	EXPECT_EQ(rig.command({0x4d, 0x00, 2, 9, 0x54, 0xf6}), std::vector<uint8_t>{});
	EXPECT_FALSE(rig.irq6());

	// Results nobody reads are discarded by the next command rather than left in front of its own.
	rig.io.out(0x3f5, 0x08);
	EXPECT_EQ(rig.io.in(0x3f4), 0xd0);
	rig.io.in(0x3f5);
	EXPECT_EQ(rig.command({0x04, 0x02}), std::vector<uint8_t>{0x12});
	rig.io.out(0x3f5, 0x04);
	rig.io.out(0x3f5, 0x00);
	rig.io.out(0x3f2, 0x08);
	rig.io.out(0x3f2, 0x0c);
	EXPECT_EQ(rig.io.in(0x3f4), 0x80) << "and so does a reset";

	// Sense Interrupt Status reports drives in order: a read on A, then a seek on B.
	for(int drive = 0; drive < 4; ++drive)
		rig.command({0x08});
	rig.read_data(0x04, 0, 1, 1, 2);
	rig.command({0x0f, 0x01, 7});
	EXPECT_EQ(rig.command({0x08}), (std::vector<uint8_t>{0x04, 0}));
	EXPECT_EQ(rig.command({0x08}), (std::vector<uint8_t>{0x21, 7}));
}

namespace {
struct Lights final : Activity::Observer {
	std::vector<std::string> events;
	void register_led(std::string_view name, uint8_t) override { events.push_back("+" + std::string(name)); }
	void set_led_status(std::string_view name, bool lit) override {
		events.push_back(std::string(name) + (lit ? " on" : " off"));
	}
};
} // namespace

TEST(PCFloppyController, DriveALightFollowsItsMotor) {
	Rig rig;
	Lights lights;
	rig.board.floppy.set_activity_observer(&lights);
	rig.io.out(0x3f2, 0x1c);
	rig.io.out(0x3f2, 0x0c);
	rig.io.out(0x3f2, 0x2c);
	EXPECT_EQ(lights.events, (std::vector<std::string>{"+Drive A", "Drive A on", "Drive A off", "Drive A off"}));
}
