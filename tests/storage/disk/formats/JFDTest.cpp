/*
 * Builds JFD images from lists of sectors and checks how the JFD class reads them, both plain and
 * gzip-compressed. The first test compares each sector with the contents it was made from, leaving
 * out one track and one data field. The second counts log messages through a temporary sink, then
 * feeds in files with damaged offsets or excessive sizes.
 */
#include "TemporaryDirectory.hpp"
#include "storage/disk/formats/TrackLevelImages.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/disk/formats/JFD.hpp"
#include "utility/Log.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace Storage::Disk;
using namespace TrackLevelImages;
using Storage::Encodings::MFM::Density;

namespace {

// The ASSERT macros return from the enclosing function, which must therefore return void. They end
// this helper only, not the test that calls it.
void write_gzip(const std::filesystem::path &path, const Bytes &contents) {
	const gzFile file = gzopen(path.c_str(), "wb");
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(gzwrite(file, contents.data(), unsigned(contents.size())), int(contents.size()));
	// Closing writes out what zlib still buffers; until then the file is incomplete.
	gzclose(file);
}

// Five 1024-byte sectors on each side of each track, as an Archimedes formats them.
std::vector<std::array<JFDTrack, 2>> archimedes_tracks(int count) {
	std::vector<std::array<JFDTrack, 2>> tracks(static_cast<size_t>(count));
	for(int track = 0; track < count; track++) {
		for(int side = 0; side < 2; side++) {
			for(uint8_t number = 0; number < 5; number++) {
				// The leading 3 is the size code, 128 << 3 = 1024, which the reading test expects
				// back as the sector's size.
				tracks[size_t(track)][size_t(side)].sectors.push_back(
				    {3, number, 0xff, sector_contents(track, side, number, 1024)});
			}
		}
	}
	return tracks;
}

} // namespace

TEST(JFD, CompressedAndPlainImagesReadSectorBySector) {
	auto tracks = archimedes_tracks(4);
	tracks[2][1].absent = true;
	tracks[1][0].sectors[2].data.clear(); // An ID field alone.
	const Bytes contents = jfd(tracks);

	// Both passes use the same file name, so compression can be recognised only from the contents.
	for(const bool compressed : {false, true}) {
		SCOPED_TRACE(compressed ? "gzip" : "plain");
		TemporaryDirectory folder;
		const auto path = folder / "disk.jfd";
		if(compressed) {
			write_gzip(path, contents);
		} else {
			folder.write("disk.jfd", contents);
		}
		DiskImageHolder<JFD> disk(path.string());
		EXPECT_EQ(disk.get_head_count(), 2);
		EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(4));
		EXPECT_EQ(disk.get_track_at_position(Track::Address(1, HeadPosition(2))), nullptr);

		Storage::Encodings::MFM::Parser parser(Density::Double, &disk);
		for(int track = 0; track < 4; track++) {
			for(int side = 0; side < 2; side++) {
				// The absent track was already checked to be null above, and it still counts
				// towards the four head positions.
				if(track == 2 && side == 1) continue;
				for(uint8_t number = 0; number < 5; number++) {
					const auto *const sector = parser.sector(side, track, number);
					if(track == 1 && side == 0 && number == 2) {
						EXPECT_EQ(sector, nullptr);
						continue;
					}
					ASSERT_NE(sector, nullptr) << track << " " << side << " " << int(number);
					EXPECT_EQ(sector->size, 3);
					EXPECT_EQ(sector->samples.at(0), sector_contents(track, side, number, 1024));
				}
			}
		}
	}
}

TEST(JFD, TimeOffsetsAreReportedOnceAndHostileFilesRefused) {
	std::vector<std::string> lines;
	Log::set_sink([&](Log::Priority, std::string_view line) { lines.emplace_back(line); });
	{
		auto tracks = archimedes_tracks(2);
		for(auto &pair : tracks) {
			for(auto &track : pair) {
				for(auto &sector : track.sectors)
					sector.time_offset = 0x10;
			}
		}
		TemporaryDirectory folder;
		JFD image(folder.write("disk.jfd", jfd(tracks)).string());
		// Two tracks of side 0 are fetched, ten sectors with an offset between them, yet one
		// message is expected.
		for(int track = 0; track < 2; track++)
			image.get_track_at_position(Track::Address(0, HeadPosition(track)));
	}
	// The sink holds a reference to the local vector, so it must be removed before that vector
	// goes away.
	Log::set_sink(nullptr);
	EXPECT_EQ(std::count(lines.begin(), lines.end(), "JFD unimplemented: sector time offsets"), 1);

	const Bytes good = jfd(archimedes_tracks(2));
	const auto patched = [&](size_t offset, uint32_t value) {
		Bytes file = good;
		put_le(file, offset, value, 4);
		return file;
	};
	TemporaryDirectory folder;
	// Offset 28 holds the start of the sector table, and the track table runs from 36 up to it at
	// eight bytes a track. A value of 10 therefore lies before the track table, and 36 + 8000
	// implies 1,000 tracks.
	const struct {
		const char *name;
		Bytes file;
	} refused[] = {
	    {"another signature", patched(0, 0x4944464b)},
	    {"shorter than its header", Bytes(good.begin(), good.begin() + 30)},
	    {"sector table before the track table", patched(28, 10)},
	    {"data area beyond the file", patched(32, 0x01000000)},
	    {"a thousand tracks", patched(28, 36 + 8000)},
	};
	for(const auto &test : refused) {
		SCOPED_TRACE(test.name);
		EXPECT_ANY_THROW(JFD image(folder.write("bad.jfd", test.file).string()));
	}

	// A file that inflates beyond any floppy's image is refused without being held whole.
	write_gzip(folder / "bomb.jfd", [&] {
		// The bomb is 9,437,184 bytes and begins with a valid image, so its headers give no reason
		// for refusal. The zeros compress to very little.
		Bytes bomb = good;
		bomb.resize(9 << 20, 0);
		return bomb;
	}());
	EXPECT_ANY_THROW(JFD image((folder / "bomb.jfd").string()));

	// Sector lists reaching past the data and sectors too large to record don't stop a track.
	auto big = archimedes_tracks(1);
	// The size code is raised from 3 while the data stays at 1,024 bytes.
	big[0][0].sectors[0].flags_and_size = 0x0f;
	// Offset 36 is the first track-table entry. A value this close to 2^32 would wrap if a small
	// offset were added in 32 bits: 0xfffffff0 + 16 is 0.
	JFD wild_image(folder.write("wild.jfd", patched(36, 0xfffffff0)).string());
	EXPECT_NE(wild_image.get_track_at_position(Track::Address(0, HeadPosition(0))), nullptr);
	JFD big_image(folder.write("big.jfd", jfd(big)).string());
	EXPECT_NE(big_image.get_track_at_position(Track::Address(0, HeadPosition(0))), nullptr);
}
