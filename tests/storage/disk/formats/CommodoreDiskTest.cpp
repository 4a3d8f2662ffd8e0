#include "storage/disk/formats/D64.hpp"
#include "storage/disk/formats/G64.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/CommodoreGCR.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Storage::Disk;
namespace GCR = Storage::Encodings::CommodoreGCR;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t ThirtyFiveTracks = 174'848, FortyTracks = 196'608;

int sectors_in(int track_index) { return track_index < 17 ? 21 : track_index < 24 ? 19 : track_index < 30 ? 18 : 17; }
size_t offset_of(int track_index, int sector) {
	size_t offset = 0;
	for(int t = 0; t < track_index; t++)
		offset += size_t(sectors_in(t)) * 256;
	return offset + size_t(sector) * 256;
}

// An image whose every byte says where it is.
Bytes d64(size_t size, uint8_t seed = 0) {
	Bytes bytes(size);
	for(size_t c = 0; c < size; c++)
		bytes[c] = uint8_t((c >> 8) * 7 + c + seed);
	return bytes;
}

std::vector<bool> bits_of(const Track &track) {
	return static_cast<const PCMTrack &>(track).event_sources().front().segment().data;
}

// The blocks of a recording as the drive frames them: after each run of ten or more 1s, ten-bit
// groups up to the next such run.
std::vector<std::vector<int>> blocks_of(const std::vector<bool> &bits) {
	std::vector<std::vector<int>> blocks;
	int ones = 0;
	for(size_t c = 0; c < bits.size();) {
		if(bits[c]) {
			++ones;
			++c;
			continue;
		}
		if(ones < 10) {
			ones = 0;
			++c;
			continue;
		}
		ones = 0;
		auto &block = blocks.emplace_back();
		while(c + 10 <= bits.size()) {
			int group = 0;
			for(int b = 0; b < 10; b++)
				group = (group << 1) | bits[c + size_t(b)];
			if(group == 0x3ff) break;
			block.push_back(GCR::decode_ten_bits(group));
			c += 10;
		}
	}
	return blocks;
}

// Recorded bits laid out over a whole revolution of track 1, as the drive would write them there: the
// rest of the revolution, before the last part, holds neither syncs nor valid groups.
std::unique_ptr<Track> track_of(const std::vector<std::vector<bool>> &parts) {
	PCMSegment segment;
	size_t length = 0;
	for(const auto &part : parts)
		length += part.size();
	for(const auto &part : parts) {
		if(&part == &parts.back()) {
			while(segment.data.size() + length < 21 * 2792)
				segment.data.push_back(segment.data.size() & 1);
		}
		segment.data.insert(segment.data.end(), part.begin(), part.end());
		length -= part.size();
	}
	return std::make_unique<PCMTrack>(segment);
}

std::vector<bool> sector_bits(const Track &track, int sector) {
	const auto &bits = bits_of(track);
	return std::vector<bool>(bits.begin() + sector * 2792, bits.begin() + (sector + 1) * 2792);
}

Track::Address track_address(int track_index) { return Track::Address(0, HeadPosition(track_index)); }

} // namespace

