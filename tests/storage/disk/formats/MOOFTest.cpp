/*
 * Creates MOOF images holding one bit track and one flux track, and checks how each kind is
 * returned. The same pseudo-random bits serve as file contents and as expected result, so the flux
 * intervals can be checked against the cells they came from. Further tests cover refused files,
 * intervals longer than a byte, seeking, and tracks whose data is misplaced or silent. The silent
 * track is finally turned in a Drive to show that time still advances.
 */
#include "storage/disk/formats/MOOF.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/disk/DiskFixtures.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/MacintoshImageBuilder.hpp"
#include "storage/disk/PCMTrack.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace Storage::Disk;
using namespace MacintoshImageBuilder;

namespace {

using MOOFHolder = DiskImageHolder<Storage::Disk::MOOF>;

// A fixed seed makes every call with the same count return the same bits, so a test can call it
// again rather than keep a copy. The count must be at least 1, because back() needs an element.
std::vector<bool> pattern(size_t count) {
	std::vector<bool> bits(count);
	uint32_t value = 74;
	for(size_t bit = 0; bit < count; ++bit) {
		value = value * 1103515245u + 12345u;
		// Bit 16 is taken because the low bits of such a generator repeat after short periods. The
		// first step from 74 gives 55,761,851; shifted right by 16 that is 850, which is even, so
		// the first bit is 0.
		bits[bit] = (value >> 16) & 1;
	}
	// An interval ends at a 1, so trailing zeros would be lost from the flux version and its total
	// would fall short of the revolution.
	bits.back() = true;
	return bits;
}

// A double-sided image with a bit track at track 0 side 0 and a flux track at track 0 side 1.
MacintoshImageBuilder::MOOF two_tracks(const std::vector<bool> &bits, const Bytes &flux_bytes) {
	MacintoshImageBuilder::MOOF image;
	image.track_map[0] = 0;
	// The map has one byte for each side of 80 tracks, indexed by track * 2 + side, with 0xff for
	// no track. Entry 1 is therefore track 0 side 1.
	image.flux_map.assign(160, 0xff);
	image.flux_map[1] = 1;
	// The second value counts bits for the bit track but bytes for the flux track.
	image.tracks = {{pack_bits(bits), uint32_t(bits.size())}, {flux_bytes, uint32_t(flux_bytes.size())}};
	return image;
}

} // namespace

TEST(MOOF, RefusesAnythingButVersionOneOfAKnownDisk) {
	const auto bits = pattern(1000);
	struct Case {
		const char *name;
		Bytes file;
	};
	auto version_two = two_tracks(bits, flux(bits, 16));
	version_two.version = 2;
	auto no_info = two_tracks(bits, flux(bits, 16));
	no_info.has_info = false;
	auto disk_type_four = two_tracks(bits, flux(bits, 16));
	disk_type_four.disk_type = 4;
	Bytes bad_crc = two_tracks(bits, flux(bits, 16)).file();
	// The CRC is stored in bytes 8 to 11, so this flips a bit of the stored value and leaves the
	// chunks intact.
	bad_crc[8] ^= 1;
	// The chunks before TRKS alone, with their own CRC.
	Bytes no_tracks = two_tracks(bits, flux(bits, 16)).file();
	// This keeps the 12-byte header, INFO with 60 bytes and two maps of 160, each chunk with its
	// own 8-byte header: 416 bytes.
	no_tracks.resize(12 + 68 + 168 + 168);
	// Without a fresh CRC the file would be refused for its checksum, and the lack of TRKS would
	// go untested.
	put_le(no_tracks, 8, uint32_t(::crc32(0, no_tracks.data() + 12, uInt(no_tracks.size() - 12))), 4);
	const Case cases[] = {
	    {"INFO version 2", version_two.file()}, {"no INFO", no_info.file()},
	    {"disk type 4", disk_type_four.file()}, {"wrong CRC", bad_crc},
	    {"no TRKS chunk", no_tracks},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory directory;
		EXPECT_THROW(MOOFHolder disk(directory.write("disk.moof", test.file).string()), Error);
	}
}

