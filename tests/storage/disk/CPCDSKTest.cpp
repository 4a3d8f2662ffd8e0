/*
 * Builds CPC disk images in a temporary directory, opens them and checks what comes back, both as
 * decoded sectors and as raw bytes in the file. Some tests use the image class directly, where
 * set_tracks saves and throws on failure; others go through the holder, where tracks are queued by
 * set_track_at_position and saved after flush_tracks. Saved files are read again as bytes or
 * through a fresh object, so the checks don't rest on what the first object has in memory. Offsets
 * used throughout are the 256-byte file header, then track blocks with a 24-byte header followed
 * by 8-byte sector entries.
 */
#include "storage/disk/formats/CPCDSK.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/disk/DSKBuilder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>
#include <unistd.h>

using DSKFixtures::image;
using DSKFixtures::patterned_sector;
using DSKFixtures::TrackBlock;
using Storage::Disk::CPCDSK;
using Storage::Disk::DiskImageHolder;
using Storage::Disk::HeadPosition;
using Storage::Disk::Track;
namespace MFM = Storage::Encodings::MFM;

namespace {

std::vector<uint8_t> read_file(const std::filesystem::path &path) {
	std::ifstream stream(path, std::ios::binary);
	// Stream-buffer iterators copy every byte, whitespace included. A file that can't be opened
	// gives an empty vector, so callers check the size before indexing.
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), {});
}

// Forty single-sided tracks of nine 512-byte sectors numbered from 0xC1, as the CPC formats its data disks.
std::vector<TrackBlock> data_format_tracks(int count = 40, int sides = 1) {
	std::vector<TrackBlock> tracks;
	// Sides alternate within a track, so a block's index is track * sides + side: with two sides,
	// index 3 is track 1, side 1. The tests below pick blocks by this rule.
	for(int track = 0; track < count; track++) {
		for(int side = 0; side < sides; side++) {
			TrackBlock block;
			block.track = uint8_t(track);
			block.side = uint8_t(side);
			block.gap3 = 0x52;
			block.filler = 0xe5;
			for(uint8_t id = 0xc1; id <= 0xc9; id++)
				block.sectors.push_back(patterned_sector(uint8_t(track), uint8_t(side), id));
			tracks.push_back(block);
		}
	}
	return tracks;
}

// Reads every sector the image lists through the drive-level track, as a controller would.
void expect_sectors_read_back(const std::shared_ptr<Storage::Disk::Disk> &disk, const std::vector<TrackBlock> &tracks,
                              int sides) {
	MFM::Parser parser(MFM::Density::Double, disk);
	for(size_t index = 0; index < tracks.size(); index++) {
		for(const auto &sector : tracks[index].sectors) {
			// Undoes the ordering of data_format_tracks: with two sides, index 5 is head 1, track
			// 2. The parser takes the head before the track.
			const auto *const found = parser.sector(int(index) % sides, int(index) / sides, sector.id);
			ASSERT_TRUE(found) << "track " << index / sides << " sector " << int(sector.id);
			ASSERT_FALSE(found->samples.empty());
			// Just the first copy is compared, and in full, so a caller must take out sectors
			// whose stored copy differs from what a controller reads.
			EXPECT_EQ(found->samples[0], sector.copies[0]) << "track " << index / sides << " sector " << int(sector.id);
			EXPECT_EQ(found->address.track, sector.track);
			EXPECT_EQ(found->address.side, sector.side);
		}
	}
}

} // namespace

TEST(CPCDSK, StandardImageReadsSectorBySector) {
	TemporaryDirectory directory;
	const auto tracks = data_format_tracks();
	// 0x1300 is the size of one track block: 256 bytes of header and nine sectors of 512, 4864 in
	// all.
	const auto path = directory.write("standard.dsk", image(tracks, 40, 1, false, 0x1300));
	auto disk = std::make_shared<DiskImageHolder<CPCDSK>>(path.string());

	EXPECT_EQ(disk->get_head_count(), 1);
	// The maximum is one past the last track: positions 0 to 39 hold tracks, and position 40 gives
	// none, as checked at the end.
	EXPECT_EQ(disk->get_maximum_head_position(), HeadPosition(40));
	EXPECT_FALSE(disk->get_is_read_only());
	EXPECT_TRUE(disk->represents(path.string()));
	EXPECT_FALSE(disk->represents((path.parent_path() / "other.dsk").string()));
	expect_sectors_read_back(disk, tracks, 1);
	EXPECT_FALSE(disk->get_track_at_position(Track::Address(0, HeadPosition(40))));
}

