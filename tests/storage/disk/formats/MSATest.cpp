/*
 * Exercises the MSA class in both directions: reading plain and compressed images, refusing
 * malformed ones, compressing tracks, and writing a changed track back to the file. Expected
 * sectors come from a flat image with tracks in order and sides alternating, which
 * expect_sectors() compares with what an MFM parser finds. Small builders make the records, so a
 * case can spoil a single length or header field while the rest stays valid.
 */
#include "TemporaryDirectory.hpp"
#include "storage/disk/formats/TrackLevelImages.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/disk/formats/MSA.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace Storage::Disk;
using namespace TrackLevelImages;
using Storage::Encodings::MFM::Density;

namespace {

// The 92,160-byte ST image behind the fixture st-10-tracks.msa: two sides of ten tracks of nine sectors,
// each sector naming itself, holding a run of one byte and two 0xE5s, and a boot sector giving that
// geometry. The fixture was made from it with Debian's hatari package: `hmsa fixture.st`.
Bytes st_image() {
	Bytes image;
	for(int track = 0; track < 10; track++) {
		for(int side = 0; side < 2; side++) {
			for(int sector = 1; sector <= 9; sector++) {
				Bytes contents(512, 0);
				const std::string label = "T" + std::string(track < 10 ? "0" : "") + std::to_string(track) + " H" +
				                          std::to_string(side) + " S" + std::to_string(sector);
				std::copy(label.begin(), label.end(), contents.begin() + 16);
				// Sector and side both go into the byte, so sector 9 of side 1 is filled with
				// 0x91. The run gives compression something to shorten, and the 0xE5s after it are
				// the marker byte, which can't be stored as it is in a compressed record.
				std::fill_n(contents.begin() + 64, 100, uint8_t(sector * 16 + side));
				contents[200] = contents[201] = 0xe5;
				append(image, contents);
			}
		}
	}
	// The geometry must be written after the loop, since it overwrites part of the first sector's
	// label at 16 to 24. The total of 180 sectors is 10 tracks of 2 sides of 9.
	TrackLevelImages::put_le(image, 11, 512, 2);
	image[13] = 2;
	TrackLevelImages::put_le(image, 19, 180, 2);
	TrackLevelImages::put_le(image, 24, 9, 2);
	TrackLevelImages::put_le(image, 26, 2, 2);
	return image;
}

// Every sector of every track, through a controller's eyes, against the plain image (sides alternating).
void expect_sectors(Disk &disk, const Bytes &plain, int tracks, int heads, int sectors) {
	ASSERT_EQ(disk.get_head_count(), heads);
	ASSERT_EQ(disk.get_maximum_head_position(), HeadPosition(tracks));
	Storage::Encodings::MFM::Parser parser(Density::Double, &disk);
	for(int track = 0; track < tracks; track++) {
		for(int head = 0; head < heads; head++) {
			for(int number = 1; number <= sectors; number++) {
				const auto *const sector = parser.sector(head, track, uint8_t(number));
				ASSERT_NE(sector, nullptr) << "track " << track << " head " << head << " sector " << number;
				EXPECT_EQ(sector->address.track, track);
				EXPECT_EQ(sector->address.side, head);
				// Sector numbers start at 1, so one is taken off. Track 1, head 1, sector 3 of a
				// two-sided, nine-sector image is ((1 * 2 + 1) * 9 + 3 - 1) * 512 = 14,848.
				const auto start = plain.begin() + (((track * heads + head) * sectors) + number - 1) * 512;
				ASSERT_EQ(sector->samples.at(0), Bytes(start, start + 512))
				    << "track " << track << " head " << head << " sector " << number;
			}
		}
	}
}

// A record that expands to a whole track of one byte.
Bytes run_record(uint8_t value, size_t count) { return {0xe5, value, uint8_t(count >> 8), uint8_t(count)}; }

} // namespace

TEST(MSA, ReadsAnImageMadeByTheAtariTools) {
	const std::string fixture = std::string(VYBRM_TEST_SOURCE_DIR) + "/storage/disk/fixtures/st-10-tracks.msa";
	DiskImageHolder<MSA> disk(fixture);
	expect_sectors(disk, st_image(), 10, 2, 9);
}

