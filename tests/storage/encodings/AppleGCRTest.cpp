#include "storage/disk/encodings/AppleGCR.hpp"

#include "GCRBits.hpp"
#include "storage/disk/AppleImageBuilder.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace Storage::Encodings::AppleGCR;
using AppleImageBuilder::five_and_three_field;

namespace {

std::vector<uint8_t> every_byte_value(size_t size) {
	std::vector<uint8_t> data(size);
	for(size_t c = 0; c < size; c++)
		data[c] = uint8_t(c * 73 + (c >> 8));
	return data;
}

// The sectors found in cells given one by one, having checked that the same cells packed in a track's
// segment give the same sectors at the same places.
std::map<size_t, Sector> sectors_both_ways(const std::vector<bool> &bits) {
	auto sectors = sectors_from_bits(bits);
	const auto packed = sectors_from_segment(Storage::Disk::PCMSegment(Storage::Time(1, 1), bits));
	EXPECT_EQ(packed.size(), sectors.size());
	for(auto one = sectors.cbegin(), other = packed.cbegin(); one != sectors.cend() && other != packed.cend();
	    ++one, ++other) {
		EXPECT_EQ(one->first, other->first);
		EXPECT_EQ(one->second.data, other->second.data);
	}
	return sectors;
}

} // namespace

TEST(AppleGCR, FieldBytes) {
	EXPECT_EQ(header_bytes(254, 0, 0), (std::array<uint8_t, 14>{0xd5, 0xaa, 0x96, 0xff, 0xfe, 0xaa, 0xaa, 0xaa, 0xaa,
	                                                            0xff, 0xfe, 0xde, 0xaa, 0xeb}));

	const uint8_t zeros[256]{};
	const auto data = six_and_two_data_bytes(zeros);
	EXPECT_TRUE(std::all_of(data.begin() + 3, data.begin() + 346, [](uint8_t byte) { return byte == 0x96; }));
	EXPECT_EQ(std::vector<uint8_t>(data.end() - 3, data.end()), (std::vector<uint8_t>{0xde, 0xaa, 0xeb}));

	// Every coded byte is a valid disk byte.
	const auto mixed = every_byte_value(256);
	for(size_t c = 3; c < 346; c++)
		EXPECT_TRUE(six_and_two_value(six_and_two_data_bytes(mixed.data())[c]));

	const struct {
		int track, first, count;
	} zones[] = {{0, 0, 12}, {15, 180, 12}, {16, 192, 11}, {64, 672, 8}, {79, 792, 8}};
	for(const auto &zone : zones) {
		EXPECT_EQ(Macintosh::sectors_in_track(zone.track), std::make_pair(zone.first, zone.count)) << zone.track;
	}
}

TEST(AppleGCR, AppleIISectorsRoundTrip) {
	const auto data = every_byte_value(256);
	auto thirteen_sector_data = every_byte_value(256);
	std::reverse(thirteen_sector_data.begin(), thirteen_sector_data.end());

	GCRBits track;
	track.sync(16).bytes(header_bytes(254, 17, 5)).sync(6).bytes(six_and_two_data_bytes(data.data())).sync(20);
	const size_t second_prologue_end = track.bits.size() + 16 * 10 + 24;
	auto thirteen_header = header_bytes(10, 3, 12);
	thirteen_header[2] = 0xb5;
	track.sync(16).bytes(thirteen_header).sync(6).bytes(five_and_three_field(thirteen_sector_data)).sync(20);

	const auto sectors = sectors_from_bits(track.bits);
	ASSERT_EQ(sectors.size(), 2u);

	const auto &first = sectors.begin()->second;
	EXPECT_EQ(sectors.begin()->first, 16u * 10 + 24);
	EXPECT_EQ(first.encoding, Sector::Encoding::SixAndTwo);
	EXPECT_EQ(first.address.volume, 254);
	EXPECT_EQ(first.address.track, 17);
	EXPECT_EQ(first.address.sector, 5);
	EXPECT_EQ(first.data, data);

	ASSERT_EQ(sectors.count(second_prologue_end), 1u);
	const auto &second = sectors.at(second_prologue_end);
	EXPECT_EQ(second.encoding, Sector::Encoding::FiveAndThree);
	EXPECT_EQ(second.address.volume, 10);
	EXPECT_EQ(second.address.sector, 12);
	EXPECT_EQ(second.data, thirteen_sector_data);
}

TEST(AppleGCR, DamagedAppleIISectorsAreLeftOut) {
	const auto data = every_byte_value(256);
	auto header = header_bytes(254, 17, 5);
	header[9] = 0xaa; // The checksum's high half.
	auto field = six_and_two_data_bytes(data.data());
	auto bad_field = field;
	bad_field[100] = bad_field[100] == 0x96 ? 0x97 : 0x96;

	GCRBits bad_header, bad_data;
	bad_header.sync(16).bytes(header).sync(6).bytes(field).sync(20);
	bad_data.sync(16).bytes(header_bytes(254, 17, 5)).sync(6).bytes(bad_field).sync(20);
	EXPECT_TRUE(sectors_from_bits(bad_header.bits).empty());
	EXPECT_TRUE(sectors_from_bits(bad_data.bits).empty());
}