TEST(CPCDSK, ExtendedImageCopiesGapsAndSides) {
	TemporaryDirectory directory;
	auto tracks = data_format_tracks(42, 2);
	tracks[3].track = 0xff; // Unformatted: track 1, side 1.
	tracks[3].sectors.clear();
	// A sector read three ways, and a short one.
	tracks[4].sectors[0].copies = {std::vector<uint8_t>(512, 0x11), std::vector<uint8_t>(512, 0x22),
	                               std::vector<uint8_t>(512, 0x33)};
	// The size code still says 512 bytes, so half of this sector's data isn't in the file.
	tracks[4].sectors[1].copies[0].resize(256);
	const auto path = directory.write("extended.dsk", image(tracks, 42, 2, true));

	CPCDSK dsk(path.string());
	EXPECT_EQ(dsk.get_maximum_head_position(), HeadPosition(42));
	// Head positions are kept in quarter tracks: 42 * 4 = 168.
	EXPECT_EQ(dsk.get_maximum_head_position().as_quarter(), 168);
	EXPECT_FALSE(dsk.get_track_at_position(Track::Address(1, HeadPosition(1))));
	EXPECT_TRUE(dsk.get_track_at_position(Track::Address(0, HeadPosition(2))));

	// The model keeps the copies as stored; a write-back reproduces them.
	auto original = read_file(path);
	// The 14 bytes from offset 34 name the program that wrote the file, and a save puts its own
	// name there. With that patched in, all the other bytes must match exactly.
	std::memcpy(&original[34], "Brambleworth  ", 14);
	EXPECT_EQ(dsk.serialise(), original) << "an extended image is written back as it was read";

	auto disk = std::make_shared<DiskImageHolder<CPCDSK>>(path.string());
	auto expected = tracks;
	expected[3].sectors.clear();
	// The sector with three copies and the short one can't be compared by their first copy alone,
	// so they are left out here; the short one is checked separately below.
	expected[4].sectors.erase(expected[4].sectors.begin(), expected[4].sectors.begin() + 2);
	expect_sectors_read_back(disk, expected, 2);

	MFM::Parser parser(MFM::Density::Double, disk);
	const auto *const short_sector = parser.sector(0, 2, 0xc2);
	ASSERT_TRUE(short_sector);
	// The 256 stored bytes come first, unchanged; sample 300 lies in the part that the file
	// doesn't hold.
	EXPECT_EQ(std::vector<uint8_t>(short_sector->samples[0].begin(), short_sector->samples[0].begin() + 256),
	          tracks[4].sectors[1].copies[0]);
	EXPECT_EQ(short_sector->samples[0][300], 0) << "a short sector is completed with zeros";
}

TEST(CPCDSK, SectorSizes) {
	TemporaryDirectory directory;
	struct Case {
		const char *name;
		bool extended;
		uint8_t size_code;
		// Matters to extended images alone; the standard cases carry -1 and their data is 6144
		// bytes long.
		int stored_length;
		bool accepted;
	};
	// A size code N stands for 128 << N bytes, so 2 is 512. 1536 is then three copies and 256 a
	// short sector, while 1000 is neither. For N = 6 the formula gives 8192, yet a standard image
	// stores 6144.
	const std::vector<Case> cases = {
	    {"standard N=6 is 6144 bytes", false, 6, -1, true},
	    {"extended length equal to 128 << N", true, 2, 512, true},
	    {"extended length of three copies", true, 2, 1536, true},
	    {"extended length shorter than 128 << N", true, 2, 256, true},
	    {"extended length not a multiple of 128 << N", true, 2, 1000, false},
	    {"a size code beyond any byte count", false, 40, -1, false},
	};
	for(const auto &test : cases) {
		TrackBlock block;
		DSKFixtures::Sector sector;
		sector.id = 1;
		sector.size = test.size_code;
		sector.stored_length = test.stored_length;
		const size_t bytes = test.extended ? size_t(std::max(test.stored_length, 0)) : 6144;
		sector.copies.push_back(std::vector<uint8_t>(bytes, 0x5a));
		block.sectors.push_back(sector);
		// The track block size covers the header and the single sector: 256 + 6144 = 6400, which
		// fits the 16-bit argument.
		const auto path = directory.write("sizes.dsk", image({block}, 1, 1, test.extended, uint16_t(256 + bytes)));

		if(!test.accepted) {
			EXPECT_THROW(CPCDSK{path.string()}, Storage::Disk::Error) << test.name;
			continue;
		}
		CPCDSK dsk(path.string());
		// The first track block begins at 256 and its sector list 24 bytes later. Bytes 6 and 7 of
		// an entry are the stored length, low byte first: 1536 is 0x00, 0x06.
		const auto contents = dsk.serialise();
		// The rewritten sector list gives the total of the copies.
		EXPECT_EQ(size_t(contents[256 + 24 + 6] | (contents[256 + 24 + 7] << 8)),
		          test.extended ? size_t(test.stored_length) : 6144)
		    << test.name;
	}
}

