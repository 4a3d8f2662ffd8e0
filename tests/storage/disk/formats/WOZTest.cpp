#include "storage/disk/formats/WOZ.hpp"
#include "TemporaryDirectory.hpp"
#include "storage/disk/AppleImageBuilder.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/PCMTrack.hpp"

#include <gtest/gtest.h>

using namespace Storage::Disk;
using namespace AppleImageBuilder;

namespace {

using WOZHolder = DiskImageHolder<WOZ>;

// A pattern of `count` bits that differs from track to track.
std::vector<bool> pattern(size_t count, int seed) {
	std::vector<bool> bits(count);
	uint32_t value = uint32_t(seed) * 2654435761u + 1;
	for(size_t bit = 0; bit < count; bit++) {
		value = value * 1103515245u + 12345u;
		bits[bit] = (value >> 16) & 1;
	}
	return bits;
}

// The bits of a track as the image gives them.
std::vector<bool> bits_at(Disk &disk, int head, int quarter) {
	const auto track = disk.get_track_at_position(Track::Address(head, HeadPosition::quarter_tracks(quarter)));
	if(!track) return {};
	const auto *const pcm = dynamic_cast<PCMTrack *>(track.get());
	EXPECT_NE(pcm, nullptr);
	if(!pcm || pcm->event_sources().empty()) return {};
	return pcm->event_sources().front().segment().data;
}

std::array<uint8_t, 160> empty_map() {
	std::array<uint8_t, 160> map;
	map.fill(0xff);
	return map;
}

} // namespace

// A 5.25-inch WOZ2 image: quarter positions reach the tracks its map gives, with exactly their bits.
TEST(WOZ, QuarterPositionsReadTheTracksTheMapGives) {
	auto map = empty_map();
	map[0] = map[1] = 0; // Track 0 and its first quarter step.
	map[3] = map[4] = map[5] = 1;
	map[8] = 2;
	const std::vector<std::vector<bool>> tracks = {pattern(51200, 0), pattern(50000, 1), pattern(7, 2)};

	TemporaryDirectory directory;
	const auto path =
	    directory.write("disk.woz", woz_file(2, join({info_chunk(2, 1), tmap_chunk(map), woz2_tracks(tracks)})));
	WOZHolder disk(path.string());
	EXPECT_TRUE(disk.get_is_read_only());
	EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(40));
	EXPECT_EQ(disk.get_head_count(), 1);

	EXPECT_EQ(bits_at(disk, 0, 0), tracks[0]);
	EXPECT_EQ(bits_at(disk, 0, 1), tracks[0]);
	EXPECT_TRUE(bits_at(disk, 0, 2).empty());
	EXPECT_EQ(disk.get_track_at_position(Track::Address(0, HeadPosition::quarter_tracks(2))), nullptr);
	EXPECT_EQ(bits_at(disk, 0, 4), tracks[1]);
	EXPECT_EQ(bits_at(disk, 0, 8), tracks[2]);

	// Steps between positions of one track don't change the track under the head.
	const auto at = [](int quarter) { return Track::Address(0, HeadPosition::quarter_tracks(quarter)); };
	EXPECT_FALSE(disk.tracks_differ(at(0), at(1)));
	EXPECT_FALSE(disk.tracks_differ(at(3), at(5)));
	EXPECT_TRUE(disk.tracks_differ(at(1), at(2)));
	EXPECT_TRUE(disk.tracks_differ(at(2), at(3)));
	EXPECT_FALSE(disk.tracks_differ(at(2), at(6))); // Neither has a track.
}

TEST(WOZ, WOZ1TracksAndTheirBitCount) {
	auto map = empty_map();
	map[0] = 0;
	map[4] = 1;
	const auto first = pattern(50000, 3);
	const auto second = pattern(53168, 4);
	Bytes tracks = woz1_track(first, 50000);
	const Bytes overlong = woz1_track(second, 60000);
	tracks.insert(tracks.end(), overlong.begin(), overlong.end());

	TemporaryDirectory directory;
	const auto path =
	    directory.write("disk.woz", woz_file(1, join({info_chunk(1, 1), tmap_chunk(map), chunk("TRKS", tracks)})));
	WOZHolder disk(path.string());
	EXPECT_EQ(bits_at(disk, 0, 0), first);
	// A count beyond the record is cut to the 53,168 bits it can hold.
	EXPECT_EQ(bits_at(disk, 0, 4), second);
}

