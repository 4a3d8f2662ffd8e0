#include "storage/disk/formats/NIB.hpp"
#include "TemporaryDirectory.hpp"
#include "storage/disk/AppleImageBuilder.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace Storage::Disk;
using namespace AppleImageBuilder;
namespace AppleGCR = Storage::Encodings::AppleGCR;

namespace {

using NIBHolder = DiskImageHolder<NIB>;

Bytes nib_sector_contents(int track, int sector) {
	Bytes contents(256);
	for(int index = 0; index < 256; index++)
		contents[size_t(index)] = sector_byte(track, sector, index);
	return contents;
}

Bytes nib_image() {
	Bytes image;
	for(int track = 0; track < 35; track++) {
		const Bytes bytes = nib_track(track, [track](int sector) { return nib_sector_contents(track, sector); });
		image.insert(image.end(), bytes.begin(), bytes.end());
	}
	return image;
}

std::vector<bool> bits_of(const Bytes &bytes, const std::set<size_t> &syncs = {}) {
	std::vector<bool> bits;
	for(size_t index = 0; index < bytes.size(); index++) {
		for(int bit = 7; bit >= 0; bit--)
			bits.push_back((bytes[index] >> bit) & 1);
		if(syncs.count(index)) bits.insert(bits.end(), 2, false);
	}
	return bits;
}

} // namespace

TEST(NIB, TracksReadBackSectorBySector) {
	TemporaryDirectory directory;
	const auto path = directory.write("disk.nib", nib_image());
	NIBHolder disk(path.string());
	EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(35));

	for(const int track : {0, 17, 34}) {
		SCOPED_TRACE(track);
		const auto sectors = AppleGCR::sectors_from_segment(serialise_track(
		    *disk.get_track_at_position(Track::Address(0, HeadPosition(track))), Storage::Time(1, 50000)));
		ASSERT_EQ(sectors.size(), 16u);
		for(const auto &[position, sector] : sectors) {
			EXPECT_EQ(sector.address.track, track);
			EXPECT_EQ(sector.data, nib_sector_contents(track, sector.address.sector));
		}
	}

	// Every quarter position of a track is the track.
	const auto track = disk.get_track_at_position(Track::Address(0, HeadPosition(5)));
	for(int quarter = 1; quarter < 4; quarter++) {
		EXPECT_EQ(
		    disk.get_track_at_position(Track::Address(0, HeadPosition(5) + HeadPosition::quarter_tracks(quarter))),
		    track);
	}
	EXPECT_EQ(disk.get_track_at_position(Track::Address(0, HeadPosition(35))), nullptr);
}

TEST(NIB, OnlyFilesOfThirtyFiveTracksOfDiskBytesOpen) {
	TemporaryDirectory directory;
	Bytes image = nib_image();
	EXPECT_NO_THROW(NIB(directory.write("good.nib", image).string()));

	// A byte without its top bit anywhere, the first, ones inside the file (in each word of 32 bytes that
	// are tested together) or the last, is refused.
	for(const size_t position :
	    {size_t(0), size_t(100003), size_t(100011), size_t(100019), size_t(100027), image.size() - 1}) {
		Bytes low = image;
		low[position] = 0x7f;
		EXPECT_THROW(NIB(directory.write("low byte.nib", low).string()), Error) << position;
	}
	image.resize(232959);
	EXPECT_THROW(NIB(directory.write("short.nib", Bytes(232959, 0xff)).string()), Error);
	EXPECT_THROW(NIB(directory.write("long.nib", Bytes(232961, 0xff)).string()), TooLarge);
	EXPECT_THROW(NIB(directory.write("empty.nib", Bytes()).string()), Error);
}

