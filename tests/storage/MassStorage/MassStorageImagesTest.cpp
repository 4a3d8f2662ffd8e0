/*
 * Feeds generated files to the disk image classes and compares the blocks they present with the
 * file's bytes. A raw dump maps block n to byte n times the block size, whereas HDV and HFV put
 * made-up blocks in front, so that their volumes begin at block 64 and block 74. The files are
 * filled with bytes that depend on their position, which exposes blocks taken from the wrong
 * place. After writes the file is read again to see what reached it and what was kept away.
 */
#include "storage/MassStorage/Encodings/ApplePartitionMap.hpp"
#include "storage/MassStorage/formats/DAT.hpp"
#include "storage/MassStorage/formats/DSK.hpp"
#include "storage/MassStorage/formats/HDV.hpp"
#include "storage/MassStorage/formats/HFV.hpp"

#include "TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Storage::MassStorage;

namespace {

// Overwrites bytes in a copy and leaves the length as it was, despite the parameter's name. The
// caller must see that offset plus the new bytes fit, as nothing is checked here.
std::vector<uint8_t> with(std::vector<uint8_t> bytes, size_t offset, const std::vector<uint8_t> &inserted) {
	std::copy(inserted.begin(), inserted.end(), bytes.begin() + long(offset));
	return bytes;
}

// Mixing in the 512-byte block number makes neighbouring blocks differ: byte 0 is 0 and byte 512
// is 1. The low byte of c alone would give identical blocks.
std::vector<uint8_t> counting(size_t size) {
	std::vector<uint8_t> bytes(size);
	for(size_t c = 0; c < size; c++)
		bytes[c] = uint8_t(c ^ (c >> 9));
	return bytes;
}

// The marker of an ADFS directory. The tests put it at 513, one byte into the third 256-byte
// sector (2 * 256 + 1).
const std::vector<uint8_t> Hugo = {'H', 'u', 'g', 'o'};
// "ER" followed by the block size, high byte first: 0x0200 is 512. The refused case with 0x0400
// claims 1024.
const std::vector<uint8_t> DriverMap = {'E', 'R', 0x02, 0x00};

// offset + 3 must lie within the block, since operator[] makes no check.
uint32_t be32(const std::vector<uint8_t> &block, size_t offset) {
	return uint32_t(block[offset] << 24 | block[offset + 1] << 16 | block[offset + 2] << 8 | block[offset + 3]);
}
uint16_t be16(const std::vector<uint8_t> &block, size_t offset) {
	return uint16_t(block[offset] << 8 | block[offset + 1]);
}
// Stops at the first zero or after length bytes, so a zero-padded 32-byte field compares as its
// plain name and "ER" needs no terminator.
std::string text(const std::vector<uint8_t> &block, size_t offset, size_t length) {
	return std::string(reinterpret_cast<const char *>(&block[offset]),
	                   strnlen(reinterpret_cast<const char *>(&block[offset]), length));
}

} // namespace

// Which files each raw format takes: a whole number of blocks and its own signature, read in full.
TEST(MassStorageImages, RawFormatsAcceptOnlyTheirOwnFiles) {
	struct Case {
		const char *description;
		bool is_dat;
		std::vector<uint8_t> contents;
		size_t blocks; // 0: refused
	};
	// The refused cases mostly break one condition at a time: 1000 bytes with the right signature
	// is a multiple of neither 256 nor 512, and 1024 counting bytes have a good size but no
	// signature.
	const Case cases[] = {
	    {"ADFS root in sector 2", true, with(counting(768), 513, Hugo), 3},
	    {"not whole sectors", true, with(counting(1000), 513, Hugo), 0},
	    {"no root directory", true, counting(1024), 0},
	    {"too short for sector 2", true, counting(512), 0},
	    {"empty", true, {}, 0},
	    {"driver descriptor map", false, with(counting(1024), 0, DriverMap), 2},
	    {"not whole blocks", false, with(counting(1000), 0, DriverMap), 0},
	    {"another block size", false, with(counting(1024), 0, {'E', 'R', 0x04, 0x00}), 0},
	    {"empty", false, {}, 0},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(std::string(test.is_dat ? "DAT: " : "DSK: ") + test.description);
		TemporaryDirectory folder;
		const auto file = folder.write("image", test.contents).string();
		// Stays null when the constructor throws, and that null is what counts as a refusal below.
		std::shared_ptr<MassStorageDevice> device;
		try {
			if(test.is_dat) {
				device = std::make_shared<DAT>(file);
			} else {
				device = std::make_shared<DSK>(file);
			}
		} catch(const std::exception &) {
		}
		ASSERT_EQ(bool(device), test.blocks != 0);
		if(!device) continue;
		EXPECT_EQ(device->get_number_of_blocks(), test.blocks);
		EXPECT_EQ(device->get_block_size(), test.is_dat ? 256u : 512u);
		// Block 1 is bytes 256 to 511 of a DAT and 512 to 1023 of a DSK, so an accepted case must
		// hold at least two blocks.
		EXPECT_EQ(device->get_block(1),
		          std::vector<uint8_t>(test.contents.begin() + long(device->get_block_size()),
		                               test.contents.begin() + 2 * long(device->get_block_size())));
	}

	TemporaryDirectory folder;
	EXPECT_THROW(DAT((folder / "missing.dat").string()), Storage::FileHolder::Error);
}

