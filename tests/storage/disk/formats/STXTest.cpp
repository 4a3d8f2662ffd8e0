/*
 * Assembles STX files from track descriptions, opens them as disk images and checks the tracks
 * that come out. imaged_track turns sector layouts into a raw track image with matching sector
 * headers, stx serialises such tracks into file bytes, and read_track writes those to a temporary
 * folder and fetches a single track. Results are judged either by what an MFM parser finds or by
 * the segments beneath, through their cell counts, cell lengths and fuzzy masks. The last test
 * damages a good file in various ways, to separate what is refused at opening from what costs no
 * more than a track.
 */
#include "TemporaryDirectory.hpp"
#include "storage/disk/formats/SectorChecks.hpp"
#include "storage/disk/formats/TrackLevelImages.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/disk/formats/STX.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace Storage::Disk;
using namespace TrackLevelImages;
using Storage::Encodings::MFM::Density;

namespace {

// A track whose fields lie in a track image, described sector by sector in reverse order.
STXTrack imaged_track(uint8_t track_byte, const std::vector<SectorLayout> &layouts, size_t image_length = 6250) {
	const auto raw = raw_track(layouts, true, image_length);
	STXTrack track;
	track.track_byte = track_byte;
	track.has_image = true;
	track.has_sync_offset = true;
	track.image = raw.bytes;
	// The post-decrement lets the body see size - 1 down to 0, and an empty list ends at once. As
	// headers run opposite to the order on the track, a reader can't pass by relying on header
	// order, and sectors.back() is the first layout.
	for(size_t index = layouts.size(); index--;)
		track.sectors.push_back(stx_sector(layouts[index], raw, index));
	return track;
}

std::unique_ptr<Track> read_track(const Bytes &file, int head, int track) {
	TemporaryDirectory folder;
	// The image and the folder object are destroyed on return, so callers use the track without
	// them.
	STX image(folder.write("disk.stx", file).string());
	return image.get_track_at_position(Track::Address(head, HeadPosition(track)));
}

size_t cell_count_of(const Track &track) {
	size_t cells = 0;
	for(const auto &source : segments_of(track))
		cells += source.segment().data.size();
	return cells;
}

// Each segment's cell length relative to the first's, in units of 1/128 of it.
std::set<int> widths_of(const Track &track) {
	// The first segment is the yardstick, so there must be one and it must have cells of normal
	// length. An equal cell gives 128.
	std::set<int> widths;
	const auto &sources = segments_of(track);
	const double normal = sources[0].segment().length_of_a_bit.as_float();
	for(const auto &source : sources) {
		widths.insert(int(std::lround(128.0 * source.segment().length_of_a_bit.as_float() / normal)));
	}
	return widths;
}

} // namespace

TEST(STX, TracksOfPlainSectorsAndOfTrackImagesReadSectorBySector) {
	auto layouts = nine_sectors(1, 1);
	layouts[3].deleted = true;
	layouts[5].data.clear(); // An ID field with no data field after it.

	STXTrack plain;
	plain.has_descriptors = false;
	plain.plain_sectors = 9;
	STXTrack described; // Sector headers but no track image: laid out around them.
	described.track_byte = 2;
	for(const auto &layout : nine_sectors(2, 0)) {
		STXSector &sector = described.sectors.emplace_back();
		sector.bit_position = uint16_t(described.sectors.size() * 640 * 16);
		sector.id = {layout.track, layout.side, layout.number, layout.size, 0, 0};
		sector.data = layout.data;
	}

	TemporaryDirectory folder;
	// The top bit of the track byte is the side: 0x81 is expected at head 1, track 1, and 2 at
	// head 0, track 2. The highest track is 2, hence a head limit of 3, and an address without a
	// record gives null.
	const auto path = folder.write("disk.stx", stx(2, {plain, imaged_track(0x81, layouts), described})).string();
	DiskImageHolder<STX> disk(path);
	EXPECT_EQ(disk.get_head_count(), 2);
	EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(3));
	EXPECT_TRUE(disk.get_is_read_only());

	expect_sectors(disk, Density::Double, 0, 0, nine_sectors(0, 0));
	expect_sectors(disk, Density::Double, 1, 1, layouts);
	expect_sectors(disk, Density::Double, 0, 2, nine_sectors(2, 0));
	EXPECT_EQ(disk.get_track_at_position(Track::Address(0, HeadPosition(1))), nullptr);
	EXPECT_EQ(disk.get_track_at_position(Track::Address(1, HeadPosition(0))), nullptr);
}

TEST(STX, FuzzyBitsAndSectorTiming) {
	const auto layouts = nine_sectors(0, 0);
	const auto timed = [&](uint8_t revision, std::vector<uint16_t> timing) {
		// Runs once with stored timing and once without, so that both sources of cell lengths are
		// tried on the same sector.
		STXTrack track = imaged_track(0, layouts);
		auto &sector = track.sectors.back(); // Sector 1.
		sector.flags |= 0x81;
		sector.fuzzy_mask.assign(512, 0);
		// Four mask bytes of 0xff mark 32 bits, the number of fuzzy cells counted further down.
		std::fill_n(sector.fuzzy_mask.begin() + 100, 4, uint8_t(0xff));
		sector.timing = std::move(timing);
		return read_track(stx(revision, {track}), 0, 0);
	};

	// Timing as stored: here alternately 6% slow and 6% fast.
	std::vector<uint16_t> stored(32);
	for(size_t entry = 0; entry < stored.size(); entry++)
		stored[entry] = entry & 1 ? 135 : 119;
	const auto track = timed(2, stored);
	ASSERT_NE(track, nullptr);
	// Against a normal value of 127, 119 gives 128 * 119 / 127 = 119.9 and 135 gives 136.1; the
	// 128 comes from the untimed parts of the track. In the later set 133 becomes 134 and 121
	// becomes 122 in the same way.
	EXPECT_EQ(widths_of(*track), (std::set<int>{120, 128, 136}));

	size_t fuzzy = 0;
	for(const auto &source : segments_of(*track)) {
		for(const bool cell : source.segment().fuzzy_mask)
			fuzzy += cell;
	}
	EXPECT_EQ(fuzzy, 32u) << "one fuzzy data cell per masked bit";

	// Without stored timing words, the usual variation: quarters at 127, 133, 121 and 127.
	EXPECT_EQ(widths_of(*timed(0, {})), (std::set<int>{122, 128, 134}));
}