TEST(MSA, OnlyWholeWellFormedImagesAreTaken) {
	// A track of nine sectors is 4,608 bytes, or 0x1200, so each record is just E5 00 12 00.
	const std::vector<Bytes> eighty_runs(80, run_record(0, 4608));
	std::vector<Bytes> seventy_nine_runs(79, run_record(0, 4608));
	// The record under test becomes the last of 80 tracks, after 79 valid ones, and the header's
	// track range stays correct.
	const auto with_record = [&](const Bytes &record) {
		auto records = seventy_nine_runs;
		records.push_back(record);
		return msa(9, 0, 0, 79, records);
	};
	Bytes cut_plain = msa_plain(9, 0, 0, 2);
	// A plain track that the file cuts short is still accepted, with all three tracks counted,
	// unlike the compressed record below.
	cut_plain.resize(cut_plain.size() - 100);
	Bytes cut_run = msa(9, 0, 0, 0, {run_record(0, 4608)});
	// The record's stored length still says four bytes, but the file now ends after three.
	cut_run.pop_back();

	const struct {
		const char *name;
		Bytes file;
		int heads, tracks; // 0 heads: refused.
	} cases[] = {
	    {"plain, two sides", msa_plain(9, 1, 0, 2), 2, 3},
	    {"80 compressed tracks", msa(9, 0, 0, 79, eighty_runs), 1, 80},
	    {"79 of 80 tracks", msa(9, 0, 0, 79, seventy_nine_runs), 0, 0},
	    {"a track too many",
	     [&] {
		     // The image is complete before the extra record is added: a big-endian length of 4,
		     // then a run of 0x1200 zeros.
		     Bytes file = with_record(run_record(0, 4608));
		     append(file, {0x00, 0x04, 0xe5, 0, 0x12, 0});
		     return file;
	     }(),
	     0, 0},
	    {"a run past the track", with_record(run_record(0, 4609)), 0, 0},
	    {"a track one byte short", with_record(run_record(0, 4607)), 0, 0},
	    {"a run cut short by its record", with_record({0xe5, 0x00, 0x12}), 0, 0},
	    {"a compressed record cut short by the file", cut_run, 0, 0},
	    {"a plain track cut short by the file", cut_plain, 1, 3},
	    {"three sides", msa(9, 2, 0, 0, {run_record(0, 4608)}), 0, 0},
	    {"no sectors", msa(0, 0, 0, 0, {Bytes{}}), 0, 0},
	    {"37 sectors", msa(37, 0, 0, 0, {run_record(0, 37 * 512)}), 0, 0},
	    {"last track before the first", msa(9, 0, 2, 1, {}), 0, 0},
	    {"track 256", msa(9, 0, 256, 256, {run_record(0, 4608)}), 0, 0},
	    {"another signature", Bytes{0x0e, 0x0e, 0, 9, 0, 0, 0, 0, 0, 0}, 0, 0},
	    {"a header alone, cut short", Bytes{0x0e, 0x0f, 0, 9, 0}, 0, 0},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		const auto path = folder.write("disk.msa", test.file).string();
		if(!test.heads) {
			EXPECT_THROW(MSA image(path), Error);
			continue;
		}
		DiskImageHolder<MSA> disk(path);
		EXPECT_EQ(disk.get_head_count(), test.heads);
		EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(test.tracks));
		// The last track must be readable too, including the one cut short in the plain image.
		EXPECT_NE(disk.get_track_at_position(Track::Address(0, HeadPosition(test.tracks - 1))), nullptr);
	}
}