TEST(D64, SizesGiveTheTrackCount) {
	TemporaryDirectory directory;
	const std::pair<size_t, int> accepted[] = {{ThirtyFiveTracks, 35}, {FortyTracks, 40}};
	for(const auto &[size, tracks] : accepted) {
		D64 image(directory.write("disk.d64", Bytes(size)).string());
		EXPECT_EQ(image.get_maximum_head_position(), HeadPosition(tracks));
		EXPECT_EQ(image.get_maximum_head_position().as_quarter(), tracks * 4);
		EXPECT_EQ(image.get_head_count(), 1);
	}
	// Error bytes after the sectors, or any other size, are refused.
	for(const size_t size : {size_t(175'531), ThirtyFiveTracks - 1, size_t(0), FortyTracks + 1}) {
		EXPECT_THROW(D64(directory.write("disk.d64", Bytes(size)).string()), Storage::Disk::Error) << size;
	}
	EXPECT_THROW(D64((directory / "missing.d64").string()), Storage::FileHolder::Error);
}

// Every track of a forty-track image, read back block by block: a header and a data block for each of
// the zone's sectors, in order, with the file's bytes and correct checks.
TEST(D64, TracksHoldTheFilesSectors) {
	TemporaryDirectory directory;
	const Bytes file = d64(FortyTracks);
	D64 image(directory.write("game.d64", file).string());
	const uint8_t id_low = uint8_t(image.disk_id()), id_high = uint8_t(image.disk_id() >> 8);

	for(int track_index = 0; track_index < 40; track_index++) {
		SCOPED_TRACE(track_index);
		const auto track = image.get_track_at_position(track_address(track_index));
		ASSERT_TRUE(track);
		const int sectors = sectors_in(track_index);
		EXPECT_EQ(bits_of(*track).size(), size_t(sectors) * 2792);

		const auto blocks = blocks_of(bits_of(*track));
		ASSERT_EQ(blocks.size(), size_t(sectors) * 2);
		for(int sector = 0; sector < sectors; sector++) {
			const auto &header = blocks[size_t(sector) * 2];
			const int track_number = track_index + 1;
			const std::vector<int> expected_header = {
			    0x08, sector ^ track_number ^ id_low ^ id_high, sector, track_number, id_low, id_high, 0, 0};
			ASSERT_GE(header.size(), expected_header.size());
			EXPECT_EQ(std::vector<int>(header.begin(), header.begin() + 8), expected_header);

			const auto &data = blocks[size_t(sector) * 2 + 1];
			ASSERT_EQ(data.size(), 260u);
			EXPECT_EQ(data[0], 0x07);
			int check = 0;
			for(size_t c = 0; c < 256; c++) {
				ASSERT_EQ(data[c + 1], file[offset_of(track_index, sector) + c]) << sector << ":" << c;
				check ^= data[c + 1];
			}
			EXPECT_EQ(data[257], check);
		}
	}
}

TEST(D64, HeadPositionsAndTheDiskID) {
	TemporaryDirectory directory;
	const auto first = directory.write("one/game.d64", d64(ThirtyFiveTracks));
	const auto second = directory.write("two/game.d64", d64(ThirtyFiveTracks));
	const auto other = directory.write("one/other.d64", d64(ThirtyFiveTracks));

	// The ID comes from the file's own name alone.
	EXPECT_EQ(D64(first.string()).disk_id(), D64(second.string()).disk_id());
	EXPECT_NE(D64(first.string()).disk_id(), D64(other.string()).disk_id());

	// Every quarter-track position of a track reads that track.
	DiskImageHolder<D64> disk(first.string());
	for(int track = 0; track < 35; track += 17) {
		const auto whole = disk.get_track_at_position(track_address(track));
		for(int quarter = 1; quarter < 4; quarter++) {
			EXPECT_EQ(disk.get_track_at_position(Track::Address(0, HeadPosition::quarter_tracks(track * 4 + quarter))),
			          whole);
		}
	}
	EXPECT_FALSE(disk.get_track_at_position(track_address(35)));
	EXPECT_TRUE(disk.represents(first.string()));
	EXPECT_FALSE(disk.represents(second.string()));
}

TEST(D64, WrittenTracksGoBackIntoTheirSectors) {
	TemporaryDirectory directory;
	const Bytes original = d64(ThirtyFiveTracks), changed = d64(ThirtyFiveTracks, 0x55);
	D64 source(directory.write("changed.d64", changed).string());

	struct Case {
		const char *name;
		std::function<std::unique_ptr<Track>()> track;
		int track_index;
		std::vector<int> sectors_from_changed;
	};
	const auto whole = [&](int track_index) {
		return [&, track_index] { return source.get_track_at_position(track_address(track_index)); };
	};
	const auto spliced = [&](std::vector<std::vector<bool>> parts) { return [parts] { return track_of(parts); }; };
	const auto changed_sector = [&](int track_index, int sector) {
		return sector_bits(*source.get_track_at_position(track_address(track_index)), sector);
	};
	auto damaged = changed_sector(0, 4);
	damaged[2792 - 40] = !damaged[2792 - 40]; // A bit of the data block's last group.
	std::vector<bool> unformatted(8000, false);
	const auto across = changed_sector(0, 2);
	const std::vector<bool> across_head(across.begin(), across.begin() + 1000),
	    across_tail(across.begin() + 1000, across.end());

	D64 original_image(directory.write("original.d64", original).string());
	const auto original_sector = [&](int track_index, int sector) {
		return sector_bits(*original_image.get_track_at_position(track_address(track_index)), sector);
	};

	const Case cases[] = {
	    {"a whole track", whole(17), 17, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
	    {"the last track", whole(34), 34, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
	    {"a sector recorded twice keeps its first copy",
	     spliced({changed_sector(0, 3), original_sector(0, 3)}),
	     0,
	     {3}},
	    {"a copy that fails its check gives way",
	     spliced({damaged, original_sector(0, 4), changed_sector(0, 4)}),
	     0,
	     {}},
	    {"a sector across the end of the recording",
	     spliced({across_tail, changed_sector(0, 9), across_head}),
	     0,
	     {2, 9}},
	    {"nothing readable", spliced({unformatted}), 0, {}},
	    {"beyond the last track", whole(17), 35, {}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto path = directory.write("target.d64", original);
		D64 image(path.string());
		std::map<Track::Address, std::unique_ptr<Track>> tracks;
		tracks.emplace(track_address(test.track_index), test.track());
		image.set_tracks(tracks);

		Bytes expected = original;
		for(const int sector : test.sectors_from_changed) {
			const size_t offset = offset_of(test.track_index, sector);
			std::copy_n(changed.begin() + ptrdiff_t(offset), 256, expected.begin() + ptrdiff_t(offset));
		}
		EXPECT_EQ(TemporaryDirectory::read(path), expected);

		// Later reads see what was written.
		if(!test.sectors_from_changed.empty()) {
			const auto blocks = blocks_of(bits_of(*image.get_track_at_position(track_address(test.track_index))));
			const auto &data = blocks[size_t(test.sectors_from_changed.front()) * 2 + 1];
			EXPECT_EQ(data[1], changed[offset_of(test.track_index, test.sectors_from_changed.front())]);
		}
	}
}

// A write-back goes to the file a link names, keeping the link, and the file keeps its mode.
TEST(D64, WriteBackThroughALink) {
	TemporaryDirectory directory;
	const auto real = directory.write("disks/real.d64", d64(ThirtyFiveTracks));
	chmod(real.c_str(), 0640);
	const auto link = directory / "link.d64";
	std::filesystem::create_symlink(real, link);

	D64 source(directory.write("changed.d64", d64(ThirtyFiveTracks, 1)).string());
	D64 image(link.string());
	std::map<Track::Address, std::unique_ptr<Track>> tracks;
	tracks.emplace(track_address(1), source.get_track_at_position(track_address(1)));
	image.set_tracks(tracks);

	EXPECT_TRUE(std::filesystem::is_symlink(link));
	EXPECT_EQ(TemporaryDirectory::read(real)[offset_of(1, 0)], d64(ThirtyFiveTracks, 1)[offset_of(1, 0)]);
	struct stat status {};
	ASSERT_EQ(stat(real.c_str(), &status), 0);
	EXPECT_EQ(status.st_mode & 07777, 0640u);
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real.parent_path()), {}), 1);
}

namespace {

// A G64 image: the header, offset and speed tables for `half_tracks` half tracks, then whatever the
// cases append.
struct G64File {
	Bytes bytes;
	size_t half_tracks;
	explicit G64File(uint8_t count) : half_tracks(count) {
		const char signature[] = "GCR-1541";
		bytes.assign(signature, signature + 8);
		bytes.insert(bytes.end(), {0, count, 0x00, 0x20});
		bytes.resize(12 + 2 * 4 * half_tracks, 0);
	}
	void put32(size_t offset, uint32_t value) {
		for(int c = 0; c < 4; c++)
			bytes[offset + size_t(c)] = uint8_t(value >> (8 * c));
	}
	// A track's data at the end of the file, with its speed entry (a zone or a map's offset).
	size_t track(int half_track, const Bytes &data, uint32_t speed) {
		const size_t offset = bytes.size();
		put32(12 + 4 * size_t(half_track), uint32_t(offset));
		put32(12 + 4 * half_tracks + 4 * size_t(half_track), speed);
		bytes.push_back(uint8_t(data.size()));
		bytes.push_back(uint8_t(data.size() >> 8));
		bytes.insert(bytes.end(), data.begin(), data.end());
		return offset;
	}
};

std::vector<bool> bits_from(const Bytes &bytes) { return PCMSegment(bytes).data; }

} // namespace

TEST(G64, TracksAsRecorded) {
	TemporaryDirectory directory;
	G64File file(84);
	const Bytes first = {0xff, 0xff, 0x52, 0x94, 0xa5}, half = {0x55, 0xaa, 0x0f},
	            varied = {0x11, 0x22, 0x33, 0x44, 0x55};
	file.track(0, first, 3);
	file.track(1, half, 0);
	const size_t map = file.bytes.size();
	file.bytes.insert(file.bytes.end(), {0b00000000, 0b01000000}); // Zone 0 for four bytes, then zone 1.
	file.track(4, varied, uint32_t(map));
	// Offsets and lengths that run past the end of the file.
	file.track(6, Bytes(10), 2);
	file.put32(12 + 4 * 6, uint32_t(file.bytes.size() + 100));
	const size_t long_track = file.track(7, Bytes(4), 2);
	file.bytes[long_track] = 0xff;
	file.track(8, Bytes(4), uint32_t(file.bytes.size() + 64));

	G64 image(directory.write("disk.g64", file.bytes).string());
	EXPECT_TRUE(image.get_is_read_only());
	EXPECT_EQ(image.get_maximum_head_position().as_quarter(), 168);

	const auto at_half_track = [&](int half_track) {
		return image.get_track_at_position(
		    image.whole_track_address(Track::Address(0, HeadPosition::quarter_tracks(half_track * 2 + 1))));
	};

	// A track in one zone is one segment spread over the revolution, whatever the zone.
	for(const auto &[half_track, data] : {std::pair{0, first}, std::pair{1, half}}) {
		const auto track = at_half_track(half_track);
		ASSERT_TRUE(track) << half_track;
		const auto &sources = static_cast<const PCMTrack &>(*track).event_sources();
		ASSERT_EQ(sources.size(), 1u);
		EXPECT_EQ(sources.front().segment().data, bits_from(data));
	}

	// A speed map that changes zone at the last byte makes two segments, the second of one byte.
	const auto track = at_half_track(4);
	ASSERT_TRUE(track);
	const auto &sources = static_cast<const PCMTrack &>(*track).event_sources();
	ASSERT_EQ(sources.size(), 2u);
	EXPECT_EQ(sources[0].segment().data, bits_from({0x11, 0x22, 0x33, 0x44}));
	EXPECT_EQ(sources[1].segment().data, bits_from({0x55}));
	// Zone 1's bits are 15/16 the length of zone 0's.
	EXPECT_NEAR(sources[1].segment().length_of_a_bit.as_float() / sources[0].segment().length_of_a_bit.as_float(),
	            15.0f / 16.0f, 1e-6f);

	for(const int missing : {2, 6, 7, 8, 83}) {
		EXPECT_FALSE(at_half_track(missing)) << missing;
	}

	G64File more(100);
	EXPECT_EQ(G64(directory.write("more.g64", more.bytes).string()).get_maximum_head_position().as_quarter(), 200);

	// Images of fewer half tracks have smaller tables, and nothing beyond them.
	G64File fewer(70);
	fewer.track(69, first, 2);
	G64 smaller(directory.write("fewer.g64", fewer.bytes).string());
	EXPECT_EQ(smaller.get_maximum_head_position().as_quarter(), 168);
	const auto last = smaller.get_track_at_position(Track::Address(0, HeadPosition::quarter_tracks(138)));
	ASSERT_TRUE(last);
	EXPECT_EQ(static_cast<const PCMTrack &>(*last).event_sources().front().segment().data, bits_from(first));
	EXPECT_FALSE(smaller.get_track_at_position(Track::Address(0, HeadPosition::quarter_tracks(140))));
}

TEST(G64, RefusesOtherFiles) {
	TemporaryDirectory directory;
	G64File file(84);
	Bytes wrong_signature = file.bytes;
	wrong_signature[3] = '2';
	Bytes later_version = file.bytes;
	later_version[8] = 1;

	const std::tuple<const char *, Bytes, Storage::Disk::Error> refused[] = {
	    {"another signature", wrong_signature, InvalidFormat},
	    {"a later version", later_version, UnknownVersion},
	    {"only a signature", Bytes(file.bytes.begin(), file.bytes.begin() + 8), UnknownVersion},
	    {"less than a signature", Bytes(file.bytes.begin(), file.bytes.begin() + 5), InvalidFormat},
	};
	for(const auto &[name, bytes, error] : refused) {
		try {
			G64 image(directory.write("bad.g64", bytes).string());
			ADD_FAILURE() << name << " was accepted";
		} catch(Storage::Disk::Error thrown) {
			EXPECT_EQ(thrown, error) << name;
		}
	}
}