TEST(CPCDSK, HostileHeadersNeitherCrashNorAllocateBeyondTheFile) {
	TemporaryDirectory directory;
	struct Case {
		const char *name;
		std::vector<uint8_t> bytes;
	};
	std::vector<uint8_t> huge_sectors = image({}, 0, 0, true);
	// Bytes 48 and 49 are the numbers of tracks and sides. From 52 on, an extended header has one
	// byte per track block, its size in units of 256, so 0xff claims 65280 bytes where just 256
	// follow.
	huge_sectors[48] = 1;
	huge_sectors[49] = 1;
	huge_sectors[52] = 0xff;
	std::vector<uint8_t> block(256, 0);
	block[20] = 24;
	// The list has room for (256 - 24) / 8 = 29 entries, yet 255 are claimed. The size code 24 set
	// in each entry means 128 << 24 bytes, or 2 GB.
	block[21] = 255;
	for(size_t entry = 24; entry + 8 <= 256; entry += 8)
		block[entry + 3] = 24; // 2 GB sectors.
	huge_sectors.insert(huge_sectors.end(), block.begin(), block.end());

	std::vector<uint8_t> tiny_standard = image({}, 0, 0, false, 0);
	// 255 tracks of 255 sides, each block declared as 0 bytes long and so smaller than its own
	// 256-byte header.
	tiny_standard[48] = 255;
	tiny_standard[49] = 255;

	std::vector<uint8_t> beyond_the_end = image({}, 0, 0, false, 0x1300);
	beyond_the_end[48] = 255;
	beyond_the_end[49] = 2;

	const std::vector<Case> cases = {
	    {"sectors of 2 GB in a 512-byte file", huge_sectors},
	    {"a standard block smaller than its header", tiny_standard},
	    {"every track beyond the end of the file", beyond_the_end},
	    {"a signature alone", {'E', 'X', 'T', 'E', 'N', 'D', 'E', 'D'}},
	    {"another format", std::vector<uint8_t>(1024, 0xe5)},
	};
	for(const auto &test : cases) {
		const auto path = directory.write("hostile.dsk", test.bytes);
		// Either outcome passes: the image may be refused with Error, or opened and asked for its
		// first tracks. Any other exception fails the test.
		try {
			CPCDSK dsk(path.string());
			for(int track = 0; track < 4; track++)
				dsk.get_track_at_position(Track::Address(0, HeadPosition(track)));
		} catch(Storage::Disk::Error) {
		}
	}
}

namespace {

std::unique_ptr<Track> track_of(std::vector<MFM::Sector> sectors) {
	return MFM::TrackWithSectors(MFM::Density::Double, sectors);
}

MFM::Sector written_sector(uint8_t track, uint8_t id, uint8_t fill) {
	MFM::Sector sector;
	// The side in the address is 0 even when a test puts the track under head 1.
	sector.address = {track, 0, id};
	// Must agree with the samples: code 2 is 128 << 2 = 512 bytes.
	sector.size = 2;
	sector.samples.push_back(std::vector<uint8_t>(512, fill));
	return sector;
}

} // namespace

