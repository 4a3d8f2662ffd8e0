/*
 * Reads CP/M directories from CPC images built around a stored directory and checks the files
 * listed. The directory bytes are placed on a chosen track of a new image, which is opened as a
 * disk and passed to read_directory with a layout saying where to look. Changing the layout and
 * the image separately shows which mismatches give an empty directory and which give none at all.
 * The last test needs no disk and checks the name match alone.
 */
#include "storage/disk/parsers/CPM.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/CPCDSK.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/disk/DSKBuilder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Analyser::Static::CPM;

namespace {

// A directory written by cpmtools onto a CPC data-format image: a label entry, DISK.BAS, a BIG.BIN of
// three extents under user 0 and one under user 1, DISKA.TXT, and ATTR.TXT marked read-only and system.
std::vector<uint8_t> cpmtools_directory() {
	std::ifstream stream(std::string(VYBRM_TEST_SOURCE_DIR) + "/storage/disk/fixtures/cpcdata_directory.bin",
	                     std::ios::binary);
	// A fixture that can't be opened gives an empty vector rather than an error.
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), {});
}

std::shared_ptr<Storage::Disk::Disk> disk_with_directory(const TemporaryDirectory &folder,
                                                         const std::vector<uint8_t> &directory, uint8_t first_sector,
                                                         int directory_track,
                                                         std::optional<uint8_t> missing_sector = {}) {
	// Calls that share a folder write the same file name, so an earlier disk's file is replaced by
	// the next.
	const auto path =
	    folder.write("cpm.dsk", DSKFixtures::cpm_disk(first_sector, {}, directory, directory_track, missing_sector));
	return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::CPCDSK>>(path.string());
}

// The mask has one bit per directory block, block 0 at the top: 0xc000 is blocks 0 and 1, 2048
// bytes or 64 entries of 32 bytes. The last value is the number of reserved tracks before the
// directory, and 0xc1 or 0x41 the first sector's id.
const DirectoryLayout DataFormat{9, 40, 1024, 0xc1, 0xc000, 0};
const DirectoryLayout SystemFormat{9, 40, 1024, 0x41, 0xc000, 2};

} // namespace

TEST(CPMDirectory, ReadsTheFilesCpmtoolsWrote) {
	TemporaryDirectory folder;
	const auto directory = read_directory(disk_with_directory(folder, cpmtools_directory(), 0xc1, 0), DataFormat);
	ASSERT_TRUE(directory);

	struct Expected {
		uint8_t user;
		std::string name, type;
		bool read_only, system;
	};
	// Files come sorted by user number and then name, with names padded to 8 characters and types
	// to 3. The three extents of BIG.BIN under user 0 make one file, while user 1's is separate.
	// The label is listed as well, under 0x20, its text split after eight letters.
	const std::vector<Expected> expected = {
	    {0, "ATTR    ", "TXT", true, true},   {0, "BIG     ", "BIN", false, false},
	    {0, "DISK    ", "BAS", false, false}, {0, "DISKA   ", "TXT", false, false},
	    {1, "BIG     ", "BIN", false, false}, {0x20, "UNLABELE", "D  ", false, false},
	};
	ASSERT_EQ(directory->files.size(), expected.size());
	for(size_t c = 0; c < expected.size(); c++) {
		EXPECT_EQ(directory->files[c].user_number, expected[c].user) << c;
		EXPECT_EQ(directory->files[c].name, expected[c].name) << c;
		// CP/M keeps the read-only and system flags in the top bits of the type's letters, so they
		// must be stripped for ATTR to give a plain TXT.
		EXPECT_EQ(directory->files[c].type, expected[c].type) << c;
		EXPECT_EQ(directory->files[c].read_only, expected[c].read_only) << c;
		EXPECT_EQ(directory->files[c].system, expected[c].system) << c;
		// Reading the directory lists the files without loading their contents.
		EXPECT_TRUE(directory->files[c].data.empty());
	}
	EXPECT_TRUE(directory->contains_disk_file());
}

TEST(CPMDirectory, LayoutsAndFailures) {
	TemporaryDirectory folder;
	auto entries = cpmtools_directory();
	// 0xe5 in the first byte marks an unused entry, so the padding adds no files.
	entries.resize(4096, 0xe5);
	// A file in the second kilobyte alone: found only when the second directory block is read.
	const uint8_t late[32] = {0, 'L', 'A', 'T', 'E', ' ', ' ', ' ', ' ', 'B', 'I', 'N'};
	// Offset 2048 is where the third 1024-byte block starts: layouts of one or two blocks find 6
	// files, and the one of three blocks finds 7.
	std::copy(std::begin(late), std::end(late), entries.begin() + 2048);

	struct Case {
		const char *name;
		uint8_t first_sector;
		int directory_track;
		DirectoryLayout layout;
		std::optional<uint8_t> missing;
		// Zero files and no directory are different results: a readable track without entries
		// gives 0, while a missing sector or an empty mask gives nothing.
		std::optional<size_t> files; // Nothing: no directory.
	};
	DirectoryLayout one_block = DataFormat;
	one_block.directory_allocation_mask = 0x8000;
	DirectoryLayout split_mask = DataFormat;
	// 0xa800 is binary 1010 1000 and so on, three bits set. It is the number of bits that counts
	// here, 3 * 1024 bytes from the start of the directory.
	split_mask.directory_allocation_mask = 0xa800; // Blocks 0, 2 and 4, read as three consecutive blocks.
	DirectoryLayout no_blocks = DataFormat;
	no_blocks.directory_allocation_mask = 0;
	const std::vector<Case> cases = {
	    {"data format", 0xc1, 0, DataFormat, {}, 6},
	    {"system format, two reserved tracks", 0x41, 2, SystemFormat, {}, 6},
	    {"one block", 0xc1, 0, one_block, {}, 6},
	    {"three blocks from a mask with gaps", 0xc1, 0, split_mask, {}, 7},
	    {"no directory blocks", 0xc1, 0, no_blocks, {}, std::nullopt},
	    {"first directory sector missing", 0xc1, 0, DataFormat, 0xc1, std::nullopt},
	    {"directory looked for on the wrong track", 0x41, 2, DirectoryLayout{9, 40, 1024, 0x41, 0xc000, 0}, {}, 0},
	};
	for(const auto &test : cases) {
		const auto directory = read_directory(
		    disk_with_directory(folder, entries, test.first_sector, test.directory_track, test.missing), test.layout);
		// Must stop the test on a mismatch, as the expected count is dereferenced next.
		ASSERT_EQ(bool(directory), bool(test.files)) << test.name;
		if(directory) {
			EXPECT_EQ(directory->files.size(), *test.files) << test.name;
		}
	}
}

TEST(CPMDirectory, OnlyAFileNamedExactlyDiskCounts) {
	Directory directory;
	// A longer name, a lower-case one and a shorter one: the match takes all eight characters and
	// minds case.
	for(const char *name : {"DISKA   ", "disk    ", "DIS     "}) {
		DirectoryFile file;
		file.name = name;
		directory.files.push_back(file);
	}
	EXPECT_FALSE(directory.contains_disk_file());
	DirectoryFile disk;
	disk.name = "DISK    ";
	disk.type = "BAS";
	// The file counts under a user other than 0 as well.
	disk.user_number = 3;
	directory.files.push_back(disk);
	EXPECT_TRUE(directory.contains_disk_file());
}
