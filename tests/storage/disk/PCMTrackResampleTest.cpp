#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// Where a track's cells are, as add_segment lays `segment` over them, worked out a cell at a time on a
// std::vector<bool>: each written cell goes to the track cell its middle falls in; without clamping, a
// write past the index hole wraps to the start, and only the last revolution of a longer one survives.
void lay_cell_by_cell(std::vector<bool> &track, const Time &start, const PCMSegment &segment, bool clamp) {
	const auto track_bits = int64_t(track.size()), write_bits = int64_t(segment.data.size());
	if(!track_bits || !write_bits || !start.clock_rate) return;
	const Time end_time = start + segment.length();
	const auto start_bit = int64_t(uint64_t(start.length) * uint64_t(track_bits) / start.clock_rate);
	const auto end_bit = int64_t(uint64_t(end_time.length) * uint64_t(track_bits) / end_time.clock_rate);
	const int64_t span = std::max<int64_t>(end_bit - start_bit, 0);
	const auto position = [&](int64_t index) {
		return start_bit + span / (2 * write_bits) + span * index / write_bits;
	};

	if(clamp || end_bit <= track_bits) {
		for(int64_t bit = start_bit; bit < std::min(track_bits, end_bit); ++bit)
			track[size_t(bit)] = false;
		for(int64_t index = 0; index < write_bits; ++index) {
			if(!segment.data[size_t(index)]) continue;
			if(position(index) >= track_bits) break;
			track[size_t(position(index))] = true;
		}
		return;
	}
	for(int64_t bit = 0; bit < track_bits; ++bit) {
		if(span >= track_bits || bit < end_bit % track_bits || bit >= start_bit) track[size_t(bit)] = false;
	}
	for(int64_t index = write_bits - 1; index >= 0; --index) {
		if(!segment.data[size_t(index)]) continue;
		if(position(index) < end_bit - track_bits) break;
		track[size_t(position(index) % track_bits)] = true;
	}
}

// The resampled cells as a blank track of std::vector<bool> with every segment laid over it would give.
BitString laid_cell_by_cell(const PCMTrack &original, unsigned bits_per_track) {
	std::vector<bool> reference(std::max(bits_per_track, 1u), false);
	Time start(0, 1);
	for(const auto &source : original.event_sources()) {
		lay_cell_by_cell(reference, start, source.segment(), true);
		start += source.get_length();
	}
	return reference;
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

// A write laid into a track at the drive's resolution, a word at a time, puts each of its 1s where the
// cell-by-cell way does and clears the rest of its span: within the track, up to the index hole when
// clamped, and wrapping past it when not, including writes of more than a revolution.
TEST(StoragePCMTrackResample, WritesLandWhereTheCellByCellWayPutsThem) {
	std::mt19937 generator(99);
	constexpr unsigned Cells = 3'200'000;
	const BitString background = random_cells(generator, Cells, 9);
	struct Case {
		const char *name;
		Time start;
		size_t cells;
		Time bit_length; // In revolutions.
		bool clamp;
	};
	const Case cases[] = {
	    {"mid-track", Time(1, 3), 5'000, Time(1, 51'200), false},
	    {"from the index hole", Time(0, 1), 64, Time(1, 51'200), false},
	    {"unaligned, finer than the track", Time(12'345, 1'000'000), 70'001, Time(1, 6'400'001), false},
	    {"past the index hole, clamped", Time(9, 10), 10'000, Time(1, 51'200), true},
	    {"past the index hole, wrapping", Time(9, 10), 10'000, Time(1, 51'200), false},
	    {"a revolution and a half, wrapping", Time(1, 7), 76'800, Time(1, 51'200), false},
	    {"a revolution and a half, clamped", Time(1, 7), 76'800, Time(1, 51'200), true},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const PCMSegment write(test.bit_length, random_cells(generator, test.cells, 3));
		PCMTrack track(PCMSegment(Time(1, 1), background));
		track.add_segment(test.start, write, test.clamp);

		std::vector<bool> expected = background;
		lay_cell_by_cell(expected, test.start, write, test.clamp);
		const auto &cells = track.event_sources().front().segment().data;
		EXPECT_TRUE(cells == expected);
		EXPECT_FALSE(cells == background) << "the write changed nothing";
	}
}
