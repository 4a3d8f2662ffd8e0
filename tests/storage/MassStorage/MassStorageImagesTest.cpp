#include "storage/MassStorage/formats/DAT.hpp"
#include "storage/MassStorage/formats/DSK.hpp"
#include "storage/MassStorage/formats/HDV.hpp"

#include "TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Storage::MassStorage;

namespace {

std::vector<uint8_t> with(std::vector<uint8_t> bytes, size_t offset, const std::vector<uint8_t> &inserted) {
	std::copy(inserted.begin(), inserted.end(), bytes.begin() + long(offset));
	return bytes;
}

std::vector<uint8_t> counting(size_t size) {
	std::vector<uint8_t> bytes(size);
	for(size_t c = 0; c < size; c++)
		bytes[c] = uint8_t(c ^ (c >> 9));
	return bytes;
}

const std::vector<uint8_t> Hugo = {'H', 'u', 'g', 'o'};
const std::vector<uint8_t> DriverMap = {'E', 'R', 0x02, 0x00};

uint32_t be32(const std::vector<uint8_t> &block, size_t offset) {
	return uint32_t(block[offset] << 24 | block[offset + 1] << 16 | block[offset + 2] << 8 | block[offset + 3]);
}
uint16_t be16(const std::vector<uint8_t> &block, size_t offset) {
	return uint16_t(block[offset] << 8 | block[offset + 1]);
}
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
	const auto original = counting(2 * 512 + 100);
	const auto file = folder.write("disk.img", original);
	RawSectorDump<512> disk(file.string());
	EXPECT_EQ(disk.get_number_of_blocks(), 2u);

	EXPECT_EQ(disk.get_block(2).size(), 100u) << "the odd tail reads short";
	EXPECT_TRUE(disk.get_block(3).empty());
	EXPECT_TRUE(disk.get_block(size_t(1) << 60).empty());
	disk.set_block(size_t(1) << 60, counting(512));

	disk.set_block(1, std::vector<uint8_t>(700, 0xee));
	disk.set_block(4, std::vector<uint8_t>(512, 0x44));
	auto expected = original;
	std::fill(expected.begin() + 512, expected.begin() + 1024, 0xee);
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
	ASSERT_EQ(hdv.get_number_of_blocks(), 344u);

	const auto map = hdv.get_block(0);
	ASSERT_EQ(map.size(), 512u);
	EXPECT_EQ(text(map, 0, 2), "ER");
	EXPECT_EQ(be16(map, 2), 512);
	EXPECT_EQ(be32(map, 4), 344u);
	EXPECT_EQ(be16(map, 8), 1);  // device type
	EXPECT_EQ(be16(map, 10), 1); // device id
	EXPECT_EQ(be16(map, 16), 0); // drivers
	EXPECT_EQ(be32(map, 18), 64u);
	EXPECT_EQ(be16(map, 22), 0);
	EXPECT_EQ(be16(map, 24), 1);
	EXPECT_TRUE(std::all_of(map.begin() + 26, map.end(), [](uint8_t byte) { return !byte; }));

	struct Entry {
		const char *name, *type;
		uint32_t start, size;
		uint8_t status;
	};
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
		EXPECT_EQ(be32(block, 4), 3u);
		EXPECT_EQ(be32(block, 8), entry.start);
		EXPECT_EQ(be32(block, 12), entry.size);
		EXPECT_EQ(text(block, 16, 32), entry.name);
		EXPECT_EQ(text(block, 48, 32), entry.type);
		EXPECT_EQ(be32(block, 84), entry.size);
		EXPECT_EQ(block[91], entry.status);
	}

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
	hdv.set_block(64 + 8, std::vector<uint8_t>(512, 0xff));
	EXPECT_EQ(TemporaryDirectory::read(file), volume);
	EXPECT_EQ(hdv.get_block(10), std::vector<uint8_t>(512));
	EXPECT_EQ(hdv.get_block(0)[0], 'E');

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
	for(const auto &test :
	    {Case{64, 2 * 512, 66}, Case{64, 1'000'000, 67}, Case{64, 511, 64}, Case{100'000, 512, 64}}) {
		SCOPED_TRACE(test.length);
		HDV hdv(file, test.offset, test.length);
		EXPECT_EQ(hdv.get_number_of_blocks(), test.blocks);
		EXPECT_EQ(be32(hdv.get_block(1), 12), uint32_t(test.blocks - 64));
		if(test.blocks > 64) {
			EXPECT_EQ(hdv.get_block(64), std::vector<uint8_t>(contents.begin() + 64, contents.begin() + 64 + 512));
		}
		EXPECT_EQ(hdv.get_block(test.blocks), std::vector<uint8_t>(512));
	}
}