TEST(CPCDSK, WriteBackRewritesAnExtendedImage) {
	TemporaryDirectory directory;
	const auto path = directory.write("standard.dsk", image(data_format_tracks(), 40, 1, false, 0x1300));
	CPCDSK dsk(path.string());

	std::map<Track::Address, std::unique_ptr<Track>> written;
	// Four kinds of flagged sector and a plain one share track 3, so their entries in the saved
	// list can be compared by index.
	auto header_error = written_sector(3, 0xc1, 0x01);
	header_error.has_header_crc_error = true;
	auto data_error = written_sector(3, 0xc2, 0x02);
	data_error.has_data_crc_error = true;
	auto deleted = written_sector(3, 0xc3, 0x03);
	deleted.is_deleted = true;
	auto deleted_with_error = written_sector(3, 0xc4, 0x04);
	deleted_with_error.is_deleted = deleted_with_error.has_data_crc_error = true;
	written[Track::Address(0, HeadPosition(3))] =
	    track_of({header_error, data_error, deleted, deleted_with_error, written_sector(3, 0xc5, 0x05)});
	// The image has tracks 0 to 39, so this is the first position past its end and makes it grow.
	written[Track::Address(0, HeadPosition(40))] = track_of({written_sector(40, 0x01, 0xaa)});
	written[Track::Address(0, HeadPosition(5))] = track_of({});
	dsk.set_tracks(written);

	const auto file = read_file(path);
	ASSERT_GE(file.size(), 256u);
	// 34 bytes of signature and 14 of program name: exactly the 48 bytes before the track count.
	EXPECT_EQ(std::string(file.begin(), file.begin() + 48),
	          std::string("EXTENDED CPC DSK File\r\nDisk-Info\r\nBrambleworth  "));
	EXPECT_EQ(file[48], 41) << "writing past the last track adds one";
	EXPECT_EQ(file[52 + 5], 1) << "a track of no sectors is its header alone";
	// The table entry after the last track stays zero.
	EXPECT_EQ(file[52 + 41], 0);

	// Walk the blocks: each on a multiple of 256.
	size_t offset = 256;
	std::vector<size_t> block_offsets;
	for(int index = 0; index < 41; index++) {
		block_offsets.push_back(offset);
		EXPECT_EQ(offset % 256, 0u);
		EXPECT_EQ(std::string(file.begin() + std::ptrdiff_t(offset), file.begin() + std::ptrdiff_t(offset) + 12),
		          "Track-Info\r\n");
		// A table entry counts units of 256 bytes: an untouched track of nine sectors has 19,
		// which moves the offset on by 4864.
		offset += file[52 + size_t(index)] * 256;
	}
	// The sizes in the table must account for the whole file, with nothing between or after the
	// blocks.
	EXPECT_EQ(offset, file.size());

	const uint8_t *const track3 = &file[block_offsets[3]];
	EXPECT_EQ(track3[21], 5);
	for(size_t sector = 0; sector < 5; sector++) {
		// Entries keep the order in which the sectors were written, 0xc1 to 0xc5, whatever flags
		// they carry.
		EXPECT_EQ(track3[24 + sector * 8 + 2], 0xc1 + sector);
		EXPECT_EQ(track3[24 + sector * 8 + 6], 0x00);
		EXPECT_EQ(track3[24 + sector * 8 + 7], 0x02) << "one reading of 512 bytes";
	}
	// A deleted data mark is ST2 bit 6, with or without a CRC error in the data.
	EXPECT_EQ(track3[24 + 2 * 8 + 5] & 0x40, 0x40);
	EXPECT_EQ(track3[24 + 3 * 8 + 5] & 0x40, 0x40);
	// The plain sector shows that the deleted flag isn't simply set for the whole track.
	EXPECT_EQ(track3[24 + 4 * 8 + 5], 0x00);

	// Track 40 wasn't in the image that was opened, so its header can't have been copied from a
	// stored block. Sector data begins 256 bytes in, hence 0xaa there.
	const uint8_t *const track40 = &file[block_offsets[40]];
	EXPECT_EQ(track40[16], 40);
	EXPECT_EQ(track40[17], 0);
	EXPECT_EQ(track40[18], 1);
	EXPECT_EQ(track40[19], 2);
	EXPECT_EQ(track40[20], 2);
	EXPECT_EQ(track40[22], 0x4e);
	EXPECT_EQ(track40[23], 0xe5);
	EXPECT_EQ(track40[256], 0xaa);

	// Read back through a fresh holder: the rewritten tracks and the untouched ones.
	auto disk = std::make_shared<DiskImageHolder<CPCDSK>>(path.string());
	MFM::Parser parser(MFM::Density::Double, disk);
	const auto *const rewritten = parser.sector(0, 3, 0xc5);
	ASSERT_TRUE(rewritten);
	EXPECT_EQ(rewritten->samples[0], std::vector<uint8_t>(512, 0x05));
	// Track 7 was not among those written, so it must have come through the change from standard
	// to extended format intact.
	const auto *const untouched = parser.sector(0, 7, 0xc9);
	ASSERT_TRUE(untouched);
	EXPECT_EQ(untouched->samples[0], patterned_sector(7, 0, 0xc9).copies[0]);
	EXPECT_TRUE(parser.sector(0, 3, 0xc3)->is_deleted);
}