// 3.5-inch disks map each track and side, not quarter positions.
TEST(WOZ, ThreeAndAHalfInchDisksHaveTwoSidesOfEightyTracks) {
	auto map = empty_map();
	map[2 * 5 + 1] = 0; // WOZ2: track 5, side 2.
	const std::vector<std::vector<bool>> tracks = {pattern(75000, 5)};

	// Later versions of the INFO chunk keep the disk type where it was.
	for(const int version : {2, 3}) {
		SCOPED_TRACE(version);
		TemporaryDirectory directory;
		const auto path = directory.write(
		    "disk.woz", woz_file(2, join({info_chunk(uint8_t(version), 2), tmap_chunk(map), woz2_tracks(tracks)})));
		WOZHolder disk(path.string());
		EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(80));
		EXPECT_EQ(disk.get_head_count(), 2);
		EXPECT_EQ(bits_at(disk, 1, 5 * 4), tracks[0]);
		EXPECT_EQ(bits_at(disk, 1, 5 * 4 + 3), tracks[0]);
		EXPECT_TRUE(bits_at(disk, 0, 5 * 4).empty());
	}

	// WOZ1 maps side two eighty entries on.
	auto woz1_map = empty_map();
	woz1_map[80 + 7] = 0;
	TemporaryDirectory directory;
	const auto path = directory.write("disk.woz", woz_file(1, join({info_chunk(1, 2), tmap_chunk(woz1_map),
	                                                                chunk("TRKS", woz1_track(pattern(100, 6), 100))})));
	WOZHolder disk(path.string());
	EXPECT_EQ(bits_at(disk, 1, 7 * 4), pattern(100, 6));
}

TEST(WOZ, DamagedOrIncompleteFilesAreRefused) {
	auto map = empty_map();
	map[0] = 0;
	const Bytes chunks = join({info_chunk(2, 1), tmap_chunk(map), woz2_tracks({pattern(1000, 7)})});
	const uint32_t zero = 0;
	Bytes wrong_signature = woz_file(2, chunks);
	wrong_signature[7] = 0x0d;

	struct Case {
		const char *name;
		Bytes file;
	};
	const Case cases[] = {
	    {"a stored CRC of zero", woz_file(2, chunks, &zero)},
	    {"a changed byte",
	     [&] {
		     Bytes file = woz_file(2, chunks);
		     file[100] ^= 1;
		     return file;
	     }()},
	    {"no track map", woz_file(2, join({info_chunk(2, 1), woz2_tracks({pattern(1000, 7)})}))},
	    {"no tracks", woz_file(2, join({info_chunk(2, 1), tmap_chunk(map)}))},
	    {"another signature", wrong_signature},
	    {"version 3", woz_file(3, chunks)},
	    {"nothing after the signature", Bytes{'W', 'O', 'Z', '2', 0xff, 0x0a, 0x0d, 0x0a}},
	    {"nothing", Bytes()},
	};
	TemporaryDirectory directory;
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		EXPECT_THROW(WOZ(directory.write("bad.woz", test.file).string()), Error);
	}
	EXPECT_NO_THROW(WOZ(directory.write("good.woz", woz_file(2, chunks)).string()));
}

// Sizes and offsets from the file never reach beyond it: a chunk claiming gigabytes ends the walk, and
// a track holds only the bits the file has.
TEST(WOZ, HostileSizesAndOffsetsStayInsideTheFile) {
	auto map = empty_map();
	map[0] = 0;
	map[4] = 1;
	map[8] = 2;
	Bytes tracks_chunk = woz2_tracks({pattern(4096, 8)});
	Bytes &table = tracks_chunk;                              // The entries start after the chunk's own eight bytes.
	AppleImageBuilder::put_le(table, 8 + 8, 0xffff, 2);       // Track 1 starts far beyond the file...
	AppleImageBuilder::put_le(table, 8 + 12, 0xffff'ffff, 4); // ...with four billion bits.
	AppleImageBuilder::put_le(table, 8 + 16, 3, 2);           // Track 2 starts where track 0 does...
	AppleImageBuilder::put_le(table, 8 + 20, 0xffff'fff0, 4); // ...and runs past the end of the file.

	const Bytes file = woz_file(
	    2, join({info_chunk(2, 1), tmap_chunk(map), tracks_chunk, chunk("META", Bytes(10, 'x'), 0xffff'fff0)}));
	TemporaryDirectory directory;
	WOZHolder disk(directory.write("hostile.woz", file).string());

	EXPECT_EQ(bits_at(disk, 0, 0), pattern(4096, 8));
	const auto beyond = bits_at(disk, 0, 4);
	EXPECT_LE(beyond.size(), 1u);
	EXPECT_EQ(std::count(beyond.begin(), beyond.end(), true), 0);
	const auto cut_short = bits_at(disk, 0, 8);
	EXPECT_EQ(cut_short.size(), (file.size() - 3 * 512) * 8); // The rest of the file from block 3.
	EXPECT_EQ(std::vector<bool>(cut_short.begin(), cut_short.begin() + 4096), pattern(4096, 8));

	// A track map index beyond the map, or a head a 5.25-inch disk lacks.
	EXPECT_EQ(disk.get_track_at_position(Track::Address(1, HeadPosition(0))), nullptr);
}