TEST(MOOF, BitTracksAreTheirBitsAndFluxTracksTheirIntervals) {
	const auto bits = pattern(5000);
	TemporaryDirectory directory;
	MOOFHolder disk(directory.write("disk.moof", two_tracks(bits, flux(bits, 16)).file()).string());
	EXPECT_TRUE(disk.get_is_read_only());
	EXPECT_EQ(disk.get_head_count(), 2);
	EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(80));

	const auto bit_track = disk.get_track_at_position(Track::Address(0, HeadPosition(0)));
	const auto *const pcm = dynamic_cast<PCMTrack *>(bit_track.get());
	ASSERT_NE(pcm, nullptr);
	EXPECT_EQ(pcm->event_sources().front().segment().data, bits);

	// The flux track, scaled to a revolution, has a transition wherever the bits have a 1.
	const auto flux_track = disk.get_track_at_position(Track::Address(1, HeadPosition(0)));
	ASSERT_NE(dynamic_cast<MOOFFluxTrack *>(flux_track.get()), nullptr);
	double time = 0.0;
	size_t cell = 0;
	for(size_t bit = 0; bit < bits.size(); ++bit) {
		if(!bits[bit]) continue;
		const auto event = flux_track->get_next_event();
		ASSERT_EQ(event.type, Track::Event::Type::FluxTransition);
		time += double(event.length.length) / double(event.length.clock_rate);
		cell = bit + 1;
		// Bit n ends at (n + 1) / 5000 of the revolution, so a 1 at bit 9 is due at 0.002.
		ASSERT_NEAR(time, double(cell) / double(bits.size()), 1e-9) << "transition ending cell " << bit;
	}
	const auto end = flux_track->get_next_event();
	EXPECT_EQ(end.type, Track::Event::Type::IndexHole);
	// The last bit is a 1, so its transition already lies at the end of the revolution and the
	// index hole follows at once.
	EXPECT_EQ(end.length.length, 0u);

	// Beyond the maps and where they hold nothing, no track.
	EXPECT_EQ(disk.get_track_at_position(Track::Address(0, HeadPosition(1))), nullptr);
}

TEST(MOOF, IntervalsRunOnThrough255) {
	// FF FF 10 is one interval of 526 ticks; 20 one of 32.
	TemporaryDirectory directory;
	auto image = two_tracks(pattern(100), {0xff, 0xff, 0x10, 0x20});
	MOOFHolder disk(directory.write("disk.moof", image.file()).string());
	const auto track = disk.get_track_at_position(Track::Address(1, HeadPosition(0)));
	const auto *const flux = dynamic_cast<MOOFFluxTrack *>(track.get());
	ASSERT_NE(flux, nullptr);
	EXPECT_EQ(flux->intervals(), (std::vector<uint32_t>{526, 32}));
	EXPECT_EQ(flux->total(), 558u);

	// Seeking lands at the start of the interval the time falls in.
	EXPECT_FLOAT_EQ(track->seek_to(0.5f), 0.0f);
	// 0.99 of 558 ticks is about 552, which falls in the second interval, starting at 526. The
	// next event is then that whole interval, not the 6 ticks remaining.
	EXPECT_FLOAT_EQ(track->seek_to(0.99f), 526.0f / 558.0f);
	const auto next = track->get_next_event();
	EXPECT_EQ(next.length.length, 32u);
	// A time past the end is held to 1.0, where only the index hole is left.
	EXPECT_FLOAT_EQ(track->seek_to(2.0f), 1.0f);
	EXPECT_EQ(track->get_next_event().type, Track::Event::Type::IndexHole);
}

TEST(MOOF, DamagedTracksGiveNothingAndSilentFluxDoesNotStall) {
	TemporaryDirectory directory;

	// An entry whose data lies past the end of the file.
	auto misplaced = two_tracks(pattern(4000), flux(pattern(4000), 16));
	// Only entry 0 is moved: block 5000 is byte 2,560,000, far beyond this small file. The image
	// must still open and serve the other track.
	misplaced.misplace_entry = 0;
	misplaced.misplaced_block = 5000;
	MOOFHolder damaged(directory.write("misplaced.moof", misplaced.file()).string());
	EXPECT_EQ(damaged.get_track_at_position(Track::Address(0, HeadPosition(0))), nullptr);
	EXPECT_NE(damaged.get_track_at_position(Track::Address(1, HeadPosition(0))), nullptr);

	// Flux of intervals that add up to nothing: a revolution with no transitions, which a drive turns
	// through as it would an unformatted track.
	const Bytes silent(64, 0x00);
	MOOFHolder disk(directory.write("silent.moof", two_tracks(pattern(100), silent).file()).string());
	const auto track = disk.get_track_at_position(Track::Address(1, HeadPosition(0)));
	ASSERT_NE(track, nullptr);
	EXPECT_EQ(track->seek_to(0.5f), 0.0f);
	const auto event = track->get_next_event();
	EXPECT_EQ(event.type, Track::Event::Type::IndexHole);
	// The hole carries the full revolution as its length. With a length of zero, a drive would
	// meet hole after hole without time passing.
	EXPECT_EQ(event.length.as_float(), 1.0f);

	auto shared = std::make_shared<DiskFixtures::MemoryDisk>();
	shared->tracks[Track::Address(0, HeadPosition(0))] = track;
	DiskFixtures::EventLog log;
	Drive drive(8'000'000, 300, 1);
	drive.set_event_delegate(&log);
	drive.set_disk(shared);
	drive.set_motor_on(true);
	// At 8 MHz and 300 rpm a revolution takes 1,600,000 cycles, so 8,100,000 cycles are just over
	// five.
	drive.run_for(Cycles(8'100'000));
	EXPECT_GE(log.times_of(Track::Event::Type::IndexHole).size(), 5u);
}
