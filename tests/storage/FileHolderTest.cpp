/*
 * Drives FileHolder over real files in a TemporaryDirectory and compares its answers, or the bytes
 * read back from disk, with what was written. The cases cover opening in the different modes,
 * short reads, growth, byte order and the refusal of paths that aren't regular files. Contents are
 * read back after the holder's scope has closed or after flush(), so that buffered writes have had
 * their chance to arrive.
 */
#include "storage/FileHolder.hpp"

#include "TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using Storage::FileHolder;
using Mode = FileHolder::FileMode;

TEST(FileHolder, ModesOnExistingAndMissingFiles) {
	TemporaryDirectory folder;
	const auto file = folder.write("image.dsk", {1, 2, 3, 4});
	const auto missing = (folder / "missing.dsk").string();

	{
		FileHolder holder(file.string(), Mode::ReadWrite);
		EXPECT_FALSE(holder.get_is_known_read_only());
		EXPECT_EQ(holder.stats().st_size, 4);
		EXPECT_EQ(holder.get8(), 1);
		// get8() has moved the position to 1; without going back, 0xff would replace the 2 instead
		// of the 1.
		ASSERT_TRUE(holder.seek(0, SEEK_SET));
		EXPECT_TRUE(holder.put8(0xff));
	}
	EXPECT_EQ(TemporaryDirectory::read(file), (std::vector<uint8_t>{0xff, 2, 3, 4}));

	{
		FileHolder holder(file.string(), Mode::Read);
		EXPECT_TRUE(holder.get_is_known_read_only());
		EXPECT_EQ(holder.read(2), (std::vector<uint8_t>{0xff, 2}));
	}

	// ReadWrite goes first on purpose: had it created the file, the Read pass would find one to
	// open. The checks below need the name to be still unused as well.
	for(const auto mode : {Mode::ReadWrite, Mode::Read}) {
		try {
			FileHolder holder(missing, mode);
			ADD_FAILURE() << "opened a missing file";
		} catch(FileHolder::Error error) {
			EXPECT_EQ(error, FileHolder::Error::CantOpen);
		}
	}
	EXPECT_THROW(FileHolder(missing, Mode(7)), FileHolder::Error);

	// Rewrite creates a missing file and empties an existing one, though the status record taken
	// beforehand still describes the file as it was.
	{
		FileHolder holder(missing, Mode::Rewrite);
		EXPECT_FALSE(holder.get_is_known_read_only());
		EXPECT_EQ(holder.write(std::vector<uint8_t>{9, 8}), 2u);
	}
	EXPECT_EQ(TemporaryDirectory::read(missing), (std::vector<uint8_t>{9, 8}));
	{
		FileHolder holder(file.string(), Mode::Rewrite);
		EXPECT_EQ(holder.stats().st_size, 4);
	}
	EXPECT_TRUE(TemporaryDirectory::read(file).empty());
}

TEST(FileHolder, ReadWriteOnAnUnwritableFileFallsBackToReading) {
	TemporaryDirectory folder;
	auto file = folder.write("locked.dsk", {0x42});
	std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);

	if(access(file.c_str(), W_OK) == 0) {
		// Permission bits don't stop a privileged user; a read-only kernel attribute does.
		file = "/sys/kernel/mm/transparent_hugepage/hpage_pmd_size";
		// Not every kernel or container offers this entry, so its absence skips the test rather
		// than failing it.
		if(access(file.c_str(), R_OK) != 0) GTEST_SKIP() << "no file this user can't write";
	}

	FileHolder holder(file.string(), Mode::ReadWrite);
	EXPECT_TRUE(holder.get_is_known_read_only());
	// The value isn't compared, since the byte is 0x42 from the locked file or whatever the kernel
	// reports.
	EXPECT_FALSE(holder.read(1).empty());
}

TEST(FileHolder, ReadsAtTheEndAndGrowth) {
	TemporaryDirectory folder;
	const auto file = folder.write("image.dsk", {1, 2, 3, 4, 5, 6});
	FileHolder holder(file.string(), Mode::ReadWrite);
	EXPECT_EQ(holder.name(), file.string());

	ASSERT_TRUE(holder.seek(2, SEEK_SET));
	// Ten bytes are asked for at offset 2 of 6, so the four that remain come back, with no
	// padding.
	EXPECT_EQ(holder.read(10), (std::vector<uint8_t>{3, 4, 5, 6}));
	EXPECT_TRUE(holder.read(0).empty());
	// 0xff could equally be a stored byte; eof() is what tells the two apart.
	EXPECT_EQ(holder.get8(), 0xff);
	EXPECT_TRUE(holder.eof());

	// Not above the size: nothing written, the position at the end.
	holder.ensure_is_at_least_length(3);
	EXPECT_EQ(holder.tell(), 6);
	holder.ensure_is_at_least_length(10000);
	EXPECT_EQ(holder.tell(), 10000);
	holder.flush();
	const auto contents = TemporaryDirectory::read(file);
	ASSERT_EQ(contents.size(), 10000u);
	EXPECT_EQ(contents[5], 6);
	// The range holds 10000 - 6 = 9994 bytes, so a single nonzero byte in the added part fails the
	// count.
	EXPECT_EQ(std::count(contents.begin() + 6, contents.end(), 0), 10000 - 6);
}

TEST(FileHolder, FixedWidthFieldsAndSignatures) {
	TemporaryDirectory folder;
	const auto file = folder.write("image.woz", {'W', 'O', 'Z', '2', 0x34, 0x12, 0x12, 0x34, 0x56, 0x78});
	FileHolder holder(file.string(), Mode::ReadWrite);

	EXPECT_TRUE(holder.check_signature("WOZ2"));
	// The reads depend on their order, as they advance one shared position: 4 signature bytes,
	// then 34 12 low byte first, then 12 34 56 78 high byte first. That uses up all ten bytes, so
	// the next read starts at the end.
	EXPECT_EQ(holder.get_le<uint16_t>(), 0x1234);
	EXPECT_EQ(holder.get_be<uint32_t>(), 0x12345678u);
	EXPECT_EQ(holder.get_le<uint16_t>(), 0) << "bytes beyond the end read as zero";
	EXPECT_TRUE(holder.eof());

	ASSERT_TRUE(holder.seek(0, SEEK_SET));
	EXPECT_FALSE(holder.check_signature("WOZ1"));
	ASSERT_TRUE(holder.seek(0, SEEK_END));
	EXPECT_TRUE(holder.put_be<uint16_t>(0xabcd));
	// -2 is 0xfffffffe in 32 bits, stored low byte first as fe ff ff ff.
	EXPECT_TRUE(holder.put_le<int32_t>(-2));
	holder.flush();
	const auto contents = TemporaryDirectory::read(file);
	EXPECT_EQ(std::vector<uint8_t>(contents.begin() + 10, contents.end()),
	          (std::vector<uint8_t>{0xab, 0xcd, 0xfe, 0xff, 0xff, 0xff}));
}

TEST(FileHolder, OnlyRegularFilesOpen) {
	// A folder named like an image opens as a stream that never reads, and a pipe blocks its open
	// until a writer comes: both are refused before opening, in every mode.
	TemporaryDirectory folder;
	const auto directory = folder / "dir.tap";
	std::filesystem::create_directories(directory);
	const auto pipe = folder / "pipe.tap";
	ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
	for(const auto &path : {directory, pipe}) {
		for(const auto mode : {Mode::Read, Mode::ReadWrite, Mode::Rewrite}) {
			EXPECT_THROW(FileHolder(path.string(), mode), FileHolder::Error) << path;
		}
	}
}
