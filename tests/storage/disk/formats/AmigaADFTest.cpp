/*
 * Checks the cells built for an ADF image by decoding them with a small decoder of its own. Cells
 * are taken out of a track, searched for sync words and cut into fields; the checksums are worked
 * out on the fields as stored, and the odd and even halves joined afterwards. One test compares
 * sectors with the image's bytes across the disk, the other covers wrong sizes, a single set bit
 * and a position past the end.
 */
#include "TemporaryDirectory.hpp"
#include "storage/disk/formats/TrackLevelImages.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/MFM/Constants.hpp"
#include "storage/disk/formats/AmigaADF.hpp"

#include <gtest/gtest.h>

using namespace Storage::Disk;
using namespace TrackLevelImages;

namespace {

// 80 cylinders of 2 heads, 11 sectors and 512 bytes: 1760 * 512 = 901120.
constexpr size_t ImageSize = 901120;

// One track's sectors as the Amiga's trackdisk code decodes them: after each pair of sync words, the
// data bits of the cells; each long run of bytes stored as its odd bits then its even bits.
struct DecodedSector {
	// The header and data are kept merged, but the checksums stay as read, in the split form
	// xor_sum returns.
	Bytes header, header_checksum, data_checksum, data;
	bool header_sum_ok = false, data_sum_ok = false;
};

// Byte i of each half yields output bytes 2i and 2i + 1, from the high and low nibbles in turn.
// Odd 0x80 with even 0x00 gives 0x80, 0x00.
Bytes merged(const Bytes &halves) {
	Bytes bytes(halves.size());
	const size_t half = halves.size() / 2;
	for(size_t index = 0; index < half; index++) {
		const uint8_t odd = halves[index], even = halves[half + index];
		uint8_t a = 0, b = 0;
		for(int bit = 0; bit < 4; bit++) {
			a |= uint8_t(((odd >> (4 + bit)) & 1) << (2 * bit + 1) | ((even >> (4 + bit)) & 1) << (2 * bit));
			b |= uint8_t(((odd >> bit) & 1) << (2 * bit + 1) | ((even >> bit) & 1) << (2 * bit));
		}
		bytes[index * 2] = a;
		bytes[index * 2 + 1] = b;
	}
	return bytes;
}

// Takes bytes still split into halves, since the sum runs over 32-cell units, two data bytes each.
// The two leading zeros are the sum's own odd half: masked to data bits, it has no odd bits set.
Bytes xor_sum(const Bytes &bytes) {
	uint8_t a = 0, b = 0;
	for(size_t index = 0; index < bytes.size(); index += 2) {
		a ^= bytes[index];
		b ^= bytes[index + 1];
	}
	return {0, 0, a, b};
}

std::vector<DecodedSector> decode(const std::vector<bool> &cells) {
	std::vector<DecodedSector> sectors;
	uint32_t shift = 0;
	for(size_t cell = 0; cell < cells.size(); cell++) {
		shift = (shift << 1) | cells[cell];
		if(shift != 0x44894489) continue;

		size_t position = cell + 1;
		const auto bytes = [&](size_t count) {
			Bytes result;
			// Near the end of the cells this returns fewer bytes than asked for; nothing wraps
			// round to the start.
			for(size_t byte = 0; byte < count && position + 16 <= cells.size(); byte++, position += 16) {
				uint16_t word = 0;
				for(size_t bit = 0; bit < 16; bit++)
					word = uint16_t((word << 1) | cells[position + bit]);
				result.push_back(Storage::Encodings::MFM::gather_bits(word));
			}
			return result;
		};
		DecodedSector &sector = sectors.emplace_back();
		const Bytes header = bytes(4);
		// Read only to move the position on; these 16 bytes take no part in header_sum_ok.
		bytes(16);
		sector.header_checksum = bytes(4);
		sector.data_checksum = bytes(4);
		const Bytes data = bytes(512);
		sector.header = merged(header);
		sector.data = merged(data);
		sector.header_sum_ok = sector.header_checksum == xor_sum(header);
		sector.data_sum_ok = sector.data_checksum == xor_sum(data);
		cell = position;
		// An empty register keeps cells already consumed from counting towards the next sync
		// match.
		shift = 0;
	}
	return sectors;
}

// The cast is unchecked, so the track must be a PCMTrack, and only its first segment is read.
// Returning by value lets the cells outlive a temporary track.
std::vector<bool> cells_of(const Track &track) {
	return static_cast<const PCMTrack &>(track).event_sources()[0].segment().data;
}

} // namespace

