#include "storage/disk/PCMTrack.hpp"
#include "storage/RandomSource.hpp"
#include "storage/disk/TrackSerialiser.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace Storage::Disk;
using Storage::Time;
using Type = Track::Event::Type;

namespace {

std::vector<bool> bits_of(const char *text) {
	std::vector<bool> bits;
	for(; *text; ++text)
		bits.push_back(*text == '1');
	return bits;
}

void expect_event(const Track::Event &event, Type type, Time length) {
	EXPECT_EQ(event.type, type);
	EXPECT_EQ(event.length.length, length.length);
	EXPECT_EQ(event.length.clock_rate, length.clock_rate);
}

// Sums event lengths over one revolution exactly.
Time revolution_length(Track &track) {
	track.seek_to(0.0f);
	Time total;
	for(int c = 0; c < 10'000'000; ++c) {
		const auto event = track.get_next_event();
		total += event.length;
		if(event.type == Type::IndexHole) break;
	}
	total.simplify();
	return total;
}

uint32_t pcm_rand_state = 7;
int pcm_seeded_rand() {
	pcm_rand_state = pcm_rand_state * 1103515245u + 12345u;
	return int(pcm_rand_state & 0x7fff'ffff);
}

} // namespace

TEST(StoragePCMSegment, EventsSitMidCellAndEndWithTheTail) {
	// Bits 0 1 0 0 1 at 2/10: transitions at 1½ bits, then three bits later, then the half bit left.
	PCMSegmentEventSource source(PCMSegment(Time(2, 10), bits_of("01001")));
	expect_event(source.get_next_event(), Type::FluxTransition, Time(3, 10));
	expect_event(source.get_next_event(), Type::FluxTransition, Time(6, 10));
	expect_event(source.get_next_event(), Type::IndexHole, Time(1, 10));
	expect_event(source.get_next_event(), Type::IndexHole, Time(0, 10));

	// An odd bit length is doubled so that half a bit is whole.
	PCMSegmentEventSource odd(PCMSegment(Time(1, 5), bits_of("01001")));
	expect_event(odd.get_next_event(), Type::FluxTransition, Time(3, 10));

	// No transitions: a single index hole covering the segment.
	PCMSegmentEventSource quiet(PCMSegment(Time(2, 10), bits_of("0000")));
	expect_event(quiet.get_next_event(), Type::IndexHole, Time(8, 10));

	// Seeking lands on the last cell centre at or before the time asked.
	source.reset();
	EXPECT_FLOAT_EQ(source.seek_to(0.05f), 0.0f);
	EXPECT_FLOAT_EQ(source.seek_to(0.35f), 0.3f);
	expect_event(source.get_next_event(), Type::FluxTransition, Time(6, 10));
	EXPECT_FLOAT_EQ(source.seek_to(2.0f), 1.0f);
	EXPECT_EQ(source.get_next_event().type, Type::IndexHole);
}

// Transitions are found however far apart they are, including across the edges of the 64-cell words
// the reader scans, and after a patch the reader sees the patched cells.
TEST(StoragePCMSegment, TransitionsAcrossLongRunsOfEmptyCells) {
	const std::vector<std::vector<size_t>> cases = {
	    {}, {0}, {63}, {64}, {199}, {0, 63, 64, 127, 128, 199}, {1, 130}, {62, 65, 190},
	};
	for(const auto &ones : cases) {
		std::vector<bool> bits(200, false);
		for(const auto one : ones)
			bits[one] = true;
		PCMSegmentEventSource source(PCMSegment(Time(2, 1000), bits));

		// Each transition is timed from the previous one, the first from half a cell into the segment.
		int64_t previous = -1;
		for(const auto one : ones) {
			const auto event = source.get_next_event();
			EXPECT_EQ(event.type, Type::FluxTransition);
			EXPECT_EQ(event.length, Time(uint32_t(2 * (int64_t(one) - previous) - (previous < 0 ? 1 : 0)), 1000));
			previous = int64_t(one);
		}
		const auto end = source.get_next_event();
		EXPECT_EQ(end.type, Type::IndexHole);
		EXPECT_EQ(end.length, Time(uint32_t(2 * (199 - previous) + (previous < 0 ? 0 : 1)), 1000));
	}

	PCMTrack track(200);
	track.add_segment(Time(1, 2), PCMSegment(Time(1, 200), bits_of("1")), true);
	track.seek_to(0.0f);
	const auto event = track.get_next_event();
	EXPECT_EQ(event.type, Type::FluxTransition);
	EXPECT_NEAR(event.length.as_float(), 100.5f / 200.0f, 1e-6f);
}

TEST(StoragePCMSegment, BytesRotateAndAppend) {
	PCMSegment segment(std::vector<uint8_t>{0xa5, 0x01});
	EXPECT_EQ(segment.data, bits_of("1010010100000001"));
	EXPECT_EQ(segment.length_of_a_bit, Time(1, 1));
	segment.rotate_right(3);
	EXPECT_EQ(segment.data, bits_of("0011010010100000"));
	segment += PCMSegment(Time(5, 7), bits_of("11"));
	EXPECT_EQ(segment.data.size(), 18u);
	EXPECT_EQ(segment.length_of_a_bit, Time(1, 1));
}

TEST(StoragePCMTrack, SegmentsFillExactlyOneRevolution) {
	// Segments at different bit lengths and units keep their proportions and together last exactly
	// one revolution; boundaries are invisible and there is one index hole per revolution.
	const std::vector<PCMSegment> segments = {
	    PCMSegment(Time(1, 250'000), std::vector<bool>(3125 * 8, false)),
	    PCMSegment(Time(1, 500'000), bits_of("0101001")),
	    PCMSegment(Time(3, 7), {}), // No cells: ignored.
	    PCMSegment(Time(2, 1'000'000), bits_of("1000000000100000")),
	};
	PCMTrack track(segments);
	EXPECT_EQ(revolution_length(track), Time(1, 1));

	int index_holes = 0, transitions = 0;
	track.seek_to(0.0f);
	for(int c = 0; c < 12; ++c) {
		const auto event = track.get_next_event();
		index_holes += event.type == Type::IndexHole;
		transitions += event.type == Type::FluxTransition;
	}
	EXPECT_EQ(index_holes, 2);
	EXPECT_EQ(transitions, 10);

	// The event after the first segment carries its tail plus the second's lead-in: 25000 cells of
	// 4 µs then 1½ cells of 2 µs, over a revolution of 0.1 s + 14 µs + 32 µs.
	track.seek_to(0.0f);
	const auto first = track.get_next_event();
	EXPECT_NEAR(first.length.as_float(), (0.1 + 3e-6) / 0.100046, 1e-6);
}

TEST(StoragePCMTrack, RandomBitsSerialiseBackUnchanged) {
	std::mt19937 random(42);
	for(const size_t bit_count : {size_t(6250 * 8), size_t(12500 * 16)}) {
		SCOPED_TRACE(bit_count);
		// Random data with no run of more than three zeros, as an encoding would record it.
		std::vector<bool> bits;
		int zeros = 0;
		while(bits.size() < bit_count) {
			const bool bit = zeros == 3 || (random() & 1);
			bits.push_back(bit);
			zeros = bit ? 0 : zeros + 1;
		}
		// Leading and trailing empty cells, which sit against the index hole, included.
		for(const bool first_and_last : {false, true}) {
			bits.front() = bits.back() = first_and_last;
			const PCMTrack track{PCMSegment(Time(1, 1), bits)};
			const auto segment = serialise_track(track, Time(1, uint32_t(bit_count)));
			EXPECT_EQ(segment.length_of_a_bit, Time(1, uint32_t(bit_count)));
			EXPECT_TRUE(segment.fuzzy_mask.empty());
			EXPECT_EQ(segment.data, bits);
		}
	}
}

TEST(StoragePCMTrack, OneSegmentReadAtItsOwnCellLengthMatchesTheSameCellsSplitInThree) {
	// A track of one plain segment read at its own cell length is copied once the loop has trained;
	// the same cells in three segments are read back transition by transition. Both must agree.
	std::mt19937 random(7);
	struct Case {
		size_t cells;
		int longest_gap; // Empty cells between transitions, at most.
		size_t leading;  // Empty cells forced at the start.
	};
	const Case cases[] = {
	    {100'000, 3, 0}, {50'000, 3, 1}, {100'000, 7, 3}, {20'000, 60, 0}, {20'000, 60, 500}, {997, 61, 2},
	};
	for(const auto &test : cases) {
		for(const bool last : {false, true}) {
			SCOPED_TRACE(testing::Message() << test.cells << " cells, gaps to " << test.longest_gap << ", "
			                                << test.leading << " leading, last cell " << last);
			std::vector<bool> bits;
			int zeros = 0;
			while(bits.size() < test.cells) {
				const bool bit = bits.size() >= test.leading &&
				                 (zeros == test.longest_gap || !(random() % unsigned(test.longest_gap + 1)));
				bits.push_back(bit);
				zeros = bit ? 0 : zeros + 1;
			}
			bits.back() = last;

			const PCMTrack whole{PCMSegment(Time(1, 1), bits)};
			const size_t a = test.cells / 3, b = test.cells * 2 / 3;
			const PCMTrack split{std::vector<PCMSegment>{
			    PCMSegment(Time(1, 1), std::vector<bool>(bits.begin(), bits.begin() + std::ptrdiff_t(a))),
			    PCMSegment(Time(1, 1),
			               std::vector<bool>(bits.begin() + std::ptrdiff_t(a), bits.begin() + std::ptrdiff_t(b))),
			    PCMSegment(Time(1, 1), std::vector<bool>(bits.begin() + std::ptrdiff_t(b), bits.end()))}};
			const Time cell(1, uint32_t(test.cells));
			const auto copied = serialise_track(whole, cell);
			EXPECT_EQ(copied.data, serialise_track(split, cell).data);
			EXPECT_EQ(copied.data, bits);
		}
	}
}

TEST(StoragePCMTrack, SerialisingSparseTracksYieldsNothing) {
	EXPECT_TRUE(serialise_track(UnformattedTrack(), Time(1, 100'000)).data.empty());

	std::vector<bool> bits(1000, false);
	for(size_t c = 0; c < 15; ++c)
		bits[c * 50] = true;
	EXPECT_TRUE(serialise_track(PCMTrack(PCMSegment(Time(1, 1), bits)), Time(1, 1000)).data.empty());
}

TEST(StoragePCMTrack, SeekReturnsPositionSettledAt) {
	PCMTrack track(PCMSegment(Time(1, 1), bits_of("0100000001")));
	EXPECT_FLOAT_EQ(track.seek_to(0.04f), 0.0f);
	EXPECT_FLOAT_EQ(track.seek_to(0.5f), 0.45f);
	EXPECT_NEAR(track.get_next_event().length.as_float(), 0.5f, 1e-6f);
	EXPECT_FLOAT_EQ(track.seek_to(1.5f), 1.0f);
	// Past the end is the start of the next revolution.
	EXPECT_NEAR(track.get_next_event().length.as_float(), 0.15f, 1e-6f);
}

TEST(StoragePCMTrack, AddSegmentClampsOrWraps) {
	const PCMSegment ones(Time(1, 100), std::vector<bool>(20, true)); // 0.2 of a revolution.

	// Clamped: a write from 0.9 stops at the index hole.
	PCMTrack clamped(100);
	clamped.add_segment(Time(9, 10), ones, true);
	auto data = clamped.event_sources()[0].segment().data;
	EXPECT_EQ(std::count(data.begin(), data.end(), true), 10);
	EXPECT_TRUE(data[90] && data[99] && !data[89] && !data[0]);

	// Unclamped: it wraps, filling the last and first tenths.
	PCMTrack wrapped(PCMSegment(Time(1, 1), std::vector<bool>(100, true)));
	wrapped.add_segment(Time(9, 10), PCMSegment(Time(1, 100), std::vector<bool>(20, false)), false);
	data = wrapped.event_sources()[0].segment().data;
	EXPECT_EQ(std::count(data.begin(), data.end(), false), 20);
	EXPECT_TRUE(!data[0] && !data[9] && data[10] && data[89] && !data[90] && !data[99]);

	// A write of more than a revolution keeps only its last revolution.
	PCMTrack long_write(100);
	std::vector<bool> pattern(150, false);
	pattern[20] = true;  // In the overwritten first revolution.
	pattern[140] = true; // At 0.4 of the second revolution.
	long_write.add_segment(Time(0, 1), PCMSegment(Time(1, 100), pattern), false);
	data = long_write.event_sources()[0].segment().data;
	EXPECT_EQ(std::count(data.begin(), data.end(), true), 1);
	EXPECT_TRUE(data[40]);
}

TEST(StoragePCMTrack, ResampledClonesAndCopiesKeepTheirOwnBits) {
	UnformattedTrack unformatted;
	EXPECT_EQ(PCMTrack::resampled_clone(&unformatted, 1000), nullptr);

	PCMTrack original(PCMSegment(Time(1, 1), bits_of("0100000001")));
	std::unique_ptr<PCMTrack> resampled(PCMTrack::resampled_clone(&original, 1000));
	ASSERT_TRUE(resampled);
	EXPECT_TRUE(resampled->is_resampled_clone());
	EXPECT_EQ(revolution_length(*resampled), Time(1, 1));
	// Transitions at 0.15 and 0.95 of the revolution.
	resampled->seek_to(0.0f);
	EXPECT_NEAR(resampled->get_next_event().length.as_float(), 0.15f, 1e-3f);
	EXPECT_NEAR(resampled->get_next_event().length.as_float(), 0.80f, 1e-3f);

	// A clone handed elsewhere (to be written back, say) must not see later patches to the original.
	std::unique_ptr<Track> clone(resampled->clone());
	resampled->add_segment(Time(1, 2), PCMSegment(Time(1, 1000), bits_of("1")), true);
	auto *const clone_pcm = dynamic_cast<PCMTrack *>(clone.get());
	ASSERT_TRUE(clone_pcm);
	EXPECT_FALSE(clone_pcm->is_resampled_clone());
	const auto &clone_bits = clone_pcm->event_sources()[0].segment().data;
	EXPECT_EQ(std::count(clone_bits.begin(), clone_bits.end(), true), 2);
	const auto &patched_bits = resampled->event_sources()[0].segment().data;
	EXPECT_EQ(std::count(patched_bits.begin(), patched_bits.end(), true), 3);

	// Nor the other way round: a clone patched leaves the track it came from, and that track's other
	// clones, as they were; and the track, patched again, keeps all its patches.
	std::unique_ptr<Track> second(resampled->clone());
	auto *const second_pcm = dynamic_cast<PCMTrack *>(second.get());
	ASSERT_TRUE(second_pcm);
	second_pcm->add_segment(Time(1, 4), PCMSegment(Time(1, 1000), bits_of("1")), true);
	resampled->add_segment(Time(3, 4), PCMSegment(Time(1, 1000), bits_of("1")), true);
	const auto ones = [](const PCMTrack &track) {
		const auto &bits = track.event_sources()[0].segment().data;
		return std::count(bits.begin(), bits.end(), true);
	};
	EXPECT_EQ(ones(*second_pcm), 4);
	EXPECT_EQ(ones(*resampled), 4);
	EXPECT_FALSE(second_pcm->event_sources()[0].segment().data[750]);
	EXPECT_FALSE(resampled->event_sources()[0].segment().data[250]);
	EXPECT_EQ(ones(*clone_pcm), 2);
}

TEST(StoragePCMTrack, FuzzyCellsReadRandomlyPerCopy) {
	Storage::RandomSource::set_rand(&pcm_seeded_rand);

	PCMSegment segment(Time(1, 1), std::vector<bool>(64, false));
	segment.data[0] = true;
	segment.fuzzy_mask.assign(64, false);
	segment.fuzzy_mask[32] = true;
	PCMTrack track(segment);
	std::unique_ptr<Track> copy(track.clone());

	// Count, per revolution, whether the weak cell produced a transition.
	const auto weak_reads = [](Track &source) {
		std::vector<bool> reads;
		source.seek_to(0.0f);
		for(int revolution = 0; revolution < 400; ++revolution) {
			int transitions = 0;
			while(source.get_next_event().type != Type::IndexHole)
				++transitions;
			reads.push_back(transitions == 2);
		}
		return reads;
	};
	const auto original_reads = weak_reads(track);
	const auto copy_reads = weak_reads(*copy);
	Storage::RandomSource::set_rand(nullptr);

	const auto ones = std::count(original_reads.begin(), original_reads.end(), true);
	EXPECT_GT(ones, 140);
	EXPECT_LT(ones, 260);
	EXPECT_NE(original_reads, copy_reads);
}

// A clone handed to another thread, as a disk hands written tracks to its write-back worker, is read
// there while the drive goes on patching the original.
TEST(StoragePCMTrackThreaded, ClonesAreIndependentOfLaterPatches) {
	std::unique_ptr<PCMTrack> original(PCMTrack::resampled_clone(
	    std::make_unique<PCMTrack>(PCMSegment(Time(1, 1), std::vector<bool>(50'000, true))).get(), 100'000));
	ASSERT_TRUE(original);
	std::unique_ptr<Track> clone(original->clone());

	size_t recovered = 0;
	std::thread reader([&] { recovered = serialise_track(*clone, Time(1, 100'000)).data.size(); });
	for(uint32_t c = 0; c < 200; ++c) {
		original->add_segment(Time(c, 200), PCMSegment(Time(1, 100'000), std::vector<bool>(400, false)), false);
	}
	reader.join();
	EXPECT_EQ(recovered, 100'000u);
}

// Image readers build segments from untrusted files: degenerate ones must still make a track that reads
// as one revolution, without crashing or hanging a drive or a parser.
TEST(StoragePCMTrack, DegenerateSegmentsStillMakeARevolution) {
	struct Case {
		const char *name;
		std::vector<PCMSegment> segments;
	};
	PCMSegment short_fuzz(Time(1, 100), bits_of("0000000000"));
	short_fuzz.fuzzy_mask = bits_of("11");
	const Case cases[] = {
	    {"no segments", {}},
	    {"only empty segments", {PCMSegment(), PCMSegment()}},
	    {"zero bit length", {PCMSegment(Time(0, 1), bits_of("1111"))}},
	    {"zero clock rate", {PCMSegment(Time(1, 0), bits_of("1111")), PCMSegment(Time(1, 10), bits_of("0100"))}},
	    {"fuzzy mask shorter than the data", {short_fuzz}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		PCMTrack track(test.segments);
		EXPECT_EQ(revolution_length(track), Time(1, 1));
		for(const float position : {0.0f, 0.3f, 0.99f, 1.0f, 7.5f}) {
			const float settled = track.seek_to(position);
			EXPECT_GE(settled, 0.0f);
			EXPECT_LE(settled, std::min(position, 1.0f) + 1e-6f);
		}
		serialise_track(track, Time(1, 1000));
		std::unique_ptr<Track> clone(track.clone());
		EXPECT_EQ(revolution_length(*clone), Time(1, 1));
	}
}