// Blocks are fixed at opening; past the end of the file reads come back short and writes lengthen the
// file without touching what was there, and a long buffer never spills into the next block.
TEST(MassStorageImages, RawSectorDumpAtAndPastItsEnd) {
	TemporaryDirectory folder;
	// 1124 bytes: two whole blocks and a tail of 100 that the block count leaves out.
	const auto original = counting(2 * 512 + 100);
	const auto file = folder.write("disk.img", original);
	RawSectorDump<512> disk(file.string());
	EXPECT_EQ(disk.get_number_of_blocks(), 2u);

	EXPECT_EQ(disk.get_block(2).size(), 100u) << "the odd tail reads short";
	EXPECT_TRUE(disk.get_block(3).empty());
	// 2^60 blocks of 512 bytes is 2^69, which wraps to 0 in 64 bits. A plain multiplication would
	// return block 0 here, and the write below would land on it.
	EXPECT_TRUE(disk.get_block(size_t(1) << 60).empty());
	disk.set_block(size_t(1) << 60, counting(512));

	disk.set_block(1, std::vector<uint8_t>(700, 0xee));
	// Starts at byte 2048 of a file that ends at 1124, so the gap between has to be filled.
	disk.set_block(4, std::vector<uint8_t>(512, 0x44));
	auto expected = original;
	std::fill(expected.begin() + 512, expected.begin() + 1024, 0xee);
	// The old tail at 1024 to 1123 survives, zeros follow up to 2048, and block 4 takes the file
	// to 2560 bytes.
	expected.resize(4 * 512, 0);
	expected.resize(5 * 512, 0x44);
	EXPECT_EQ(TemporaryDirectory::read(file), expected);
	EXPECT_EQ(disk.get_number_of_blocks(), 2u);
}