// A save writes the image anew from its tracks: bytes the file holds past its last track would be dropped.
TEST(CPCDSK, BytesPastTheLastTrackAreNeverDroppedByASave) {
	TemporaryDirectory directory;
	const auto exact = image(data_format_tracks(), 40, 1, false, 0x1300);
	// 1000 isn't a multiple of 256, so the tail can't pass for a run of whole blocks.
	const std::vector<uint8_t> tail(1000, 0x5a);
	auto longer = exact;
	longer.insert(longer.end(), tail.begin(), tail.end());

	const auto path = directory.write("longer.dsk", longer);
	{
		// The holder is destroyed at the end of this scope, before the file is read; the checks
		// after it count on the save being on disk by then.
		auto disk = std::make_shared<DiskImageHolder<CPCDSK>>(path.string());
		EXPECT_FALSE(disk->get_is_read_only());
		disk->set_track_at_position(Track::Address(0, HeadPosition(3)), track_of({written_sector(3, 0xc1, 0x01)}));
		disk->flush_tracks();
	}

	// The save is an extended image whose written track holds the new sector, and the bytes past the last
	// track follow the tracks still.
	const auto saved = read_file(path);
	// Needed before the comparison, which steps back from the end by the length of the tail.
	ASSERT_GT(saved.size(), tail.size());
	EXPECT_TRUE(std::equal(tail.begin(), tail.end(), saved.end() - std::ptrdiff_t(tail.size())));
	MFM::Parser parser(MFM::Density::Double, std::make_shared<DiskImageHolder<CPCDSK>>(path.string()));
	const auto *const sector = parser.sector(0, 3, 0xc1);
	ASSERT_TRUE(sector);
	EXPECT_EQ(sector->samples[0][0], 0x01);
	EXPECT_TRUE(parser.sector(0, 4, 0xc1)) << "the other tracks are as they were";
}

TEST(CPCDSK, AWriteBackThatCannotBeWrittenLeavesTheFileAsItWas) {
	TemporaryDirectory directory;
	const auto bytes = image(data_format_tracks(), 40, 1, false, 0x1300);
	const auto path = directory.write("standard.dsk", bytes);
	CPCDSK dsk(path.string());

	// Thirty sectors don't fit a track block's list.
	std::vector<MFM::Sector> sectors;
	// One more than the (256 - 24) / 8 = 29 entries a list can hold. The sectors are just 128
	// bytes each, so it is their number that is too large, not the 3840 bytes of data.
	for(uint8_t id = 0; id < 30; id++) {
		auto sector = written_sector(0, id, id);
		// Size code 0 means 128 bytes, so the samples are cut to match.
		sector.size = 0;
		sector.samples[0].resize(128);
		sectors.push_back(sector);
	}
	std::map<Track::Address, std::unique_ptr<Track>> written;
	written[Track::Address(0, HeadPosition(0))] = track_of(sectors);
	EXPECT_THROW(dsk.set_tracks(written), std::exception);
	// The save must fail before it touches the image: the file is the same byte for byte.
	EXPECT_EQ(read_file(path), bytes);
	// The model keeps what was written.
	EXPECT_TRUE(dsk.get_track_at_position(Track::Address(0, HeadPosition(0))));
	size_t leftovers = 0;
	for(const auto &entry : std::filesystem::directory_iterator(directory.root())) {
		// The comparison adds 1 for any entry other than the image itself.
		leftovers += entry.path().filename() != "standard.dsk";
	}
	EXPECT_EQ(leftovers, 0u) << "no temporary file is left behind";
}