TEST(STX, TrackImagesWithoutSectorsAndShortTracks) {
	// No sector headers: the image's bytes, MFM-encoded, are the whole revolution.
	STXTrack bare;
	bare.has_image = true;
	bare.image = Bytes{0x4e, 0x4e, 0x00, 0xa1, 0xfe, 0x12};
	const auto track = read_track(stx(2, {bare}), 0, 0);
	ASSERT_NE(track, nullptr);
	BitString expected;
	const auto encoder = Storage::Encodings::MFM::GetMFMEncoder(expected);
	// 0xa1 is added as an ordinary byte here, not as a sync mark. Six bytes make 96 cells, and the
	// comparison allows no padding after them.
	for(const auto byte : bare.image)
		encoder->add_byte(byte);
	ASSERT_EQ(segments_of(*track).size(), 1u);
	EXPECT_EQ(segments_of(*track)[0].segment().data, expected);

	// A track with sectors is padded with 0x4E to its stated length, then to at least 92,000 cells.
	for(const uint16_t length : {uint16_t(1000), uint16_t(6400)}) {
		STXTrack padded = imaged_track(0, {sector_layout(0, 0, 1, 2)}, 0);
		padded.track_length = length;
		const size_t cells = cell_count_of(*read_track(stx(2, {padded}), 0, 0));
		// 1000 bytes are only 16,000 cells, so the floor of 92,000 applies; 6400 bytes are 102,400
		// and exceed it. Padding goes in whole bytes of 16 cells, so the overshoot stays below 16.
		const size_t wanted = std::max<size_t>(length * 16, 92000);
		EXPECT_GE(cells, wanted) << length;
		EXPECT_LT(cells, wanted + 16) << length;
	}
}

TEST(STX, HostileFilesAreRefusedOrBounded) {
	// Changes the description before it is serialised, which keeps the file consistent; patched
	// changes bytes afterwards, so that fields can contradict the rest of the file.
	const auto with = [](const std::function<void(STXTrack &)> &change) {
		STXTrack track = imaged_track(0, nine_sectors(0, 0));
		change(track);
		return stx(2, {track});
	};
	const auto patched = [](Bytes file, size_t offset, uint64_t value, int size) {
		put_le(file, offset, value, size);
		return file;
	};
	const Bytes good = with([](STXTrack &) {});
	Bytes truncated = good;
	truncated.resize(good.size() / 2);

	// Sector headers far beyond the file, and a pathological search: every sector's data sought in a
	// track image that never holds it.
	const Bytes far_data = with([](STXTrack &track) {
		for(auto &sector : track.sectors) {
			sector.flags |= 0x80;
			sector.fuzzy_mask.assign(512, 0x0f);
		}
	});
	const Bytes unfindable = with([](STXTrack &track) {
		track.image.assign(16384, 0xa1);
		track.sectors.resize(128, track.sectors[0]);
	});

	// Where opens is false the constructor must throw; where only has_track is false the file
	// opens and the damage shows as a null track. The offsets follow the layout: a 16-byte file
	// header, a 16-byte track header and 16 bytes for each of 9 sectors, so the image length lies
	// at 16 + 16 + 144 + 2 = 178, behind the 2-byte sync offset.
	const struct {
		const char *name;
		Bytes file;
		bool opens, has_track;
	} cases[] = {
	    {"well formed", good, true, true},
	    {"another signature", patched(good, 0, 0x00595351, 4), false, false},
	    {"version 2", patched(good, 4, 2, 2), false, false},
	    {"no track records", Bytes(good.begin(), good.begin() + 16), false, false},
	    {"a first record shorter than its header", patched(good, 16, 8, 4), false, false},
	    {"cut short in its track image", truncated, true, true},
	    {"65,535 plain sectors", patched(patched(good, 16 + 8, 0xffff, 2), 16 + 10, 0, 2), true, false},
	    {"200 sector headers", patched(good, 16 + 8, 200, 2), true, false},
	    {"a 60,000-byte track image", patched(good, 16 + 16 + 9 * 16 + 2, 60000, 2), true, false},
	    {"data offsets far beyond the file", patched(good, 16 + 16, 0xfffffff0, 4), true, true},
	    {"fuzzy bytes beyond the file", patched(far_data, 16 + 4, 0xffffffff, 4), true, true},
	    {"fields that can't be found", unfindable, true, true},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		const auto path = folder.write("disk.stx", test.file).string();
		if(!test.opens) {
			EXPECT_THROW(STX image(path), Error);
			continue;
		}
		STX image(path);
		EXPECT_EQ(image.get_track_at_position(Track::Address(0, HeadPosition(0))) != nullptr, test.has_track);
	}
}
