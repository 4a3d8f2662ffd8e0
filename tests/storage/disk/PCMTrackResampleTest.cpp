#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

// A drive patches writes into a copy of the track resampled at a fine resolution. The copy is built
// a word at a time; these check it against the cell-by-cell way of building it, a blank track with
// each segment laid over it in turn, and that the copy still reads back as the original.

using namespace Storage::Disk;
using Storage::Time;

namespace {

BitString random_cells(std::mt19937 &generator, size_t count, int one_in) {
	BitString cells;
	for(size_t index = 0; index < count; ++index)
		cells.push_back(generator() % uint32_t(one_in) == 0);
	return cells;
}

// The resampled cells as a blank track of std::vector<bool> with every segment laid over it would give.
BitString laid_cell_by_cell(const PCMTrack &original, unsigned bits_per_track) {
	PCMTrack reference(bits_per_track);
	Time start(0, 1);
	for(const auto &source : original.event_sources()) {
		reference.add_segment(start, source.segment(), true);
		start += source.get_length();
	}
	return reference.event_sources().front().segment().data;
}

} // namespace

TEST(StoragePCMTrackResample, MatchesTheCellByCellCopy) {
	std::mt19937 generator(2024);
	struct Case {
		std::string name;
		// Each segment's cell count, its bit length and one cell in how many is a 1.
		std::vector<std::tuple<size_t, Time, int>> segments;
		bool weak_cells;
		std::vector<unsigned> resolutions;
	};
	const std::vector<Case> cases = {
	    {"one segment", {{51'024, Time(1, 1), 3}}, false, {3'200'000, 51'024, 1000, 0}},
	    {"an odd cell count", {{50'001, Time(1, 1), 2}}, false, {3'200'000, 100'003, 777}},
	    {"segments of three cell lengths",
	     {{4'000, Time(4, 1'000'000), 3}, {333, Time(7, 1'000'000), 2}, {20'000, Time(3, 1'000'000), 5}},
	     false,
	     {3'200'000, 24'333, 99}},
	    {"bit lengths that halve only by doubling",
	     {{1'001, Time(3, 2'000'000'001), 2}, {999, Time(5, 4'000'000'003), 4}},
	     false,
	     {3'200'000, 64, 1}},
	    {"weak cells, which a copy drops", {{6'656 * 8, Time(1, 1), 4}}, true, {3'200'000, 4'096}},
	    {"all ones, squeezed and stretched", {{8'192, Time(1, 1), 1}}, false, {3'200'000, 8'192, 5'000}},
	    {"no ones", {{10'000, Time(1, 1), 1 << 30}}, false, {3'200'000}},
	};

	for(const auto &test : cases) {
		std::vector<PCMSegment> segments;
		for(const auto &[count, bit_length, one_in] : test.segments) {
			PCMSegment segment(bit_length, random_cells(generator, count, one_in));
			if(test.weak_cells) segment.fuzzy_mask = random_cells(generator, count, 7);
			segments.push_back(std::move(segment));
		}
		PCMTrack original(segments);

		for(const unsigned resolution : test.resolutions) {
			SCOPED_TRACE(test.name + " at " + std::to_string(resolution) + " cells");
			std::unique_ptr<PCMTrack> resampled(PCMTrack::resampled_clone(&original, resolution));
			ASSERT_TRUE(resampled);
			ASSERT_EQ(resampled->event_sources().size(), 1u);
			const auto &segment = resampled->event_sources().front().segment();
			EXPECT_TRUE(segment.fuzzy_mask.empty());
			EXPECT_TRUE(segment.data == laid_cell_by_cell(original, resolution));
			EXPECT_EQ(segment.length(), Time(1, 1));
		}
	}
}

// A formatted track resampled at the drive's resolution reads back, at its own cell length, cell for cell.
TEST(StoragePCMTrackResample, ReadsBackAsTheOriginal) {
	std::mt19937 generator(7);
	BitString cells;
	while(cells.size() < 51'000) {
		// Runs of one to three cells per transition, as a GCR track has.
		cells.append_bits(1, int(1 + generator() % 3));
	}
	PCMTrack original(PCMSegment(Time(1, 1), cells));
	std::unique_ptr<PCMTrack> resampled(PCMTrack::resampled_clone(&original, 3'200'000));
	ASSERT_TRUE(resampled);
	EXPECT_TRUE(serialise_track(*resampled, Time(1, uint32_t(cells.size()))).data == cells);
}
