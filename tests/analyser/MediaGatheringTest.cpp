/*
 * Checks how a file's extension and contents decide which media it opens as and which platforms it
 * suggests. Small builders make images with just the fields a format looks at, and a table runs
 * them through GetMediaAndPlatforms. The threaded test covers a file that two disk formats accept:
 * both readings share one file, so only one may write to it, and which one depends on the first
 * write that makes sense in its geometry. It compares the file only after the disks are released,
 * since that is when writing is known to be finished.
 */
#include "TemporaryDirectory.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace Analyser::Static;
namespace TP = TargetPlatform;

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low 16 bits of `value`, low byte first, as FAT parameter blocks and the processors
// they were made for expect.
void put_word(Bytes &bytes, size_t offset, int value) {
	bytes[offset] = uint8_t(value);
	bytes[offset + 1] = uint8_t(value >> 8);
}

// Fills in only the parameter block fields for sector size, total sectors, sectors per track and
// heads, at their standard offsets. The rest stays zero, so there's no valid file allocation table
// or directory.
Bytes fat12_image(int total_sectors, int sectors_per_track, int heads) {
	Bytes bytes(size_t(total_sectors) * 512, 0);
	put_word(bytes, 11, 512);
	put_word(bytes, 19, total_sectors);
	put_word(bytes, 24, sectors_per_track);
	put_word(bytes, 26, heads);
	return bytes;
}

Bytes hugo_image(size_t size) {
	Bytes bytes(size, 0);
	// The old-map ADFS root directory starts at byte 512, with a sequence number before its "Hugo"
	// marker, hence 513. The size has to be at least 517.
	std::memcpy(&bytes[513], "Hugo", 4);
	return bytes;
}

struct Case {
	const char *name;
	const char *file_name;
	std::optional<Bytes> contents; // None: the file doesn't exist.
	size_t disks, bundles;
	TP::IntType platforms;
	// Heads of each disk, in the order the disks are listed, so this also fixes which format's
	// reading comes first. Empty when no disk is expected.
	std::vector<int> head_counts = {};
};

} // namespace

TEST(MediaGathering, ExtensionsChooseTheFormatsTried) {
	// A 1440-sector FAT12 image is 737,280 bytes, exactly 160 tracks of 4608, so its size suits
	// the CoCo format as well: one head for that reading, two for FAT12. The .ssd and .dsd cases
	// have the same size and contents, so only the extension can set the number of heads. A
	// missing program still gives a bundle, while a missing disk gives nothing.
	const Case cases[] = {
	    {"a FAT12 .dsk is also a CoCo disk", "game.dsk", fat12_image(1440, 9, 2), 2, 0, TP::CoCo | TP::MSX, {1, 2}},
	    {"extensions ignore case", "GAME.DSK", fat12_image(1440, 9, 2), 2, 0, TP::CoCo | TP::MSX, {1, 2}},
	    {"a CoCo-only .dsk", "game.dsk", Bytes(3 * 4608), 1, 0, TP::CoCo, {1}},
	    {"only the last extension counts", "game.dsk.bak", fat12_image(1440, 9, 2), 0, 0, 0},
	    {"a leading dot is no extension", ".dsk", fat12_image(1440, 9, 2), 0, 0, 0},
	    {"no extension", "game", fat12_image(1440, 9, 2), 0, 0, 0},
	    {"an unknown extension", "game.xyz", fat12_image(1440, 9, 2), 0, 0, 0},
	    {"a file no format accepts", "game.dsk", Bytes(1000), 0, 0, 0},
	    {"a missing file", "missing.dsk", std::nullopt, 0, 0, 0},
	    {"a FAT12 .img", "game.img", fat12_image(720, 9, 2), 1, 0, TP::FAT12, {2}},
	    {"a PC boot disk without a parameter block", "boot.img", Bytes(368640), 1, 0, TP::PCCompatible, {2}},
	    {"an .img of no known size", "boot.img", Bytes(1000), 0, 0, 0},
	    {"an .ima", "game.ima", fat12_image(2880, 18, 2), 1, 0, TP::PCCompatible, {2}},
	    {"an Atari ST disk", "game.st", fat12_image(720, 9, 1), 1, 0, TP::AtariST, {1}},
	    {"a Thomson disk", "game.fd", Bytes(655360), 1, 0, TP::ThomsonMO, {2}},
	    {"an ADFS disk", "game.adf", hugo_image(655360), 1, 0, TP::Acorn, {2}},
	    {"an ADFS .adl", "game.adl", hugo_image(327680), 1, 0, TP::Acorn, {1}},
	    {"a DFS disk", "game.ssd", Bytes(102400), 1, 0, TP::Acorn, {1}},
	    {"an upper-case .DSD is double-sided", "GAME.DSD", Bytes(102400), 1, 0, TP::Acorn, {2}},
	    {"a BASIC program", "game.bas", Bytes{0, 4, 0, 0}, 0, 1, TP::Enterprise},
	    {"a program that isn't there", "missing.com", std::nullopt, 0, 1, TP::Enterprise},
	};

	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		// A new directory for each case, so a file meant to be missing can't be left over from an
		// earlier one.
		TemporaryDirectory folder;
		const std::string path =
		    test.contents ? folder.write(test.file_name, *test.contents).string() : (folder / test.file_name).string();

		TP::IntType platforms = 0;
		const Media media = GetMediaAndPlatforms(path, platforms);
		EXPECT_EQ(media.disks.size(), test.disks);
		EXPECT_EQ(media.file_bundles.size(), test.bundles);
		EXPECT_TRUE(media.tapes.empty() && media.cartridges.empty() && media.mass_storage_devices.empty());
		// Compared for equality, not as a mask: a format that was tried but refused the file
		// mustn't leave its platform behind.
		EXPECT_EQ(platforms, test.platforms);

		std::vector<int> heads;
		for(const auto &disk : media.disks)
			heads.push_back(disk->get_head_count());
		EXPECT_EQ(heads, test.head_counts);
		EXPECT_EQ(GetMedia(path).disks.size(), test.disks);
	}
}

