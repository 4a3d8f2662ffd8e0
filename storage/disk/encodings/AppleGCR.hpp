#pragma once

#include "storage/disk/PCMSegment.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// Group-coded recording of Apple disks: the 5.25-inch Apple II formats (4-and-4 address fields,
// 6-and-2 data fields for 16 sectors; 5-and-3 for the older 13, read only) and the 3.5-inch
// Macintosh format (zoned tracks of 12 down to 8 sectors of 524 bytes).
//
// A disk byte always has its top bit set: the controller shifts bits in until bit 7 is 1, so the
// zeros between bytes (the two of a ten-bit sync, say) simply vanish.
namespace Storage::Encodings::AppleGCR {

// The Disk II write translation tables: every byte with its top bit set, no more than one pair of
// adjacent zeros and at least one pair of adjacent ones below bit 7 (6-and-2), or no adjacent zeros
// at all (5-and-3), less the two bytes reserved for marks, 0xAA and 0xD5.
constexpr std::array<uint8_t, 64> six_and_two_mapping = {
    0x96, 0x97, 0x9a, 0x9b, 0x9d, 0x9e, 0x9f, 0xa6, 0xa7, 0xab, 0xac, 0xad, 0xae, 0xaf, 0xb2, 0xb3,
    0xb4, 0xb5, 0xb6, 0xb7, 0xb9, 0xba, 0xbb, 0xbc, 0xbd, 0xbe, 0xbf, 0xcb, 0xcd, 0xce, 0xcf, 0xd3,
    0xd6, 0xd7, 0xd9, 0xda, 0xdb, 0xdc, 0xdd, 0xde, 0xdf, 0xe5, 0xe6, 0xe7, 0xe9, 0xea, 0xeb, 0xec,
    0xed, 0xee, 0xef, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff,
};
constexpr std::array<uint8_t, 32> five_and_three_mapping = {
    0xab, 0xad, 0xae, 0xaf, 0xb5, 0xb6, 0xb7, 0xba, 0xbb, 0xbd, 0xbe, 0xbf, 0xd6, 0xd7, 0xda, 0xdb,
    0xdd, 0xde, 0xdf, 0xea, 0xeb, 0xed, 0xee, 0xef, 0xf5, 0xf6, 0xf7, 0xfa, 0xfb, 0xfd, 0xfe, 0xff,
};

// The value a disk byte codes for under each scheme, or nothing for a byte outside its table.
std::optional<uint8_t> six_and_two_value(uint8_t disk_byte);
std::optional<uint8_t> five_and_three_value(uint8_t disk_byte);

struct Sector {
	struct {
		uint8_t volume = 0; // The format byte, for Macintosh sectors.
		uint8_t track = 0;
		uint8_t sector = 0;
		bool is_side_two = false;
	} address;

	std::vector<uint8_t> data; // 256 bytes for Apple II sectors, 524 for Macintosh ones.

	bool has_data_checksum_error = false;
	bool has_header_checksum_error = false;

	enum class Encoding {
		FiveAndThree = 0,
		SixAndTwo = 1,
		Macintosh = 2,
	} encoding = Encoding::FiveAndThree;
};

// The disk bytes of each field, prologue to epilogue.
std::array<uint8_t, 14> header_bytes(uint8_t volume, uint8_t track, uint8_t sector);
std::array<uint8_t, 349> six_and_two_data_bytes(const uint8_t *data);

namespace Macintosh {

// format must be below 64.
std::array<uint8_t, 10> header_bytes(uint8_t format, uint8_t track, uint8_t sector, bool side_two);
std::array<uint8_t, 709> data_bytes(uint8_t sector, const uint8_t *data);

// The number of sectors on all earlier tracks of one side, and the sector count of this track.
std::pair<int, int> sectors_in_track(int track);

} // namespace Macintosh

// Fields as bit segments, for tracks to be built from: the bytes above, most significant bit first,
// at a bit length of 1/1 (the track that collects the segments scales them).
Storage::Disk::PCMSegment header(uint8_t volume, uint8_t track, uint8_t sector);
Storage::Disk::PCMSegment six_and_two_data(const uint8_t *data);

// length bytes of eight 1 bits followed by bits_per_sync - 8 zeros: the controller's shift register
// discards the zeros, so syncs draw a reader into byte alignment.
Storage::Disk::PCMSegment sync(int length, int bits_per_sync);
Storage::Disk::PCMSegment six_and_two_sync(int length);

namespace Macintosh {
Storage::Disk::PCMSegment header(uint8_t format, uint8_t track, uint8_t sector, bool side_two);
Storage::Disk::PCMSegment data(uint8_t sector, const uint8_t *data);
} // namespace Macintosh

// The disk bytes a Disk II's shift register assembles in one pass over `cells` from the first, each the
// eight cells from the next 1 on, and the cell just after each. A byte the cells end inside is left out.
struct DiskBytes {
	std::vector<uint8_t> bytes;
	std::vector<size_t> ends;
};
DiskBytes disk_bytes(const Storage::Disk::BitString &cells);

// The sectors of one serialised revolution; see sectors_from_bits.
std::map<size_t, Sector> sectors_from_segment(const Storage::Disk::PCMSegment &segment);

// Finds and decodes the sectors in one revolution of bits, keyed by the bit position just after each
// sector's address prologue. A sector that straddles the end of the bits is read by wrapping round
// to the start.
std::map<size_t, Sector> sectors_from_bits(const std::vector<bool> &bits);

} // namespace Storage::Encodings::AppleGCR