TEST(MSA, CompressionRoundTrips) {
	// A run of zero length produces nothing; 0xE5 itself is stored as a run.
	Bytes sixteen(16, 0xff);
	// The arguments are the packed bytes and their count, the expected size, and the destination.
	// E5 00 00 10 is a run of 16 zeros; the buffer starts as 0xff, so any byte left unwritten
	// would show.
	EXPECT_TRUE(MSA::expand(Bytes{0xe5, 0x00, 0x00, 0x10}.data(), 4, 16, sixteen.data()));
	EXPECT_EQ(sixteen, Bytes(16, 0));
	// The middle four bytes are a run of 0x07 with length 0, so only the 01 and 02 around them
	// come out.
	EXPECT_TRUE(MSA::expand(Bytes{0x01, 0xe5, 0x07, 0x00, 0x00, 0x02}.data(), 6, 2, sixteen.data()));
	EXPECT_EQ(sixteen[0], 0x01);
	EXPECT_EQ(sixteen[1], 0x02);

	const Bytes tracks[] = {
	    Bytes(4608, 0xe5),
	    sector_contents(1, 0, 1, 4608),
	    [] {
		    Bytes track(4608, 0);
		    // This is the worst case: 1,536 lone markers would each need four bytes, and with the
		    // 3,072 zeros between them the result would be 9,216 bytes, twice the track.
		    for(size_t index = 0; index < track.size(); index += 3)
			    track[index] = 0xe5;
		    return track;
	    }(),
	};
	for(const auto &track : tracks) {
		const Bytes packed = MSA::compress(track);
		ASSERT_LE(packed.size(), track.size());
		Bytes expanded(track.size());
		// A result as long as the track means that it was left plain. It must not be expanded,
		// because its raw 0xE5 bytes would be taken for runs.
		if(packed.size() < track.size()) {
			ASSERT_TRUE(MSA::expand(packed.data(), packed.size(), track.size(), expanded.data()));
			EXPECT_EQ(expanded, track);
		} else {
			EXPECT_EQ(packed, track);
		}
	}
	// The whole track is one run, E5 E5 12 00.
	EXPECT_EQ(MSA::compress(tracks[0]).size(), 4u);
}

TEST(MSA, TracksOutsideTheStoredRangeAreAbsent) {
	TemporaryDirectory folder;
	// Tracks 2 to 4 of a single side are stored. The head range still counts from 0, so it is 5
	// rather than 3.
	const auto path = folder.write("disk.msa", msa_plain(9, 0, 2, 4)).string();
	DiskImageHolder<MSA> disk(path);
	EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(5));
	EXPECT_EQ(disk.get_track_at_position(Track::Address(0, HeadPosition(0))), nullptr);
	EXPECT_EQ(disk.get_track_at_position(Track::Address(0, HeadPosition(1))), nullptr);
	Storage::Encodings::MFM::Parser parser(Density::Double, &disk);
	const auto *const sector = parser.sector(0, 3, 4);
	ASSERT_NE(sector, nullptr);
	EXPECT_EQ(sector->samples.at(0), sector_contents(3, 0, 4, 512));

	// Nowhere to keep a write below track 2: offered read-only.
	EXPECT_TRUE(disk.get_is_read_only());
}

TEST(MSA, WritesAreKeptInTheFile) {
	TemporaryDirectory folder;
	const Bytes original = msa_plain(9, 1, 0, 2);
	const auto real = folder.write("real.msa", original);
	// An unusual mode is set so that the check at the end can tell whether saving has kept the
	// file's own permissions.
	std::filesystem::permissions(real, std::filesystem::perms(0640));
	const auto link = folder / "link.msa";
	std::filesystem::create_symlink(real, link);

	// Side 1 of track 1 formatted anew, through the link.
	std::vector<SectorLayout> written;
	for(int number = 1; number <= 9; number++)
		written.push_back(sector_layout(1, 1, number, 2, 0x5a));
	{
		auto disk = std::make_shared<DiskImageHolder<MSA>>(link.string());
		ASSERT_FALSE(disk->get_is_read_only());
		std::vector<Storage::Encodings::MFM::Sector> sectors;
		for(const auto &layout : written) {
			// The layouts are copied into the sector type that the track encoder takes; size 2
			// again stands for 512 bytes.
			auto &sector = sectors.emplace_back();
			sector.address = {layout.track, layout.side, layout.number};
			sector.size = 2;
			sector.samples.push_back(layout.data);
		}
		disk->set_track_at_position(Track::Address(1, HeadPosition(1)),
		                            Storage::Encodings::MFM::TrackWithSectors(Density::Double, sectors));
		disk->flush_tracks();
	}

	// Saving by renaming a new file over the given path would leave a regular file here and the
	// real image unchanged.
	EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link is followed, not replaced";
	EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all, std::filesystem::perms(0640));

	Bytes expected;
	for(int track = 0; track < 3; track++) {
		for(int side = 0; side < 2; side++) {
			for(int number = 1; number <= 9; number++) {
				// Only track 1 side 1 takes the new data; the other five sides must still hold
				// their first contents.
				append(expected, track == 1 && side == 1 ? written[size_t(number - 1)].data
				                                         : sector_contents(track, side, number, 512));
			}
		}
	}
	// Opening the real path rather than the link shows that the write reached the target.
	DiskImageHolder<MSA> reopened(real.string());
	expect_sectors(reopened, expected, 3, 2, 9);
}