TEST(CPCDSKThreaded, TracksAreReadWhileOthersAreWrittenBack) {
	TemporaryDirectory directory;
	const auto path = directory.write("standard.dsk", image(data_format_tracks(), 40, 1, false, 0x1300));
	CPCDSK dsk(path.string());

	std::atomic<bool> done = false;
	std::thread writer([&] {
		for(int round = 0; round < 4; round++) {
			std::map<Track::Address, std::unique_ptr<Track>> written;
			// The rounds add tracks 40 to 43 in turn, each just past the current end, which is why
			// the final maximum is 44.
			written[Track::Address(0, HeadPosition(40 + round))] =
			    track_of({written_sector(uint8_t(40 + round), 1, 0)});
			dsk.set_tracks(written);
		}
		done = true;
	});
	int reads = 0;
	// Runs until the writer is done, but for at least 8 reads in case the writer finishes first.
	while(!done || reads < 8) {
		// Covers tracks 0 to 43, including ones that may not have been added yet, so the result of
		// a read can't be checked here.
		const int track = reads % 44;
		dsk.get_track_at_position(Track::Address(0, HeadPosition(track)));
		dsk.get_maximum_head_position();
		++reads;
	}
	// Has to come before the final check and before the thread object goes: destroying a thread
	// that can still be joined ends the program.
	writer.join();
	EXPECT_EQ(dsk.get_maximum_head_position(), HeadPosition(44));
}

