/*
 * Builds DMK disk images in memory, writes each to a temporary folder and checks what the DMK
 * reader makes of it. Sector layouts are turned into track bytes plus a list of pointers to the ID
 * fields, and the tracks are joined behind a header. The same layouts then serve as the expected
 * answer when the tracks are decoded again. Other checks look at the PCM segments directly, or at
 * which damaged files are refused on opening.
 */
#include "TemporaryDirectory.hpp"
#include "storage/disk/formats/SectorChecks.hpp"
#include "storage/disk/formats/TrackLevelImages.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/disk/formats/DMK.hpp"

#include <gtest/gtest.h>

using namespace Storage::Disk;
using namespace TrackLevelImages;
using Storage::Encodings::MFM::Density;

namespace {

// The length of a whole track record, including its 128-byte pointer table. That leaves 6400 - 128
// = 6272 bytes of data, the figure passed when a track is built.
constexpr uint16_t TrackLength = 6400;

// Numbers start at 1, so sector n is at index n - 1: `layouts[4]` below is sector 5.
std::vector<SectorLayout> sectors(int track, int side, int count, int size) {
	std::vector<SectorLayout> result;
	for(int number = 1; number <= count; number++)
		result.push_back(sector_layout(track, side, number, size));
	return result;
}

} // namespace

TEST(DMK, DoubleSidedMFMImagesReadSectorBySector) {
	// The header counts cylinders: 3 of them, on two sides, are 6 track records.
	std::vector<DMKTrack> tracks;
	// Records go in cylinder by cylinder, side 0 before side 1, so track 2, side 1 is record 5.
	// Swapping the loops would put sectors under the wrong address.
	for(int track = 0; track < 3; track++) {
		for(int side = 0; side < 2; side++) {
			auto layouts = sectors(track, side, 16, 1);
			layouts[4].deleted = true;
			tracks.push_back(dmk_track(layouts, true, TrackLength - 128));
		}
	}
	TemporaryDirectory folder;
	DiskImageHolder<DMK> disk(folder.write("disk.dmk", dmk(3, TrackLength, 0, tracks)).string());
	EXPECT_EQ(disk.get_head_count(), 2);
	EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(3));
	EXPECT_TRUE(disk.get_is_read_only());
	for(int track = 0; track < 3; track++) {
		for(int side = 0; side < 2; side++) {
			auto layouts = sectors(track, side, 16, 1);
			layouts[4].deleted = true;
			expect_sectors(disk, Density::Double, side, track, layouts);
		}
	}
}

TEST(DMK, FMFieldsSingleDensityImagesAndBareTracks) {
	TemporaryDirectory folder;

	// A single-density image: FM throughout, a byte per byte.
	{
		const auto layouts = sectors(0, 0, 9, 1);
		const auto path = folder.write("sd.dmk", dmk(1, 3000, 0x50, {dmk_track(layouts, false, 3000 - 128)})).string();
		DiskImageHolder<DMK> disk(path);
		EXPECT_EQ(disk.get_head_count(), 1);
		expect_sectors(disk, Density::Single, 0, 0, layouts);
	}

	// A double-density track with its first sector in FM: each FM byte stored twice, the rest MFM.
	{
		const auto fm = sectors(0, 0, 1, 1);
		const auto mfm = std::vector<SectorLayout>{sector_layout(0, 0, 2, 1), sector_layout(0, 0, 3, 1)};
		const auto fm_raw = dmk_track(fm, false, 0);
		DMKTrack track;
		for(const auto byte : fm_raw.data)
			track.data.insert(track.data.end(), {byte, byte});
		// Pointers count from the start of the 128-byte table, so only the part beyond 128
		// doubles. A field at data byte 20 has pointer 148; doubled it is at byte 40, pointer 168
		// = 148 * 2 - 128.
		track.pointers.push_back(uint16_t(fm_raw.pointers[0] * 2 - 128));
		const auto mfm_raw = dmk_track(mfm, true, 0);
		// The MFM fields move up by the length of the doubled FM bytes, so this must run before
		// the MFM data is appended and changes that length.
		for(const auto pointer : mfm_raw.pointers)
			track.pointers.push_back(uint16_t(pointer + track.data.size()));
		append(track.data, mfm_raw.data);

		const auto path = folder.write("mixed.dmk", dmk(1, TrackLength, 0x10, {track})).string();
		DiskImageHolder<DMK> disk(path);
		const auto read = disk.get_track_at_position(Track::Address(0, HeadPosition(0)));
		ASSERT_NE(read, nullptr);
		const auto &segments = static_cast<const PCMTrack &>(*read).event_sources();
		// The gap ahead of the FM field is read as MFM although its bytes are doubled too, which
		// accounts for the first segment.
		ASSERT_EQ(segments.size(), 3u) << "MFM, then FM for the field, then MFM again";
		expect_sectors(disk, Density::Single, 0, 0, fm);
		expect_sectors(disk, Density::Double, 0, 0, mfm);
	}

	// No pointers: the bytes as they stand, one MFM segment.
	{
		const Bytes data(TrackLength - 128, 0x4e);
		const auto path = folder.write("bare.dmk", dmk(1, TrackLength, 0x10, {DMKTrack{{}, data}})).string();
		DMK image(path);
		const auto read = image.get_track_at_position(Track::Address(0, HeadPosition(0)));
		const auto &segments = static_cast<const PCMTrack &>(*read).event_sources();
		ASSERT_EQ(segments.size(), 1u);
		BitString expected;
		// Encoded as ordinary data, with no address marks: a track that lists no fields must not
		// gain any.
		Storage::Encodings::MFM::GetMFMEncoder(expected)->add_bytes(data.size(), 0x4e);
		EXPECT_EQ(segments[0].segment().data, expected);
	}
}

