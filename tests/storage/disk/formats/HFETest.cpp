/*
 * Builds a three-track, two-sided HFE image in memory, writes it to a temporary folder and opens
 * it through the HFE class. One test reads the sectors, rewrites one side, flushes, then compares
 * the file with the original bytes before reopening it. The other patches single header or
 * track-list fields of the same image and checks which error the constructor throws.
 */
#include "TemporaryDirectory.hpp"
#include "storage/disk/formats/SectorChecks.hpp"
#include "storage/disk/formats/TrackLevelImages.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/disk/formats/HFE.hpp"

#include <gtest/gtest.h>

using namespace Storage::Disk;
using namespace TrackLevelImages;
using Storage::Encodings::MFM::Density;

namespace {

// Three tracks of two sides, each side one double-density revolution: 100,000 cells, 12,500 bytes.
Bytes three_tracks() {
	std::vector<std::vector<std::vector<bool>>> tracks;
	for(int track = 0; track < 3; track++) {
		tracks.push_back({mfm_cells(nine_sectors(track, 0)), mfm_cells(nine_sectors(track, 1))});
	}
	return hfe(tracks, 2);
}

} // namespace

TEST(HFE, TracksReadAndAreWrittenBackAtTheirStoredLength) {
	TemporaryDirectory folder;
	const Bytes original = three_tracks();
	const auto path = folder.write("disk.hfe", original).string();

	const auto written = nine_sectors(1, 1, 0x77);
	{
		// The holder lives in this inner scope so that it is gone before the file's bytes are read
		// back below.
		auto disk = std::make_shared<DiskImageHolder<HFE>>(path);
		EXPECT_EQ(disk->get_head_count(), 2);
		EXPECT_EQ(disk->get_maximum_head_position(), HeadPosition(3));
		EXPECT_FALSE(disk->get_is_read_only());
		for(int track = 0; track < 3; track++) {
			for(int side = 0; side < 2; side++)
				expect_sectors(*disk, Density::Double, side, track, nine_sectors(track, side));
		}

		// A revolution of the track as a drive returns it: 12,500 bytes of cells.
		const auto track = disk->get_track_at_position(Track::Address(0, HeadPosition(0)));
		EXPECT_EQ(static_cast<const PCMTrack &>(*track).event_sources()[0].segment().data.size(), 100000u);

		// Side 1 of track 1 rewritten, at a slightly different rate than the file's.
		std::vector<bool> cells = mfm_cells(written);
		// The 1,000 extra empty cells make the new track longer than the 100,000 stored. It has to
		// be fitted to the stored length, or the size comparison below would fail.
		cells.resize(101000, false);
		disk->set_track_at_position(Track::Address(1, HeadPosition(1)),
		                            std::make_shared<PCMTrack>(PCMSegment({1, 1}, cells)));
		disk->flush_tracks();
	}

	// The file keeps its layout; only side 1's halves of track 1's blocks change.
	const Bytes after = TemporaryDirectory::read(path);
	ASSERT_EQ(after.size(), original.size());
	// The track list starts at 512 with four bytes a track, so 516 holds track 1's position,
	// little-endian and in 512-byte units: a stored 2 would mean offset 1024.
	const size_t start = size_t(original[516] | original[517] << 8) * 512;
	// A 512-byte block carries 256 bytes of each side, so 12,500 bytes round up to 49 blocks.
	const size_t blocks = (12500 + 255) / 256;
	bool only_side_one = true, side_one_changed = false;
	for(size_t offset = 0; offset < after.size(); offset++) {
		const bool in_side_one = offset >= start && offset < start + blocks * 512 && (offset - start) % 512 >= 256;
		// The conditional picks which flag to assign. A difference inside side 1's halves sets
		// side_one_changed to true; one elsewhere sets only_side_one to false, and nothing sets it
		// back.
		if(after[offset] != original[offset]) (in_side_one ? side_one_changed : only_side_one) = in_side_one;
	}
	EXPECT_TRUE(only_side_one);
	EXPECT_TRUE(side_one_changed);

	DiskImageHolder<HFE> reopened(path);
	expect_sectors(reopened, Density::Double, 1, 1, written);
	expect_sectors(reopened, Density::Double, 0, 1, nine_sectors(1, 0));
	expect_sectors(reopened, Density::Double, 1, 2, nine_sectors(2, 1));
}

TEST(HFE, HeadersAndTrackListsAreCheckedAgainstTheFile) {
	const Bytes good = three_tracks();
	const auto patched = [&](size_t offset, uint64_t value, int size) {
		Bytes file = good;
		put_le(file, offset, value, size);
		return file;
	};

	// Each patched case changes one field of a fresh copy, so nothing else can cause the refusal.
	// Offsets 512 + 8 and 512 + 10 are the position and length of track 2.
	const struct {
		const char *name;
		Bytes file;
		int error; // 0: accepted.
	} cases[] = {
	    {"well formed", good, 0},
	    {"another signature", patched(0, 'X', 1), Error::InvalidFormat},
	    {"revision 1", patched(8, 1, 1), Error::UnknownVersion},
	    {"no tracks", patched(9, 0, 1), Error::InvalidFormat},
	    {"three sides", patched(10, 3, 1), Error::InvalidFormat},
	    {"a track list beyond the file", patched(18, 0x1000, 2), Error::InvalidFormat},
	    {"a track beyond the file", patched(512 + 8, 0x8000, 2), Error::InvalidFormat},
	    {"a track longer than the file", patched(512 + 10, 0xfffe, 2), Error::InvalidFormat},
	    {"the last track cut short", Bytes(good.begin(), good.end() - 300), Error::InvalidFormat},
	    {"shorter than a header", Bytes(good.begin(), good.begin() + 12), Error::InvalidFormat},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		const auto path = folder.write("disk.hfe", test.file).string();
		if(!test.error) {
			EXPECT_NO_THROW(HFE image(path));
			continue;
		}
		// The exception is caught by hand because its value matters, not just its type.
		try {
			HFE image(path);
			ADD_FAILURE() << "accepted";
		} catch(Error error) {
			EXPECT_EQ(error, test.error);
		}
	}
}
