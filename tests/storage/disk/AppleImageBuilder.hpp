#pragma once

#include "storage/disk/encodings/AppleGCR.hpp"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// Apple II disk images built from their byte layouts, for the format, controller and analyser tests.
namespace AppleImageBuilder {

using Bytes = std::vector<uint8_t>;

// A recognisable byte for every place of a sector dump.
inline uint8_t sector_byte(int track, int sector, int index) { return uint8_t(track * 37 + sector * 11 + index * 3); }

// A 35-track sector dump of 13 or 16 sectors a track, filled with sector_byte by file order.
inline Bytes dsk_image(int sectors_per_track) {
	Bytes image(size_t(35 * sectors_per_track * 256));
	for(int track = 0; track < 35; track++) {
		for(int sector = 0; sector < sectors_per_track; sector++) {
			for(int index = 0; index < 256; index++) {
				image[size_t(((track * sectors_per_track) + sector) * 256 + index)] = sector_byte(track, sector, index);
			}
		}
	}
	return image;
}

// The 256 bytes a dump's logical sector holds.
inline Bytes dsk_sector(const Bytes &image, int sectors_per_track, int track, int sector) {
	const auto start = image.begin() + ptrdiff_t(((track * sectors_per_track) + sector) * 256);
	return Bytes(start, start + 256);
}

// The 5-and-3 data field of the 13-sector format, written from the hardware's layout, apart from the
// library's own writer: the top five bits of each byte in five runs of 51, the low three bits of three
// bytes at a time gathered into the following three runs, one byte left over.
inline Bytes five_and_three_field(const Bytes &data) {
	uint8_t u[410]{};
	for(int n = 0; n <= 50; n++) {
		const uint8_t *source = &data[size_t(n * 5)];
		u[50 - n] = source[0] >> 3;
		u[101 - n] = source[1] >> 3;
		u[152 - n] = source[2] >> 3;
		u[203 - n] = source[3] >> 3;
		u[254 - n] = source[4] >> 3;
		u[306 - n] = uint8_t(((source[0] & 7) << 2) | (((source[3] >> 2) & 1) << 1) | ((source[4] >> 2) & 1));
		u[357 - n] = uint8_t(((source[1] & 7) << 2) | (((source[3] >> 1) & 1) << 1) | ((source[4] >> 1) & 1));
		u[408 - n] = uint8_t(((source[2] & 7) << 2) | ((source[3] & 1) << 1) | (source[4] & 1));
	}
	u[255] = data[255] >> 3;
	u[409] = uint8_t((data[255] & 7) << 2);

	Bytes field = {0xd5, 0xaa, 0xad};
	uint8_t previous = 0;
	for(const auto value : u) {
		field.push_back(Storage::Encodings::AppleGCR::five_and_three_mapping[value ^ previous]);
		previous = value;
	}
	field.push_back(Storage::Encodings::AppleGCR::five_and_three_mapping[previous]);
	field.insert(field.end(), {0xde, 0xaa, 0xeb});
	return field;
}

// One nibble track as a 16-sector formatter leaves it: 0xFF gaps around address and data fields,
// padded to 6,656 bytes with 0xFF. `data` gives the 256 bytes of each physical sector; a sector for
// which it gives none is left out.
inline Bytes nib_track(int track, const std::function<Bytes(int sector)> &data, int volume = 254) {
	Bytes bytes(48, 0xff);
	for(int sector = 0; sector < 16; sector++) {
		const Bytes contents = data(sector);
		if(contents.empty()) continue;
		const auto header =
		    Storage::Encodings::AppleGCR::header_bytes(uint8_t(volume), uint8_t(track), uint8_t(sector));
		bytes.insert(bytes.end(), header.begin(), header.end());
		bytes.insert(bytes.end(), 6, 0xff);
		const auto field = Storage::Encodings::AppleGCR::six_and_two_data_bytes(contents.data());
		bytes.insert(bytes.end(), field.begin(), field.end());
		bytes.insert(bytes.end(), 20, 0xff);
	}
	bytes.resize(6656, 0xff);
	return bytes;
}

// MARK: - WOZ.

inline void put_le(Bytes &bytes, size_t offset, uint32_t value, int length) {
	for(int c = 0; c < length; c++)
		bytes[offset + size_t(c)] = uint8_t(value >> (8 * c));
}

inline Bytes join(std::initializer_list<Bytes> parts) {
	Bytes result;
	for(const auto &part : parts)
		result.insert(result.end(), part.begin(), part.end());
	return result;
}

inline Bytes chunk(const char *name, const Bytes &data, uint32_t stated_size = 0xffff'ffff) {
	Bytes bytes(8);
	std::memcpy(bytes.data(), name, 4);
	put_le(bytes, 4, stated_size == 0xffff'ffff ? uint32_t(data.size()) : stated_size, 4);
	bytes.insert(bytes.end(), data.begin(), data.end());
	return bytes;
}

inline Bytes info_chunk(uint8_t version, uint8_t disk_type) {
	Bytes data(60, 0);
	data[0] = version;
	data[1] = disk_type;
	return chunk("INFO", data);
}

// The signature and CRC in front of the chunks; `crc` replaces the right one when given.
inline Bytes woz_file(int version, const Bytes &chunks, const uint32_t *crc = nullptr) {
	Bytes file = {'W', 'O', 'Z', uint8_t('0' + version), 0xff, 0x0a, 0x0d, 0x0a, 0, 0, 0, 0};
	file.insert(file.end(), chunks.begin(), chunks.end());
	const uint32_t actual = uint32_t(::crc32(0, chunks.data(), uInt(chunks.size())));
	put_le(file, 8, crc ? *crc : actual, 4);
	return file;
}

// Bits packed most significant first.
inline Bytes pack_bits(const std::vector<bool> &bits) {
	Bytes bytes((bits.size() + 7) / 8, 0);
	for(size_t bit = 0; bit < bits.size(); bit++) {
		if(bits[bit]) bytes[bit >> 3] |= uint8_t(0x80 >> (bit & 7));
	}
	return bytes;
}

// A WOZ2 TRKS chunk: 160 entries, then each track's bits from block 3 on, each in whole blocks.
inline Bytes woz2_tracks(const std::vector<std::vector<bool>> &tracks) {
	Bytes data(160 * 8, 0);
	uint32_t block = 3;
	Bytes bits;
	for(size_t track = 0; track < tracks.size(); track++) {
		Bytes packed = pack_bits(tracks[track]);
		const uint32_t blocks = uint32_t((packed.size() + 511) / 512);
		packed.resize(size_t(blocks) * 512, 0);
		put_le(data, track * 8, block, 2);
		put_le(data, track * 8 + 2, blocks, 2);
		put_le(data, track * 8 + 4, uint32_t(tracks[track].size()), 4);
		bits.insert(bits.end(), packed.begin(), packed.end());
		block += blocks;
	}
	// The header, INFO and TMAP chunks and this chunk's own header and table fill blocks 0 to 2 when the
	// INFO chunk comes first and is 60 bytes long: 12 + 68 + 168 + 8 + 1280 = 1536.
	data.insert(data.end(), bits.begin(), bits.end());
	return chunk("TRKS", data);
}

// A WOZ1 track record: the bits packed into 6,646 bytes, then the bytes used and the bit count, which
// may be stated as other than the bits given.
inline Bytes woz1_track(const std::vector<bool> &bits, uint16_t stated_count) {
	Bytes record = pack_bits(bits);
	record.resize(6656, 0);
	put_le(record, 6646, uint32_t(record.size()), 2);
	put_le(record, 6648, stated_count, 2);
	return record;
}

inline Bytes tmap_chunk(const std::array<uint8_t, 160> &map) { return chunk("TMAP", Bytes(map.begin(), map.end())); }

} // namespace AppleImageBuilder