// The last four bytes of the first run of four or more 0xFF bytes become ten-bit sync bytes; a run
// is followed round the end of the track, but only once round.
TEST(NIB, SyncBytesGoAtTheFirstLongRunOfFF) {
	struct Case {
		const char *name;
		Bytes track;
		std::set<size_t> syncs;
	};
	Bytes short_runs(6656, 0x96);
	short_runs[10] = short_runs[11] = short_runs[12] = 0xff;
	short_runs[300] = short_runs[301] = short_runs[302] = short_runs[303] = short_runs[304] = 0xff;

	Bytes wrapping(6656, 0x96);
	wrapping[0] = wrapping[1] = wrapping[6654] = wrapping[6655] = 0xff;

	Bytes none(6656, 0x96);
	none[0] = none[6655] = 0xff;

	const Case cases[] = {
	    {"a run of five after a run of three", short_runs, {301, 302, 303, 304}},
	    {"a run across the end of the track", wrapping, {6655, 0, 1, 6654}},
	    {"no run long enough", none, {}},
	    {"nothing but 0xFF", Bytes(6656, 0xff), {6652, 6653, 6654, 6655}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		EXPECT_EQ(NIB::segment_from_bytes(test.track).data, bits_of(test.track, test.syncs));
	}
}

// Written bits are shifted into bytes as the card would; a short track is padded with 0xFF just after
// the first sync byte (a 0xFF that took ten bits), a long one cut. The byte after a sync field also
// takes ten bits, but padding after it would part an 0xD5 from the rest of its prologue.
TEST(NIB, WrittenBitsBecomeBytes) {
	Bytes bytes(6000, 0xd5);
	bytes[100] = 0xff;
	const auto bits = bits_of(bytes, {99, 100});
	Bytes expected = bytes;
	expected.insert(expected.begin() + 101, 656, 0xff);
	EXPECT_EQ(NIB::bytes_from_bits(bits), expected);

	// Zeros before a byte are shifted out; without a sync, the padding goes first.
	std::vector<bool> loose = {false, false, false};
	const auto rest = bits_of(Bytes(10, 0xaa));
	loose.insert(loose.end(), rest.begin(), rest.end());
	Bytes padded(6656 - 10, 0xff);
	padded.insert(padded.end(), 10, 0xaa);
	EXPECT_EQ(NIB::bytes_from_bits(loose), padded);

	EXPECT_EQ(NIB::bytes_from_bits(bits_of(Bytes(7000, 0x96))), Bytes(6656, 0x96));
	EXPECT_EQ(NIB::bytes_from_bits({}), Bytes(6656, 0xff));
}

// Bytes are found wherever the words of the bits put them: after runs of zeros longer than a word, and
// astride the boundary between two words, as a sync byte too; a byte the bits end inside is dropped.
TEST(NIB, WrittenBytesAreFoundAcrossWords) {
	const auto join = [](std::initializer_list<std::vector<bool>> parts) {
		std::vector<bool> bits;
		for(const auto &part : parts)
			bits.insert(bits.end(), part.begin(), part.end());
		return bits;
	};
	const auto padded_before = [](Bytes bytes) {
		bytes.insert(bytes.begin(), 6656 - bytes.size(), 0xff);
		return bytes;
	};
	// 0x96 bytes each followed by none, one or two zeros, so that bytes start at every offset in a word.
	std::vector<bool> loose;
	for(int index = 0; index < 200; ++index) {
		const auto byte = bits_of(Bytes{0x96});
		loose.insert(loose.end(), byte.begin(), byte.end());
		loose.insert(loose.end(), size_t(index % 3), false);
	}
	Bytes sync_astride(7, 0x96);
	sync_astride.insert(sync_astride.end(), 6649, 0xff);

	struct Case {
		const char *name;
		std::vector<bool> bits;
		Bytes bytes;
	};
	const Case cases[] = {
	    {"zeros longer than a word", join({std::vector<bool>(100, false), bits_of(Bytes{0xd5, 0xaa})}),
	     padded_before(Bytes{0xd5, 0xaa})},
	    {"bytes at every offset", loose, padded_before(Bytes(200, 0x96))},
	    {"a sync byte astride two words", join({bits_of(Bytes(7, 0x96)), {false, false}, bits_of(Bytes{0xff})}),
	     sync_astride},
	    {"a byte cut off by the end", join({bits_of(Bytes(10, 0xaa)), {true, false, true, true, false, true, true}}),
	     padded_before(Bytes(10, 0xaa))},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		EXPECT_EQ(NIB::bytes_from_bits(test.bits), test.bytes);
	}
}

// Bytes and the sync that places the padding are found as a shift register taking a cell at a time
// finds them, over bytes with gaps of zeros, syncs and noise, long and short.
TEST(NIB, WrittenBytesMatchACellByCellRegister) {
	const auto reference = [](const std::vector<bool> &bits) {
		Bytes bytes;
		std::optional<size_t> sync_end;
		uint8_t shift = 0;
		int taken = 0;
		for(const bool bit : bits) {
			if(bytes.size() > NIB::TrackBytes) break;
			shift = uint8_t((shift << 1) | bit);
			++taken;
			if(!(shift & 0x80)) continue;
			bytes.push_back(shift);
			if(taken == 10 && shift == 0xff && !sync_end) sync_end = bytes.size();
			shift = 0;
			taken = 0;
		}
		if(bytes.size() > NIB::TrackBytes) {
			bytes.resize(NIB::TrackBytes);
		} else {
			bytes.insert(bytes.begin() + ptrdiff_t(sync_end.value_or(0)), NIB::TrackBytes - bytes.size(), 0xff);
		}
		return bytes;
	};

	uint32_t seed = 99;
	const auto random = [&](uint32_t range) {
		seed = seed * 1664525u + 1013904223u;
		return (seed >> 8) % range;
	};
	for(int round = 0; round < 60; ++round) {
		std::vector<bool> bits;
		const size_t length = random(2) ? random(60000) : random(600);
		while(bits.size() < length) {
			const uint32_t kind = random(8);
			if(kind < 4) { // A byte and up to three zeros.
				const auto byte = bits_of(Bytes{uint8_t(0x80 | random(256))});
				bits.insert(bits.end(), byte.begin(), byte.end());
				bits.insert(bits.end(), random(4), false);
			} else if(kind < 6) { // A sync.
				const auto byte = bits_of(Bytes{0xff});
				bits.insert(bits.end(), byte.begin(), byte.end());
				bits.insert(bits.end(), 2, false);
			} else if(kind == 6) {
				bits.insert(bits.end(), random(90), false);
			} else {
				bits.push_back(random(2));
			}
		}
		bits.resize(length);
		EXPECT_EQ(NIB::bytes_from_bits(bits), reference(bits)) << "round " << round;
	}
}

// A track written by a drive goes back into its place in the file and nowhere else.
TEST(NIB, WrittenTracksAreStoredInTheFile) {
	TemporaryDirectory directory;
	const Bytes image = nib_image();
	const auto path = directory.write("disk.nib", image);

	// One revolution at the bit rate the serialiser expects: 100 sync bytes and 6,125 others make
	// 50,000 bits.
	Bytes written(6225, 0xb5);
	std::set<size_t> syncs;
	for(size_t index = 0; index < 100; index++) {
		written[index] = 0xff;
		syncs.insert(index);
	}
	{
		NIBHolder disk(path.string());
		disk.set_track_at_position(
		    Track::Address(0, HeadPosition(9)),
		    std::make_shared<PCMTrack>(PCMSegment(Storage::Time(1, 1), bits_of(written, syncs))));
		disk.flush_tracks();
	}

	const Bytes after = TemporaryDirectory::read(path);
	ASSERT_EQ(after.size(), image.size());
	const auto track_of = [](const Bytes &file, int track) {
		return Bytes(file.begin() + track * 6656, file.begin() + (track + 1) * 6656);
	};
	for(int track = 0; track < 35; track++) {
		if(track != 9) {
			ASSERT_EQ(track_of(after, track), track_of(image, track)) << track;
		}
	}

	// The written bytes come back, the last perhaps lost to the data separator at the index hole, and
	// the padding goes into the sync run.
	const Bytes stored = track_of(after, 9);
	const auto data = std::count(stored.begin(), stored.end(), 0xb5);
	EXPECT_GE(data, 6124);
	EXPECT_LE(data, 6125);
	EXPECT_EQ(std::count(stored.begin(), stored.end(), 0xff), 6656 - data);
	EXPECT_EQ(std::find(stored.begin(), stored.end(), 0xb5) - stored.begin(), 6656 - data);
}
