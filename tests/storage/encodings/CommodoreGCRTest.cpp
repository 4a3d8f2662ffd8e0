/*
 * Checks Commodore GCR coding in both directions, first against fixed values and then by coding
 * each byte value and decoding it again, along with the bit length of each speed zone. Blocks are
 * coded four bytes at a time but decoded in groups of ten bits, one group per byte.
 */
#include "storage/disk/encodings/CommodoreGCR.hpp"

#include <gtest/gtest.h>

#include <array>

using namespace Storage::Encodings;

TEST(CommodoreGCR, BlocksAndTenBitGroups) {
	// Each nibble becomes five bits, so four bytes fill five: 0x08 gives 01010 01001, whose first
	// eight bits are 0x52.
	const struct {
		std::array<uint8_t, 4> source;
		std::array<uint8_t, 5> coded;
	} blocks[] = {
	    {{0x08, 0x00, 0x00, 0x00}, {0x52, 0x54, 0xa5, 0x29, 0x4a}},
	    {{0xff, 0xff, 0xff, 0xff}, {0xad, 0x6b, 0x5a, 0xd6, 0xb5}},
	};
	for(const auto &block : blocks) {
		std::array<uint8_t, 5> coded{};
		CommodoreGCR::encode_block(coded.data(), block.source.data());
		EXPECT_EQ(coded, block.coded);
	}

	// Invalid groups come out negative but not always as -1: 0x00a has a bad high half and a low
	// half of 0, giving -16.
	const struct {
		int bits, decoded;
	} groups[] = {{0x14a, 0x00}, {0x2b5, 0xff}, {0x000, -1}, {0x00a, -16}, {0x140, -1}};
	for(const auto &group : groups) {
		EXPECT_EQ(CommodoreGCR::decode_ten_bits(group.bits), group.decoded) << std::hex << group.bits;
	}
}

TEST(CommodoreGCR, ZoneBitLengths) {
	const float microseconds[] = {4.0f, 3.75f, 3.5f, 3.25f};
	for(unsigned zone = 0; zone < 4; zone++) {
		EXPECT_FLOAT_EQ(CommodoreGCR::length_of_a_bit_in_time_zone(zone).as_float() * 1e6f, microseconds[zone]);
	}
}

TEST(CommodoreGCR, EveryByteValueRoundTrips) {
	for(int first = 0; first < 256; first += 4) {
		const uint8_t source[4] = {uint8_t(first), uint8_t(first + 1), uint8_t(first + 2), uint8_t(first + 3)};
		uint8_t coded[5];
		CommodoreGCR::encode_block(coded, source);

		uint64_t forty = 0;
		for(const auto byte : coded)
			forty = (forty << 8) | byte;
		for(int index = 0; index < 4; index++) {
			// The first byte's group is at the top, so the shifts are 30, 20, 10 and 0.
			const int ten_bits = int((forty >> (30 - index * 10)) & 0x3ff);
			EXPECT_EQ(CommodoreGCR::decode_ten_bits(ten_bits) & 0xff, source[index]);
		}
		// The code never records three zeros in a row, inside a group or across groups.
		for(int bit = 0; bit < 38; bit++) {
			EXPECT_NE((forty >> bit) & 7, 0u) << "three zeros at bit " << bit << " of block " << first;
		}
	}
}