TEST(AmigaADF, EveryTrackDecodesAsTheAmigaWroteIt) {
	Bytes image(ImageSize);
	// The multiple of 7 repeats every 256 bytes, so the sector number is mixed in to tell
	// neighbouring sectors apart.
	for(size_t index = 0; index < image.size(); index++)
		image[index] = uint8_t((index * 7) ^ (index >> 9));

	TemporaryDirectory folder;
	DiskImageHolder<AmigaADF> disk(folder.write("disk.adf", image).string());
	EXPECT_EQ(disk.get_head_count(), 2);
	EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(80));
	EXPECT_TRUE(disk.get_is_read_only());

	for(const int cylinder : {0, 1, 40, 79}) {
		for(int head = 0; head < 2; head++) {
			SCOPED_TRACE("cylinder " + std::to_string(cylinder) + " head " + std::to_string(head));
			const auto cells = cells_of(*disk.get_track_at_position(Track::Address(head, HeadPosition(cylinder))));
			EXPECT_EQ(cells.size(), 102384u);
			const auto sectors = decode(cells);
			ASSERT_EQ(sectors.size(), 11u);
			const int track = cylinder * 2 + head;
			for(int index = 0; index < 11; index++) {
				const auto &sector = sectors[size_t(index)];
				// The last byte counts down the sectors left, this one included: 11 for index 0, 1
				// for index 10.
				EXPECT_EQ(sector.header, (Bytes{0xff, uint8_t(track), uint8_t(index), uint8_t(11 - index)}));
				EXPECT_TRUE(sector.header_sum_ok);
				EXPECT_TRUE(sector.data_sum_ok);
				const auto start = image.begin() + (track * 11 + index) * 512;
				EXPECT_EQ(sector.data, Bytes(start, start + 512)) << index;
			}
		}
	}
}

TEST(AmigaADF, OnlyTheExactSizeIsTakenAndTracksBeyondReadBlank) {
	TemporaryDirectory folder;
	EXPECT_THROW(AmigaADF(folder.write("short.adf", Bytes(ImageSize - 1)).string()), Error);
	EXPECT_THROW(AmigaADF(folder.write("long.adf", Bytes(ImageSize + 1)).string()), TooLarge);

	Bytes image(ImageSize, 0);
	// Sector 3 of track 81, which is cylinder 40, head 1.
	image[(81 * 11 + 3) * 512] = 0x80;
	AmigaADF disk(folder.write("disk.adf", image).string());

	// A sector whose first byte is 0x80 and the rest zero: its odd half leads with 0x80.
	const auto sectors = decode(cells_of(*disk.get_track_at_position(Track::Address(1, HeadPosition(40)))));
	ASSERT_EQ(sectors.size(), 11u);
	EXPECT_EQ(sectors[3].data_checksum, (Bytes{0, 0, 0x80, 0}));
	EXPECT_EQ(sectors[4].data_checksum, (Bytes{0, 0, 0, 0}));

	// Position 80 is one past the last cylinder, yet yields a formatted track numbered 80 * 2 =
	// 160 with zeroed data.
	const auto beyond = decode(cells_of(*disk.get_track_at_position(Track::Address(0, HeadPosition(80)))));
	ASSERT_EQ(beyond.size(), 11u);
	EXPECT_EQ(beyond[0].header, (Bytes{0xff, 160, 0, 11}));
	EXPECT_EQ(beyond[0].data, Bytes(512, 0));
}