TEST(CPCDSK, ATrackHeaderListsNoMoreSectorsThanItHasRoomFor) {
	// A standard image whose 256-byte track headers each claim 255 sectors: the entries past the 29th
	// would be read from the sector data, and thousands of such tracks would each hold 255 records.
	std::vector<uint8_t> file = image({}, 0, 0, false, 256);
	// 40 tracks of 2 sides, matching the 80 blocks appended below; each block is a header with no
	// sector data after it.
	file[48] = 40;
	file[49] = 2;
	for(int index = 0; index < 80; index++) {
		std::vector<uint8_t> block(256, 0);
		std::memcpy(block.data(), "Track-Info\r\n", 12);
		block[16] = uint8_t(index / 2);
		block[17] = uint8_t(index & 1);
		block[21] = 255;
		block[22] = 8;
		// As many 128-byte sector entries as the header has room for.
		for(size_t entry = 24, id = 1; entry + 8 <= 256; entry += 8, ++id) {
			// Entries start at 24, 32 and so on up to 248, which makes 29 with ids 1 to 29. The
			// size code stays 0, for 128-byte sectors.
			block[entry] = uint8_t(index / 2);
			block[entry + 1] = uint8_t(index & 1);
			block[entry + 2] = uint8_t(id);
		}
		file.insert(file.end(), block.begin(), block.end());
	}
	TemporaryDirectory directory;
	const auto path = directory.write("claims.dsk", file);
	CPCDSK dsk(path.string());
	// The very last block, index 79.
	const auto track = dsk.get_track_at_position(Track::Address(1, HeadPosition(39)));
	ASSERT_TRUE(track);
	// The track is turned into a stream of bits and decoded again, so the count is of sectors a
	// reader would find: 29, not the 255 claimed.
	const auto segment = Storage::Disk::serialise_track(*track, Storage::Time(1, 100'000));
	EXPECT_EQ(MFM::sectors_from_segment(segment, true).size(), 29u);
}

namespace {

size_t files_in(const TemporaryDirectory &directory) {
	size_t count = 0;
	// Counts entries of any kind, links included, without going into subfolders.
	for([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(directory.root()))
		++count;
	return count;
}

} // namespace

TEST(CPCDSK, WriteBackThroughALinkReplacesTheImageItNames) {
	TemporaryDirectory directory;
	const auto real = directory.write("real.dsk", image(data_format_tracks(), 40, 1, false, 0x1300));
	// A save that puts a new file in the old one's place would lose this mode unless it is carried
	// over, which is checked at the end.
	std::filesystem::permissions(real, std::filesystem::perms(0640));
	const auto link = directory / "link.dsk";
	// The target is a relative name, resolved against the folder that holds the link.
	std::filesystem::create_symlink("real.dsk", link);
	// What a write-back left when the process died part way; opening the image clears it.
	const auto stale = directory.write(".real.dsk.vybrm-Ab12Cd", {1, 2, 3});
	// Begins like the leftover above but lacks the rest of its pattern, so the clean-up must leave
	// it alone.
	const auto unrelated = directory.write(".real.dsk.other", {4});

	CPCDSK dsk(link.string());
	EXPECT_FALSE(std::filesystem::exists(stale));
	EXPECT_TRUE(std::filesystem::exists(unrelated));

	std::map<Track::Address, std::unique_ptr<Track>> written;
	written[Track::Address(0, HeadPosition(2))] = track_of({written_sector(2, 0xc1, 0x5a)});
	dsk.set_tracks(written);

	EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link is still a link";
	const auto file = read_file(real);
	ASSERT_GT(file.size(), 8u);
	EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "EXTENDED") << "the image it names got the save";
	EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all, std::filesystem::perms(0640));
	// The three are the link, the image and the unrelated file; the leftover went when the image
	// was opened.
	EXPECT_EQ(files_in(directory), 3u) << "no temporary file is left behind";
}

TEST(CPCDSK, AnImageThatCanNeverBeSavedIsWriteProtected) {
	// Permission bits don't hold back the superuser, so the closed folder below would have no
	// effect.
	if(geteuid() == 0) GTEST_SKIP() << "the superuser may write anywhere";
	TemporaryDirectory directory;
	const auto folder = directory / "sealed";
	std::filesystem::create_directory(folder);
	const auto path = directory.write("sealed/image.dsk", image(data_format_tracks(), 40, 1, false, 0x1300));
	EXPECT_FALSE(CPCDSK(path.string()).get_is_read_only());

	// The file may be written but not replaced: its folder is closed to new files.
	std::filesystem::permissions(folder, std::filesystem::perms(0555));
	EXPECT_TRUE(CPCDSK(path.string()).get_is_read_only());
	// Files can't be removed from a folder that is closed to writing, so the permission is given
	// back before the directory is cleaned up.
	std::filesystem::permissions(folder, std::filesystem::perms(0755));
}

TEST(CPCDSK, ATrackTheImageCannotHoldIsRefusedAloneAndReported) {
	// A drive whose head ran past the image's track table: that track is refused, the rest are saved,
	// and later saves still work.
	TemporaryDirectory directory;
	const auto path = directory.write("image.dsk", image(data_format_tracks(40, 2), 40, 2, false, 0x1300));
	{
		DiskImageHolder<CPCDSK> holder(path.string());
		holder.set_track_at_position(Track::Address(0, HeadPosition(1)),
		                             std::shared_ptr<Track>(track_of({written_sector(1, 0xc1, 0x11)})));
		// The size table runs from byte 52 to 255, which is 204 entries or 102 tracks of two
		// sides; track 150 has no place in it.
		holder.set_track_at_position(Track::Address(0, HeadPosition(150)),
		                             std::shared_ptr<Track>(track_of({written_sector(150, 0xc1, 0x22)})));
		holder.flush_tracks();
		std::string failures;
		// Waits for the save to report, as the flush may return before the outcome is known. The
		// loop ends only once a failure is there to take.
		while(failures.empty()) {
			failures = holder.take_write_back_failures();
			std::this_thread::yield();
		}
		EXPECT_NE(failures.find("150"), std::string::npos) << failures;

		// Written after the refusal, to show that a failed track doesn't block the saves that
		// follow.
		holder.set_track_at_position(Track::Address(1, HeadPosition(2)),
		                             std::shared_ptr<Track>(track_of({written_sector(2, 0xc1, 0x33)})));
		holder.flush_tracks();
	}
	EXPECT_EQ(read_file(path)[48], 40) << "the image keeps its track count";

	auto disk = std::make_shared<DiskImageHolder<CPCDSK>>(path.string());
	MFM::Parser parser(MFM::Density::Double, disk);
	// Head 0, track 1 was saved alongside the refused track; head 1, track 2 came with the later
	// save.
	for(const auto &[head, track, fill] : {std::tuple{0, 1, 0x11}, std::tuple{1, 2, 0x33}}) {
		const auto *const sector = parser.sector(head, track, 0xc1);
		ASSERT_TRUE(sector) << head << " " << track;
		EXPECT_EQ(sector->samples[0], std::vector<uint8_t>(512, uint8_t(fill)));
	}
}
