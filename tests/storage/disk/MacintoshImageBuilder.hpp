#pragma once

#include "storage/disk/AppleImageBuilder.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// 3.5-inch disk images built from their byte layouts, for the format, controller, analyser and fuzz
// tests: raw sector dumps, DiskCopy 4.2 images and 2MG containers around them, and MOOF files.
namespace MacintoshImageBuilder {

using Bytes = std::vector<uint8_t>;
// MOOF's chunks are laid out as WOZ's are.
using AppleImageBuilder::chunk;
using AppleImageBuilder::pack_bits;
using AppleImageBuilder::put_le;

constexpr size_t SingleSided = 409'600;
constexpr size_t DoubleSided = 819'200;

// A recognisable byte for every place of a dump and of its tags.
inline uint8_t sector_byte(size_t sector, size_t index) { return uint8_t(sector * 13 + index * 7 + (index >> 8)); }
inline uint8_t tag_byte(size_t sector, size_t index) { return uint8_t(0xa5 ^ (sector * 3 + index)); }

// A raw dump of `size` bytes: the boot blocks blank, as on a disk that doesn't start a machine, and
// every other sector filled with sector_byte.
inline Bytes raw_image(size_t size) {
	Bytes image(size, 0);
	for(size_t sector = 2; sector < size / 512; ++sector) {
		for(size_t index = 0; index < 512; ++index)
			image[sector * 512 + index] = sector_byte(sector, index);
	}
	return image;
}

// Twelve tag bytes for each of `sectors` sectors.
inline Bytes tags_for(size_t sectors) {
	Bytes tags(sectors * 12);
	for(size_t sector = 0; sector < sectors; ++sector) {
		for(size_t index = 0; index < 12; ++index)
			tags[sector * 12 + index] = tag_byte(sector, index);
	}
	return tags;
}

inline void put_be(Bytes &bytes, size_t offset, uint32_t value, int length) {
	for(int c = 0; c < length; c++)
		bytes[offset + size_t(c)] = uint8_t(value >> (8 * (length - 1 - c)));
}
inline uint32_t get_be(const Bytes &bytes, size_t offset) {
	return (uint32_t(bytes[offset]) << 24) | (uint32_t(bytes[offset + 1]) << 16) | (uint32_t(bytes[offset + 2]) << 8) |
	       bytes[offset + 3];
}

// The DiskCopy checksum, written from its description: each big-endian word added, the sum rotated
// right by one after each.
inline uint32_t diskcopy_checksum(const uint8_t *bytes, size_t size) {
	uint32_t sum = 0;
	for(size_t index = 0; index + 1 < size; index += 2) {
		sum += (uint32_t(bytes[index]) << 8) | bytes[index + 1];
		sum = (sum >> 1) | (sum << 31);
	}
	return sum;
}

// A DiskCopy 4.2 image of `data` and `tags`; the header's sizes may be stated otherwise than the
// bytes given, as a damaged or hostile file's are.
struct DiskCopy {
	Bytes data;
	Bytes tags;
	uint8_t encoding = 1;
	uint8_t format = 0x22;
	std::string name = "Test Disk";
	int64_t stated_data_size = -1;
	int64_t stated_tag_size = -1;
	uint8_t name_length = 0; // 0: the name's own.

	Bytes file() const {
		Bytes file(84, 0);
		file[0] = name_length ? name_length : uint8_t(name.size());
		std::memcpy(&file[1], name.data(), std::min<size_t>(name.size(), 63));
		put_be(file, 64, stated_data_size < 0 ? uint32_t(data.size()) : uint32_t(stated_data_size), 4);
		put_be(file, 68, stated_tag_size < 0 ? uint32_t(tags.size()) : uint32_t(stated_tag_size), 4);
		put_be(file, 72, diskcopy_checksum(data.data(), data.size()), 4);
		put_be(file, 76, tags.size() > 12 ? diskcopy_checksum(tags.data() + 12, tags.size() - 12) : 0, 4);
		file[80] = encoding;
		file[81] = format;
		file[82] = 0x01;
		file[83] = 0x00;
		file.insert(file.end(), data.begin(), data.end());
		file.insert(file.end(), tags.begin(), tags.end());
		return file;
	}
};

// A 2MG container of a ProDOS-order payload; `stated_length` may differ from the payload's.
inline Bytes two_mg(const Bytes &payload, int64_t stated_length = -1, const char *creator = "VYBR",
                    uint32_t image_format = 1) {
	Bytes file(64, 0);
	std::memcpy(&file[0], "2IMG", 4);
	std::memcpy(&file[4], creator, 4);
	put_le(file, 8, 64, 2);
	put_le(file, 10, 1, 2);
	put_le(file, 12, image_format, 4);
	put_le(file, 20, uint32_t(payload.size() / 512), 4);
	put_le(file, 24, 64, 4);
	put_le(file, 28, stated_length < 0 ? uint32_t(payload.size()) : uint32_t(stated_length), 4);
	file.insert(file.end(), payload.begin(), payload.end());
	return file;
}

// MARK: - MOOF.

// The flux of `bits` at `ticks` ticks a cell: each transition's time since the last, as MOOF stores it
// (255 adding 255 ticks and continuing, any other byte ending the interval).
inline Bytes flux(const std::vector<bool> &bits, uint32_t ticks) {
	Bytes bytes;
	uint32_t since = 0;
	for(const bool bit : bits) {
		since += ticks;
		if(!bit) continue;
		for(; since >= 255; since -= 255)
			bytes.push_back(255);
		bytes.push_back(uint8_t(since));
		since = 0;
	}
	return bytes;
}

// A MOOF file. Each track is placed by its map entries (index 2 × track + side; 0xFF none); its data
// starts at block 3 and goes on in whole blocks; a flux track's count is its length in bytes, a bit
// track's its length in bits.
struct MOOF {
	struct Track {
		Bytes data;
		uint32_t count;
	};
	uint8_t version = 1;
	uint8_t disk_type = 2;
	bool has_info = true;
	std::vector<uint8_t> track_map = std::vector<uint8_t>(160, 0xff);
	std::vector<uint8_t> flux_map; // Left out when empty.
	std::vector<Track> tracks;
	// Entries whose starting block is to be stated as this instead; for damaged files.
	int64_t misplace_entry = -1;
	uint32_t misplaced_block = 0;