TEST(MediaGathering, PlatformsAreAddedNeverCleared) {
	TemporaryDirectory folder;
	const auto path = folder.write("game.ssd", Bytes(102400)).string();
	// A platform this file has nothing to do with, set beforehand to show that the call ORs its
	// own in.
	TP::IntType platforms = TP::ZXSpectrum;
	GetMediaAndPlatforms(path, platforms);
	EXPECT_EQ(platforms, TP::ZXSpectrum | TP::Acorn);
}

TEST(MediaGathering, ADirectoryOpensAsNothing) {
	TemporaryDirectory folder;
	// The name has a disk extension, so the formats are tried and have to cope with a path that
	// exists but can't be read as a file.
	std::filesystem::create_directory(folder / "disks.dsk");
	EXPECT_TRUE(GetMedia((folder / "disks.dsk").string()).empty());
	EXPECT_TRUE(GetTargets((folder / "disks.dsk").string()).empty());
}

namespace {

Storage::Encodings::MFM::Sector sector(uint8_t number, uint8_t size, uint8_t fill) {
	Storage::Encodings::MFM::Sector result;
	result.address = {0, 0, number};
	result.size = size;
	// The size code doubles from 128: 1 is the CoCo's 256 bytes and 2 is the 512 of an MSX.
	result.samples.emplace_back(size_t(128) << size, fill);
	return result;
}

// Writes one track 0 through the disk and lets the write-back finish; the disk is released.
void write_track_zero(std::shared_ptr<Storage::Disk::Disk> disk, uint8_t size, int count, uint8_t fill) {
	// Nine sectors of 512 bytes and eighteen of 256 both make 4608 bytes, so the two layouts used
	// below cover the same part of the file.
	std::vector<Storage::Encodings::MFM::Sector> sectors;
	for(int number = 1; number <= count; number++)
		sectors.push_back(sector(uint8_t(number), size, fill));
	disk->set_track_at_position(
	    Storage::Disk::Track::Address(0, Storage::Disk::HeadPosition(0)),
	    Storage::Encodings::MFM::TrackWithSectors(Storage::Encodings::MFM::Density::Double, sectors));
	disk->flush_tracks();
	// Callers move their pointer in and clear the media list, leaving this as the only owner. With
	// another owner, the reset below wouldn't destroy the holder and the file could be compared
	// too early.
	EXPECT_EQ(disk.use_count(), 1);
	disk.reset(); // The holder finishes its write-back before it goes.
}

} // namespace

TEST(MediaGatheringThreaded, OfSeveralReadingsOfOneFileOnlyTheOneInUseWrites) {
	TemporaryDirectory folder;
	const Bytes original = fat12_image(1440, 9, 2);
	const auto path = folder.write("msx.dsk", original).string();

	{
		// An MSX writes its own 512-byte sectors through the CoCo reading of its disk: under the CoCo's
		// geometry they'd decode as nothing, and the track would be stored as erased.
		Media media = GetMedia(path);
		ASSERT_EQ(media.disks.size(), 2u);
		// The CoCo reading is the first of the two, as the head counts {1, 2} in the table above
		// show. Clearing the list then drops the emptied pointer and the FAT12 reading.
		auto coco = std::move(media.disks[0]);
		media.disks.clear();
		write_track_zero(std::move(coco), 2, 9, 0x33);
	}
	EXPECT_TRUE(TemporaryDirectory::read(path) == original);

	{
		// Through the FAT12 reading the write lands; that reading then holds the file, and the CoCo
		// reading can't write over it even in its own geometry.
		Media media = GetMedia(path);
		auto coco = std::move(media.disks[0]);
		// Both readings are kept alive this time, so they compete for the file while each is open.
		auto fat12 = std::move(media.disks[1]);
		media.disks.clear();
		write_track_zero(std::move(fat12), 2, 9, 0x44);
		// These sectors suit the CoCo's geometry, so only the claim made by the earlier write
		// keeps them out. That claim has to outlast the FAT12 disk, which was released when the
		// previous call returned.
		write_track_zero(std::move(coco), 1, 18, 0x55);
	}
	Bytes expected = original;
	// Track 0 of the first head is the first 9 x 512 = 4608 bytes; everything after it must be as
	// it was.
	std::fill_n(expected.begin(), 9 * 512, uint8_t(0x44));
	EXPECT_TRUE(TemporaryDirectory::read(path) == expected);

	// A file only one format accepts is written whatever the machine records on it.
	const auto coco_only = folder.write("coco.dsk", Bytes(3 * 4608, 0x11)).string();
	Media media = GetMedia(coco_only);
	ASSERT_EQ(media.disks.size(), 1u);
	auto disk = std::move(media.disks[0]);
	media.disks.clear();
	write_track_zero(std::move(disk), 2, 9, 0x66);
	Bytes coco_expected(3 * 4608, 0x11);
	// The 512-byte sectors aren't ones the CoCo format can decode, so the track is stored as
	// erased, 0xFF throughout. With no other reading to protect, that write goes ahead, and the
	// other two tracks keep their 0x11.
	std::fill_n(coco_expected.begin(), 4608, uint8_t(0xff));
	EXPECT_TRUE(TemporaryDirectory::read(coco_only) == coco_expected);
}
