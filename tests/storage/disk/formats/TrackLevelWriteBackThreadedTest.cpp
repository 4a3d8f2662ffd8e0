#include "TemporaryDirectory.hpp"
#include "storage/disk/formats/TrackLevelImages.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/formats/HFE.hpp"
#include "storage/disk/formats/MSA.hpp"

#include <gtest/gtest.h>

using namespace Storage::Disk;
using namespace TrackLevelImages;

namespace {

// A track written and flushed, then, while the holder's worker replaces the file, every other track read
// for the first time on this thread: each read must see the old file or the new one whole.
template <typename Format> void read_during_write_back(const std::string &path, int tracks, int heads) {
	std::vector<SectorLayout> layouts;
	for(int number = 1; number <= 9; number++)
		layouts.push_back(sector_layout(0, 0, number, 2, 0x33));
	for(int round = 0; round < 4; round++) {
		DiskImageHolder<Format> disk(path);
		disk.set_track_at_position(Track::Address(0, HeadPosition(0)),
		                           std::make_shared<PCMTrack>(PCMSegment({1, 1}, mfm_cells(layouts))));
		disk.flush_tracks();
		for(int track = 1; track < tracks; track++) {
			for(int head = 0; head < heads; head++) {
				EXPECT_NE(disk.get_track_at_position(Track::Address(head, HeadPosition(track))), nullptr);
			}
		}
	}
}

} // namespace

TEST(TrackLevelWriteBackThreaded, ReadsWhileMSAAndHFEFilesAreReplaced) {
	TemporaryDirectory folder;
	read_during_write_back<MSA>(folder.write("disk.msa", msa_plain(9, 1, 0, 9)).string(), 10, 2);

	std::vector<std::vector<std::vector<bool>>> tracks(
	    10, {std::vector<bool>(100000, false), std::vector<bool>(100000, false)});
	read_during_write_back<HFE>(folder.write("disk.hfe", hfe(tracks, 2)).string(), 10, 2);
}