TEST(DMK, HostileHeadersAndTracks) {
	// The header claims two cylinders but only one record follows, so track 1 lies beyond the end
	// of the file.
	const auto good = dmk(2, TrackLength, 0x10, {dmk_track(sectors(0, 0, 9, 2), true, TrackLength - 128)});
	const auto patched = [&](size_t offset, uint64_t value, int size) {
		Bytes file = good;
		put_le(file, offset, value, size);
		return file;
	};

	// Pointers past the data, into the table, and a field whose size code runs it to the end.
	DMKTrack wild = dmk_track(sectors(0, 0, 2, 2), true, TrackLength - 128);
	// Without the top bit these are 32752, far past the 6272 data bytes, and 16, which is inside
	// the table.
	wild.pointers.push_back(0xfff0);
	wild.pointers.push_back(0x8010);
	// Masks off the flag bit and the table length to reach the ID field, whose fifth byte is the
	// size code.
	wild.data[(wild.pointers[0] & 0x7fff) - 128 + 4] = 0xff;
	DMKTrack markless{{0x8000 | 200}, Bytes(TrackLength - 128, 0x4e)}; // An ID field with no data mark after it.

	const struct {
		const char *name;
		Bytes file;
		bool opens;
	} cases[] = {
	    {"well formed", good, true},
	    {"a write-protect byte of 0x7f", patched(0, 0x7f, 1), false},
	    {"tracks of under 128 bytes", patched(2, 127, 2), false},
	    {"bytes 12 to 15 not zero", patched(12, 1, 1), false},
	    {"no tracks", patched(1, 0, 1), false},
	    {"shorter than a track", Bytes(good.begin(), good.begin() + 200), false},
	    {"pointers past the data", dmk(1, TrackLength, 0x10, {wild}), true},
	    {"no data mark", dmk(1, TrackLength, 0x10, {markless}), true},
	};
	// Bad headers must throw from the constructor, while bad pointers must still open and yield a
	// track.
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		const auto path = folder.write("disk.dmk", test.file).string();
		if(!test.opens) {
			EXPECT_THROW(DMK image(path), Error);
			continue;
		}
		DMK image(path);
		EXPECT_NE(image.get_track_at_position(Track::Address(0, HeadPosition(0))), nullptr);
		// For the one-cylinder images this is track 0 again; only the well-formed file reaches
		// past its end here.
		EXPECT_NE(image.get_track_at_position(
		              Track::Address(0, HeadPosition(image.get_maximum_head_position().as_int() - 1))),
		          nullptr)
		    << "a track beyond the end of the file reads as blank";
	}
}
