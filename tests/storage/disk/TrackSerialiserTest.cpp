#include "storage/disk/TrackSerialiser.hpp"
#include "storage/RandomSource.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Storage::Disk;
using Storage::Time;

namespace {

// Passes on another track's events through the plain Track interface, so that it is read transition by
// transition, with nothing passed over and nothing copied.
class EventByEvent final : public Track {
public:
	explicit EventByEvent(const Track &track) : track_(track.clone()) {}
	Event get_next_event() override { return track_->get_next_event(); }
	float seek_to(float time) override { return track_->seek_to(time); }
	Track *clone() const override { return new EventByEvent(*track_); }

private:
	std::unique_ptr<Track> track_;
};

uint32_t rand_state = 1;
int seeded_rand() {
	rand_state = rand_state * 1103515245u + 12345u;
	return int(rand_state & 0x7fff'ffff);
}

// Cells as a formatter lays them down: long runs of one byte in gaps and fill, and sectors holding
// either one repeated byte or noise.
BitString formatted_cells(bool is_mfm, size_t bytes, std::mt19937 &random, BitString *fuzzy = nullptr) {
	BitString cells;
	auto encoder = is_mfm ? Storage::Encodings::MFM::GetMFMEncoder(cells, fuzzy)
	                      : Storage::Encodings::MFM::GetFMEncoder(cells, fuzzy);
	encoder->add_index_address_mark();
	encoder->add_bytes(50, 0x4e);
	for(uint8_t sector = 0; cells.size() < bytes * 16; ++sector) {
		encoder->add_bytes(12, 0x00);
		encoder->add_ID_address_mark();
		for(const uint8_t byte : {uint8_t(1), uint8_t(0), sector, uint8_t(2)})
			encoder->add_byte(byte);
		encoder->add_crc(false);
		encoder->add_bytes(22, 0x4e);
		encoder->add_bytes(12, 0x00);
		encoder->add_data_address_mark();
		for(int byte = 0; byte < 512; ++byte) {
			// Every third sector is noise; in others a few bytes are weak, where a mask is kept.
			const uint8_t value = sector % 3 == 1 ? uint8_t(random()) : uint8_t(sector * 0x11);
			encoder->add_byte(value, fuzzy && sector % 4 == 2 && byte % 97 == 5 ? 0x18 : 0x00);
		}
		encoder->add_crc(false);
		encoder->add_bytes(54, 0x4e);
	}
	cells.resize(bytes * 16);
	if(fuzzy) fuzzy->resize(cells.size(), false);
	return cells;
}

// Cells as a Disk II formatter lays them down, at its own cell length: ten-cell syncs and 8-cell
// nibbles, each with its top bit set.
BitString gcr_cells(size_t cells, std::mt19937 &random) {
	BitString result;
	while(result.size() < cells) {
		for(int sync = 0; sync < 5 + int(random() % 20); ++sync)
			result.append_bits(0b11111111'00, 10);
		for(int nibble = 0; nibble < 14 + int(random() % 350); ++nibble)
			result.append_bits(0x80 | random(), 8);
	}
	result.resize(cells);
	return result;
}

// `cells` spread over `count` cells, each transition at the finer cell its centre falls in: a track
// as a drive patches it when written at its own fine resolution.
BitString resampled(const BitString &cells, size_t count) {
	BitString result(count, false);
	for(size_t cell = cells.find_next_set(0); cell < cells.size(); cell = cells.find_next_set(cell + 1))
		result.set((2 * cell + 1) * count / (2 * cells.size()));
	return result;
}

// Short bursts of a pattern repeating every few cells between silences: a loop meets its own state
// again a few cells on, often across a word's end, and the repeats end anywhere in a word.
BitString bursts(size_t cells, std::mt19937 &random) {
	BitString result;
	while(result.size() < cells) {
		result.resize(result.size() + random() % 150, false);
		const int period = 1 + int(random() % 12);
		const uint64_t pattern = (random() | 1) & ((uint64_t(1) << period) - 1);
		for(int round = 0; round < 1 + int(random() % 24); ++round)
			result.append_bits(pattern, period);
	}
	result.resize(cells);
	return result;
}

// A revolution at a drive's fine resolution as a sequencer run wild writes it: a transition every few
// cells, at steady spacings and at random ones, between a few stretches left unwritten. The loop's
// window follows the flux down to a few cells, and words of cells with a transition in every one
// fill a batch to its limit.
BitString dense(size_t cells, std::mt19937 &random) {
	BitString result(cells, false);
	size_t cell = 0;
	while(cell < cells) {
		const int kind = int(random() % 8);
		const size_t run = 200 + random() % 4000;
		const size_t steady = 1 + random() % 16;
		for(const size_t stop = std::min(cells, cell + run); cell < stop;) {
			result.set(cell);
			cell += kind == 0 ? 1 : kind < 4 ? steady : 1 + random() % 12;
		}
		if(kind == 7) cell += random() % 3000;
	}
	return result;
}

} // namespace

TEST(StorageTrackSerialiser, PassingOverRepeatsReadsWhatEveryTransitionWould) {
	// Tracks of one or several segments, at or away from their nominal length, each read at cell
	// lengths other than its own (and at its own, but split so that nothing is copied): whatever is
	// passed over, the cells must match those of the track read transition by transition.
	std::mt19937 random(3);
	Storage::RandomSource::set_rand(&seeded_rand);

	struct Case {
		std::string name;
		std::vector<PCMSegment> segments;
	};
	std::vector<Case> cases;

	// Double density at 100,000 cells, over-long, short; single density at 50,000.
	for(const size_t bytes : {size_t(6250), size_t(6437), size_t(6011)})
		cases.push_back({"MFM of " + std::to_string(bytes) + " bytes",
		                 {PCMSegment(Time(1, 1), formatted_cells(true, bytes, random))}});
	cases.push_back({"FM", {PCMSegment(Time(1, 1), formatted_cells(false, 3125, random))}});

	// Cell lengths that divide the loop's clock unevenly: GCR read at the length it was written for,
	// and the same resampled finely.
	{
		const BitString gcr = gcr_cells(51'024, random);
		cases.push_back({"GCR", {PCMSegment(Time(1, 1), gcr)}});
		cases.push_back({"GCR resampled", {PCMSegment(Time(1, 1), resampled(gcr, 3'200'000))}});

		// With stretches unwritten, the longest gaps too long to count by integer division alone: the
		// count goes back to integer division after each.
		BitString gaps = gcr;
		for(size_t start = 1'000; start + 40 < gaps.size(); start += 7'919)
			gaps.fill(start, start + 12 + start % 29, false);
		cases.push_back({"GCR resampled with gaps", {PCMSegment(Time(1, 1), resampled(gaps, 3'200'000))}});
	}
	{
		std::mt19937 dense_random(5);
		cases.push_back({"dense", {PCMSegment(Time(1, 1), dense(3'200'000, dense_random))}});
	}
	for(int track = 0; track < 3; ++track)
		cases.push_back({"bursts " + std::to_string(track), {PCMSegment(Time(1, 1), bursts(100'000, random))}});

	// Several segments at different cell lengths, one with silence between its bytes.
	{
		BitString silence = formatted_cells(true, 600, random);
		silence.resize(silence.size() + 7000, false);
		silence.append(formatted_cells(true, 400, random));
		cases.push_back({"segments",
		                 {PCMSegment(Time(1, 1), formatted_cells(true, 2000, random)),
		                  PCMSegment(Time(2, 1), formatted_cells(false, 1000, random)), PCMSegment(Time(1, 1), silence),
		                  PCMSegment(Time(3, 2), formatted_cells(true, 1500, random))}});
	}

	// Weak cells in one segment of two, and in a track of one segment, which read at its own cell length
	// is copied with its weak cells drawn rather than read back.
	{
		PCMSegment weak;
		weak.data = formatted_cells(true, 3000, random, &weak.fuzzy_mask);
		cases.push_back({"weak cells", {PCMSegment(Time(1, 1), formatted_cells(true, 3250, random)), weak}});

		PCMSegment whole;
		whole.data = formatted_cells(true, 6250, random, &whole.fuzzy_mask);
		// Stretches of weak cells over 1s as well as 0s, as an image may mark them: a weak cell holding a 1
		// reads as a transition every time. The first is read while the separator trains, so that the
		// draws of the revolution recorded follow those made then.
		whole.fuzzy_mask.fill(0, 300, true);
		whole.fuzzy_mask.fill(40'000, 40'400, true);
		cases.push_back({"weak cells in one segment", {whole}});
	}

	for(const auto &test : cases) {
		const PCMTrack track(test.segments);
		const EventByEvent reference_track(track);
		for(const uint32_t cells : {50'000u, 100'000u, 200'000u, 99'000u, 151'357u}) {
			SCOPED_TRACE(test.name + " read at " + std::to_string(cells) + " cells");
			// Each read seeds its weak cells once, from the same state.
			rand_state = 1;
			const auto read = serialise_track(track, Time(1, cells));
			rand_state = 1;
			const auto reference = serialise_track(reference_track, Time(1, cells));
			EXPECT_GT(reference.data.size(), size_t(cells) / 2);
			EXPECT_EQ(read.data, reference.data);
		}
	}
	Storage::RandomSource::set_rand(nullptr);
}

TEST(StorageTrackSerialiser, ReadingATrackAgainReadsItAsItIsNow) {
	// A revolution read once is kept with its track: reading again must give what a fresh read gives,
	// after the track is patched as much as before, and for weak cells a fresh draw each time.
	std::mt19937 random(11);
	Storage::RandomSource::set_rand(&seeded_rand);
	// Read event by event, weak cells seeded from `state`.
	const auto fresh_read = [](const Track &track, uint32_t cells, uint32_t state = 1) {
		const EventByEvent reference(track);
		rand_state = state;
		return serialise_track(reference, Time(1, cells)).data;
	};

	// Over-long, so read through the separator rather than copied.
	PCMTrack track(PCMSegment(Time(1, 1), formatted_cells(true, 6437, random)));
	const auto first = serialise_track(track, Time(1, 100'000)).data;
	EXPECT_EQ(first, fresh_read(track, 100'000));
	EXPECT_EQ(serialise_track(track, Time(1, 100'000)).data, first);
	EXPECT_EQ(serialise_track(track, Time(1, 50'000)).data, fresh_read(track, 50'000));

	// A drive writes a sector's worth over part of the track.
	track.add_segment(Time(1, 4), PCMSegment(Time(1, 100'000), formatted_cells(true, 300, random)), true);
	const auto patched = serialise_track(track, Time(1, 100'000)).data;
	EXPECT_NE(patched, first);
	EXPECT_EQ(patched, fresh_read(track, 100'000));
	EXPECT_EQ(serialise_track(track, Time(1, 50'000)).data, fresh_read(track, 50'000));

	// Weak cells, at the track's own cell length and at another: two reads from different random
	// states differ, each as a fresh read from its state.
	PCMSegment weak;
	weak.data = formatted_cells(true, 6250, random, &weak.fuzzy_mask);
	const PCMTrack weak_track(weak);
	for(const uint32_t cells : {100'000u, 99'000u}) {
		SCOPED_TRACE(std::to_string(cells) + " cells");
		std::vector<BitString> reads;
		for(const uint32_t state : {1u, 2u}) {
			rand_state = state;
			reads.push_back(serialise_track(weak_track, Time(1, cells)).data);
			EXPECT_EQ(reads.back(), fresh_read(weak_track, cells, state));
		}
		EXPECT_NE(reads[0], reads[1]);
	}
	Storage::RandomSource::set_rand(nullptr);
}