// A 140 KB ProDOS volume behind its synthesised partition map.
TEST(MassStorageImages, HDVPartitionMap) {
	TemporaryDirectory folder;
	const auto volume = counting(143'360);
	HDV hdv(folder.write("volume.hdv", volume).string());
	EXPECT_EQ(hdv.get_block_size(), 512u);
	// 143,360 / 512 = 280 volume blocks, after the 64 in front.
	ASSERT_EQ(hdv.get_number_of_blocks(), 344u);

	const auto map = hdv.get_block(0);
	ASSERT_EQ(map.size(), 512u);
	EXPECT_EQ(text(map, 0, 2), "ER");
	EXPECT_EQ(be16(map, 2), 512);
	EXPECT_EQ(be32(map, 4), 344u);
	EXPECT_EQ(be16(map, 8), 1);  // device type
	EXPECT_EQ(be16(map, 10), 1); // device id
	EXPECT_EQ(be16(map, 16), 0); // drivers
	// A descriptor is present although the driver count is 0: start block 64, length 0, type 1.
	EXPECT_EQ(be32(map, 18), 64u);
	EXPECT_EQ(be16(map, 22), 0);
	EXPECT_EQ(be16(map, 24), 1);
	EXPECT_TRUE(std::all_of(map.begin() + 26, map.end(), [](uint8_t byte) { return !byte; }));

	struct Entry {
		const char *name, *type;
		uint32_t start, size;
		uint8_t status;
	};
	// In blocks, the partitions join up: the map's 1 + 63 leads to 64, and the volume's 64 + 280
	// ends at the total of 344. The driver has no length, so it can share its start with the
	// volume.
	const Entry entries[] = {
	    {"ProDOS", "Apple_PRODOS", 64, 280, 0xb7},
	    {"Apple", "Apple_partition_map", 1, 63, 0x37},
	    {"Macintosh", "Apple_Driver", 64, 0, 0x7f},
	};
	for(size_t index = 0; index < 3; index++) {
		SCOPED_TRACE(index);
		const auto block = hdv.get_block(index + 1);
		const auto &entry = entries[index];
		ASSERT_EQ(block.size(), 512u);
		EXPECT_EQ(text(block, 0, 2), "PM");
		// Each of the three entries repeats the number of entries, so a reader learns the map's
		// length from whichever it reads first.
		EXPECT_EQ(be32(block, 4), 3u);
		EXPECT_EQ(be32(block, 8), entry.start);
		EXPECT_EQ(be32(block, 12), entry.size);
		EXPECT_EQ(text(block, 16, 32), entry.name);
		EXPECT_EQ(text(block, 48, 32), entry.type);
		EXPECT_EQ(be32(block, 84), entry.size);
		// The low byte of the 32-bit big-endian status field at offset 88.
		EXPECT_EQ(block[91], entry.status);
	}

	// The map partition claims blocks 1 to 63 but fills three of them; the others must read as
	// zeros.
	for(size_t address = 4; address < 64; address++)
		ASSERT_EQ(hdv.get_block(address), std::vector<uint8_t>(512));
	EXPECT_EQ(hdv.get_block(64), std::vector<uint8_t>(volume.begin(), volume.begin() + 512));
	EXPECT_EQ(hdv.get_block(343), std::vector<uint8_t>(volume.end() - 512, volume.end()));
	EXPECT_EQ(hdv.get_block(344), std::vector<uint8_t>(512)) << "beyond the volume: zeros, nothing read";
}

// Only the volume can be written; the map, and anything past the volume, ignore writes.
TEST(MassStorageImages, HDVWritesReachOnlyTheVolume) {
	TemporaryDirectory folder;
	const auto volume = counting(8 * 512);
	const auto file = folder.write("volume.hdv", volume);
	HDV hdv(file.string());

	hdv.set_block(0, std::vector<uint8_t>(512, 0xff));
	hdv.set_block(10, std::vector<uint8_t>(512, 0xff));
	// 64 + 8 is the first block past this eight-block volume. The file must neither change nor
	// grow.
	hdv.set_block(64 + 8, std::vector<uint8_t>(512, 0xff));
	EXPECT_EQ(TemporaryDirectory::read(file), volume);
	EXPECT_EQ(hdv.get_block(10), std::vector<uint8_t>(512));
	EXPECT_EQ(hdv.get_block(0)[0], 'E');

	// 88 bytes too many: they must not run on into block 65, which still has to match the
	// original.
	hdv.set_block(64, std::vector<uint8_t>(600, 0x11));
	hdv.set_block(71, std::vector<uint8_t>(512, 0x22));
	auto expected = volume;
	std::fill(expected.begin(), expected.begin() + 512, 0x11);
	std::fill(expected.end() - 512, expected.end(), 0x22);
	EXPECT_EQ(TemporaryDirectory::read(file), expected);
}

// A volume inside a container: it starts at the given offset, and a length that claims more than the
// file holds is cut to what is there.
TEST(MassStorageImages, HDVWithinAContainer) {
	TemporaryDirectory folder;
	const auto contents = counting(64 + 3 * 512 + 100);
	const auto file = folder.write("volume.2mg", contents).string();

	struct Case {
		int64_t offset, length;
		size_t blocks;
	};
	// The file has 1700 bytes, so 1636 follow offset 64. A claim of 1,000,000 is cut to those,
	// giving three whole blocks and 64 + 3 = 67. A length of 511 holds no whole block, and an
	// offset of 100,000 lies past the end, so both leave just the 64 blocks in front.
	for(const auto &test :
	    {Case{64, 2 * 512, 66}, Case{64, 1'000'000, 67}, Case{64, 511, 64}, Case{100'000, 512, 64}}) {
		SCOPED_TRACE(test.length);
		HDV hdv(file, test.offset, test.length);
		EXPECT_EQ(hdv.get_number_of_blocks(), test.blocks);
		EXPECT_EQ(be32(hdv.get_block(1), 12), uint32_t(test.blocks - 64));
		if(test.blocks > 64) {
			EXPECT_EQ(hdv.get_block(64), std::vector<uint8_t>(contents.begin() + 64, contents.begin() + 64 + 512));
		}
		// In the first case the container still has bytes at this place, so zeros show that the
		// volume's length sets the limit and not the file's end.
		EXPECT_EQ(hdv.get_block(test.blocks), std::vector<uint8_t>(512));
	}
}

namespace {

// A bare HFS volume's file: its boot blocks' "LK", then counting bytes.
std::vector<uint8_t> hfs_volume(size_t size) { return with(counting(size), 0, {'L', 'K'}); }

} // namespace

// Which files are taken for bare volumes: larger than an 800K floppy, whole blocks, boot blocks first.
TEST(MassStorageImages, HFVAcceptsOnlyBareVolumesLargerThanAFloppy) {
	struct Case {
		const char *description;
		std::vector<uint8_t> contents;
		bool accepted;
	};
	// 819,200 bytes is 1600 blocks, the 800K floppy. The limit is strict: that size is refused and
	// one block more is accepted.
	const Case cases[] = {
	    {"1 MB volume", hfs_volume(1'048'576), true},
	    {"one block over a floppy", hfs_volume(819'200 + 512), true},
	    {"an 800K floppy's size", hfs_volume(819'200), false},
	    {"cut short within a block", hfs_volume(1'048'576 - 100), false},
	    {"no boot blocks", counting(1'048'576), false},
	    {"a driver descriptor map instead", with(counting(1'048'576), 0, DriverMap), false},
	    {"empty", {}, false},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.description);
		TemporaryDirectory folder;
		const auto file = folder.write("volume.hfv", test.contents).string();
		std::unique_ptr<HFV> volume;
		std::string message;
		try {
			volume = std::make_unique<HFV>(file);
		} catch(const std::exception &error) {
			message = error.what();
		}
		// For a volume that should have been accepted, the printed message gives the reason it
		// wasn't.
		EXPECT_EQ(bool(volume), test.accepted) << message;
		if(!test.accepted) {
			EXPECT_FALSE(message.empty()) << "a rejection says why";
		}
	}
}

// The made-up map in front of a 1 MB volume: the block count is known before the drive type is set,
// the driver descriptor map names our driver, the third entry carries the driver's real size and
// checksum, and the volume follows the driver.
TEST(MassStorageImages, HFVPresentsAMapAndDriverBeforeTheVolume) {
	TemporaryDirectory folder;
	const auto contents = hfs_volume(1'048'576);
	HFV volume(folder.write("volume.hfv", contents).string());
	// 1,048,576 / 512 = 2048 volume blocks, after 64 for the maps and 10 for the driver.
	EXPECT_EQ(volume.get_number_of_blocks(), 2048u + 74u) << "before the drive type is set";
	// Code that holds a plain MassStorageDevice finds the volume through this call, and must get
	// this same object to set the drive type on.
	ASSERT_EQ(static_cast<MassStorageDevice &>(volume).get_volume(), &volume);
	volume.set_drive_type(Encodings::Macintosh::DriveType::SCSI);
	ASSERT_EQ(volume.get_number_of_blocks(), 2048u + 74u);

	const auto map = volume.get_block(0);
	EXPECT_EQ(text(map, 0, 2), "ER");
	EXPECT_EQ(be16(map, 2), 512);
	EXPECT_EQ(be32(map, 4), 2048u + 74u);
	EXPECT_EQ(be16(map, 16), 1); // one driver
	EXPECT_EQ(be32(map, 18), 64u);
	EXPECT_EQ(be16(map, 22), 10);
	EXPECT_EQ(be16(map, 24), 1);

	struct Entry {
		const char *name, *type;
		uint32_t start, size;
		uint8_t status;
	};
	// Unlike HDV's map, the driver has a length here: 64 + 10 = 74 is where the volume starts, and
	// 74 + 2048 = 2122 is the total.
	const Entry entries[] = {
	    {"MacOS", "Apple_HFS", 74, 2048, 0xb7},
	    {"Apple", "Apple_partition_map", 1, 63, 0x37},
	    {"Macintosh", "Apple_Driver", 64, 10, 0x7f},
	};
	for(size_t index = 0; index < 3; index++) {
		SCOPED_TRACE(index);
		const auto block = volume.get_block(index + 1);
		const auto &entry = entries[index];
		EXPECT_EQ(text(block, 0, 2), "PM");
		EXPECT_EQ(be32(block, 4), 3u);
		EXPECT_EQ(be32(block, 8), entry.start);
		EXPECT_EQ(be32(block, 12), entry.size);
		EXPECT_EQ(text(block, 16, 32), entry.name);
		EXPECT_EQ(text(block, 48, 32), entry.type);
		EXPECT_EQ(be32(block, 84), entry.size);
		EXPECT_EQ(block[91], entry.status);
	}

	// The driver, from its blocks, against what its entry says of it.
	const auto entry = volume.get_block(3);
	EXPECT_EQ(text(entry, 120, 16), "68000");
	// Counted in bytes, whereas the entry's partition size is in blocks. The bound of 10 * 512 =
	// 5120 also keeps begin() + size within the collected blocks below.
	const uint32_t size = be32(entry, 96);
	ASSERT_GT(size, 512u) << "a driver of some substance";
	ASSERT_LE(size, 10u * 512u);
	std::vector<uint8_t> driver;
	for(size_t address = 64; address < 74; address++) {
		const auto block = volume.get_block(address);
		ASSERT_EQ(block.size(), 512u);
		driver.insert(driver.end(), block.begin(), block.end());
	}
	EXPECT_TRUE(std::all_of(driver.begin() + size, driver.end(), [](uint8_t byte) { return !byte; }));
	// The checksum covers the stated size and not the zero padding, which would go on rotating the
	// sum.
	driver.resize(size);
	uint16_t checksum = 0;
	for(const uint8_t byte : driver) {
		checksum = uint16_t(checksum + byte);
		// Rotates the 16-bit sum left by one: bit 15 comes back as bit 0, and the cast drops the
		// copy shifted beyond 16 bits.
		checksum = uint16_t(checksum << 1 | checksum >> 15);
	}
	EXPECT_EQ(be32(entry, 116), checksum);
	EXPECT_EQ(driver[0], 0x60) << "the ROM enters the driver at its first byte: a branch";

	for(const size_t address : {4u, 40u, 63u})
		EXPECT_EQ(volume.get_block(address), std::vector<uint8_t>(512));
	EXPECT_EQ(volume.get_block(74), std::vector<uint8_t>(contents.begin(), contents.begin() + 512));
	EXPECT_EQ(volume.get_block(2048 + 73), std::vector<uint8_t>(contents.end() - 512, contents.end()));
	// HDV answers such a block with 512 zeros; here the result is empty.
	EXPECT_TRUE(volume.get_block(2048 + 74).empty()) << "past the volume";
}

// Volume writes reach the file in place and outlive the device; writes to the made-up blocks are kept
// in memory and read back, and never reach the file; writes past the end are dropped.
TEST(MassStorageImages, HFVWritesLandInTheFileOrAreKept) {
	TemporaryDirectory folder;
	const auto contents = hfs_volume(1'048'576);
	const auto file = folder.write("volume.hfv", contents);
	auto expected = contents;
	{
		HFV volume(file.string());
		const std::vector<uint8_t> map_block(512, 0x5a);
		volume.set_block(5, map_block);
		// A short write replaces the whole block: the rest becomes zeros, and nothing of the
		// driver's earlier bytes shows through.
		volume.set_block(64, std::vector<uint8_t>(100, 0x33));
		EXPECT_EQ(volume.get_block(5), map_block);
		auto short_block = std::vector<uint8_t>(100, 0x33);
		short_block.resize(512);
		EXPECT_EQ(volume.get_block(64), short_block);
		EXPECT_EQ(TemporaryDirectory::read(file), contents);

		// Volume block 3, at byte 3 * 512 = 1536 of the file. The 188 bytes beyond a block must
		// not reach the next one.
		volume.set_block(74 + 3, std::vector<uint8_t>(700, 0x11));
		volume.set_block(2048 + 74, std::vector<uint8_t>(512, 0x22));
		volume.set_block(size_t(1) << 60, std::vector<uint8_t>(512, 0x22));
		EXPECT_TRUE(volume.get_block(2048 + 74).empty());
		std::fill(expected.begin() + 3 * 512, expected.begin() + 4 * 512, 0x11);
		// The device is still open, so the write must have reached the file by the time
		// set_block() returned.
		EXPECT_EQ(TemporaryDirectory::read(file), expected);
	}
	HFV reopened(file.string());
	EXPECT_EQ(reopened.get_block(74 + 3), std::vector<uint8_t>(512, 0x11));
	EXPECT_EQ(reopened.get_block(5), std::vector<uint8_t>(512)) << "kept blocks live only with the device";
}

TEST(MassStorageImages, DriverBootChecksum) {
	using Encodings::ApplePartitionMap::boot_checksum;
	struct Case {
		std::vector<uint8_t> code;
		uint16_t checksum;
	};
	// For every byte the sum is added to and then rotated left by one. 01 02 gives 1, rotated to
	// 2, then 4, rotated to 8; ff ff gives 0x1fe, then 0x2fd, rotated to 0x5fa. A sum that ends at
	// zero is reported as 0xffff, and so is that of an empty driver.
	for(const auto &test : {Case{{0x01, 0x02}, 0x0008}, Case{{0x80, 0x00}, 0x0200}, Case{{0xff, 0xff}, 0x05fa},
	                        Case{{0x00, 0x00}, 0xffff}, Case{{}, 0xffff}}) {
		EXPECT_EQ(boot_checksum(test.code), test.checksum);
	}
}