	Bytes file() const {
		Bytes chunks;
		if(has_info) {
			Bytes info(60, 0);
			info[0] = version;
			info[1] = disk_type;
			chunks = chunk("INFO", info);
		}
		const Bytes tmap = chunk("TMAP", Bytes(track_map.begin(), track_map.end()));
		chunks.insert(chunks.end(), tmap.begin(), tmap.end());
		if(!flux_map.empty()) {
			const Bytes fmap = chunk("FLUX", Bytes(flux_map.begin(), flux_map.end()));
			chunks.insert(chunks.end(), fmap.begin(), fmap.end());
		}

		// The track data begins at the first whole block after the TRKS chunk's table.
		const size_t table_end = 12 + chunks.size() + 8 + 160 * 8;
		uint32_t block = uint32_t((table_end + 511) / 512);
		Bytes table(160 * 8, 0), data;
		for(size_t entry = 0; entry < tracks.size(); ++entry) {
			Bytes stored = tracks[entry].data;
			const uint32_t blocks = uint32_t((stored.size() + 511) / 512);
			stored.resize(size_t(blocks) * 512, 0);
			put_le(table, entry * 8, int64_t(entry) == misplace_entry ? misplaced_block : block, 2);
			put_le(table, entry * 8 + 2, blocks, 2);
			put_le(table, entry * 8 + 4, tracks[entry].count, 4);
			data.insert(data.end(), stored.begin(), stored.end());
			block += blocks;
		}
		Bytes trks = table;
		trks.resize(size_t((table_end + 511) / 512) * 512 - (table_end - 160 * 8), 0);
		trks.insert(trks.end(), data.begin(), data.end());
		const Bytes trks_chunk = chunk("TRKS", trks);
		chunks.insert(chunks.end(), trks_chunk.begin(), trks_chunk.end());

		Bytes file = {'M', 'O', 'O', 'F', 0xff, 0x0a, 0x0d, 0x0a, 0, 0, 0, 0};
		file.insert(file.end(), chunks.begin(), chunks.end());
		put_le(file, 8, uint32_t(::crc32(0, chunks.data(), uInt(chunks.size()))), 4);
		return file;
	}
};

// The cells of a track as the Macintosh formats it: `sectors` sectors in order, each a header and a data
// field of 524 bytes that `contents` gives, behind syncs; rotated so that the last cell is a 1, as flux
// can only end on a transition.
template <typename Contents> std::vector<bool> macintosh_track(int track, int sectors, Contents &&contents) {
	std::vector<bool> bits;
	const auto bytes = [&](const auto &collection) {
		for(const auto byte : collection) {
			for(int bit = 7; bit >= 0; bit--)
				bits.push_back((byte >> bit) & 1);
		}
	};
	const auto syncs = [&](int count) {
		for(int c = 0; c < count; c++) {
			bits.insert(bits.end(), 8, true);
			bits.insert(bits.end(), 2, false);
		}
	};
	namespace Macintosh = Storage::Encodings::AppleGCR::Macintosh;
	syncs(24);
	for(int sector = 0; sector < sectors; ++sector) {
		const Bytes data = contents(sector);
		syncs(28);
		bytes(Macintosh::header_bytes(0x22, uint8_t(track), uint8_t(sector), false));
		syncs(4);
		bytes(Macintosh::data_bytes(uint8_t(sector), data.data()));
	}
	while(!bits.back()) {
		bits.insert(bits.begin(), false);
		bits.pop_back();
	}
	return bits;
}

} // namespace MacintoshImageBuilder