TEST(AppleGCR, MacintoshSectorsRoundTripAndReportDamage) {
	const auto data = every_byte_value(524);
	GCRBits track;
	track.sync(10).bytes(Macintosh::header_bytes(0x22, 77, 7, true)).sync(5);
	track.bytes(Macintosh::data_bytes(7, data.data())).sync(10);

	const auto sectors = sectors_from_bits(track.bits);
	ASSERT_EQ(sectors.size(), 1u);
	const auto &sector = sectors.begin()->second;
	EXPECT_EQ(sector.encoding, Sector::Encoding::Macintosh);
	EXPECT_EQ(sector.address.track, 77);
	EXPECT_EQ(sector.address.sector, 7);
	EXPECT_EQ(sector.address.volume, 0x22);
	EXPECT_TRUE(sector.address.is_side_two);
	EXPECT_FALSE(sector.has_header_checksum_error);
	EXPECT_FALSE(sector.has_data_checksum_error);
	EXPECT_EQ(sector.data, data);

	// One changed disk byte in the data: the sector is kept, flagged.
	auto field = Macintosh::data_bytes(7, data.data());
	field[300] = field[300] == 0x96 ? 0x97 : 0x96;
	GCRBits damaged;
	damaged.sync(10).bytes(Macintosh::header_bytes(0x22, 77, 7, true)).sync(5).bytes(field).sync(10);
	const auto damaged_sectors = sectors_from_bits(damaged.bits);
	ASSERT_EQ(damaged_sectors.size(), 1u);
	EXPECT_TRUE(damaged_sectors.begin()->second.has_data_checksum_error);
}

TEST(AppleGCR, SectorAcrossTheIndexIsReadWhole) {
	const auto data = every_byte_value(256);
	GCRBits track;
	track.sync(40).bytes(header_bytes(1, 2, 3)).sync(6).bytes(six_and_two_data_bytes(data.data())).sync(40);

	// Rotate so that the data field straddles the end of the bits.
	const size_t shift = 2000;
	std::rotate(track.bits.begin(), track.bits.begin() + ptrdiff_t(shift), track.bits.end());
	const size_t length = track.bits.size();

	const auto sectors = sectors_both_ways(track.bits);
	ASSERT_EQ(sectors.size(), 1u);
	EXPECT_EQ(sectors.begin()->first, (40u * 10 + 24 + length - shift) % length);
	EXPECT_EQ(sectors.begin()->second.data, data);
}

TEST(AppleGCR, BackToBackAddressFieldsEnd) {
	// Address fields alone, each well within the 200 bytes that let a parse wrap past the end.
	GCRBits track;
	for(int c = 0; c < 60; c++)
		track.sync(2).bytes(header_bytes(254, 0, uint8_t(c & 15)));
	EXPECT_TRUE(sectors_from_bits(track.bits).empty());

	EXPECT_TRUE(sectors_from_bits({}).empty());
}

TEST(AppleGCR, SixteenSectorTrackReadsBackFromItsFlux) {
	const auto sync = six_and_two_sync(5);
	EXPECT_EQ(sync.data.size(), 50u);
	for(size_t c = 0; c < sync.data.size(); c++)
		EXPECT_EQ(sync.data[c], c % 10 < 8) << c;

	// A track laid out as a 5.25-inch format would, recorded as flux and serialised back.
	std::vector<Storage::Disk::PCMSegment> segments;
	std::vector<std::vector<uint8_t>> contents;
	for(uint8_t sector = 0; sector < 16; sector++) {
		contents.push_back(every_byte_value(256));
		std::rotate(contents.back().begin(), contents.back().begin() + sector * 11, contents.back().end());
		segments.push_back(six_and_two_sync(sector ? 14 : 40));
		segments.push_back(header(254, 17, sector));
		segments.push_back(six_and_two_sync(5));
		segments.push_back(six_and_two_data(contents.back().data()));
	}
	Storage::Disk::PCMTrack track(segments);
	size_t bits = 0;
	for(const auto &segment : segments)
		bits += segment.data.size();

	const auto sectors = sectors_from_segment(Storage::Disk::serialise_track(track, Storage::Time(1, uint32_t(bits))));
	ASSERT_EQ(sectors.size(), 16u);
	std::vector<bool> seen(16);
	for(const auto &[position, sector] : sectors) {
		ASSERT_LT(sector.address.sector, 16);
		EXPECT_EQ(sector.address.track, 17);
		EXPECT_EQ(sector.data, contents[sector.address.sector]);
		seen[sector.address.sector] = true;
	}
	EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 16);
}

TEST(AppleGCR, ArbitraryBitsNeverCrashOrHang) {
	// Marks sprinkled through noise, so that fields start, straddle the end and break off.
	uint32_t seed = 12345;
	for(const size_t length : {0u, 1u, 7u, 8u, 3000u, 51200u}) {
		GCRBits bits;
		while(bits.bits.size() < length) {
			seed = seed * 1664525u + 1013904223u;
			switch(seed >> 29) {
			case 0:
				bits.bytes(std::array<uint8_t, 3>{0xd5, 0xaa, 0x96});
				break;
			case 1:
				bits.bytes(std::array<uint8_t, 3>{0xd5, 0xaa, 0xad});
				break;
			case 2:
				bits.bytes(std::array<uint8_t, 3>{0xd5, 0xaa, 0xb5});
				break;
			default:
				bits.bits.push_back((seed >> 16) & 1);
				break;
			}
		}
		bits.bits.resize(length);
		for(const auto &[position, sector] : sectors_both_ways(bits.bits)) {
			EXPECT_LT(position, length);
			EXPECT_TRUE(sector.data.size() == 256 || sector.data.size() == 524);
		}
	}
}
