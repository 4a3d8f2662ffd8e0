#pragma once

// Builders of small track-level disk images, byte by byte as each format lays them out, for the format
// tests, the media gathering tests and the fuzz target's seeds. Nothing here uses the readers under test.

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/encodings/MFM/Sector.hpp"
#include "utility/CRC.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace TrackLevelImages {

using Bytes = std::vector<uint8_t>;

inline void append_le(Bytes &bytes, uint64_t value, int size) {
	for(int index = 0; index < size; index++)
		bytes.push_back(uint8_t(value >> (8 * index)));
}
inline void append_be(Bytes &bytes, uint64_t value, int size) {
	for(int index = size - 1; index >= 0; index--)
		bytes.push_back(uint8_t(value >> (8 * index)));
}
inline void put_le(Bytes &bytes, size_t offset, uint64_t value, int size) {
	for(int index = 0; index < size; index++)
		bytes.at(offset + size_t(index)) = uint8_t(value >> (8 * index));
}
inline void put_be(Bytes &bytes, size_t offset, uint64_t value, int size) {
	for(int index = 0; index < size; index++)
		bytes.at(offset + size_t(index)) = uint8_t(value >> (8 * (size - 1 - index)));
}
inline void append(Bytes &bytes, const Bytes &more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

// Contents that differ for every sector of a disk, and include the bytes MSA compression treats specially.
inline Bytes sector_contents(int track, int side, int sector, size_t size, uint8_t salt = 0) {
	Bytes bytes(size);
	for(size_t index = 0; index < size; index++) {
		bytes[index] = uint8_t(index * 13 + size_t(track) * 7 + size_t(side) * 101 + size_t(sector) * 31 + salt);
	}
	bytes[3] = 0xe5;
	return bytes;
}

// The CRC a controller computes over a field, marks included.
inline uint16_t crc_of(const Bytes &field) {
	CRC::CCITT crc;
	crc.add(field);
	return crc.get_value();
}

// MARK: - Controller's-eye bytes of a track.

struct SectorLayout {
	uint8_t track = 0, side = 0, number = 1, size = 2;
	Bytes data; // Empty: an ID field without data.
	bool deleted = false;
};

inline SectorLayout sector_layout(int track, int side, int number, int size, uint8_t salt = 0) {
	return {uint8_t(track), uint8_t(side), uint8_t(number), uint8_t(size),
	        sector_contents(track, side, number, size_t(128) << size, salt)};
}

// Sectors 1 to 9 of 512 bytes each, as a double-density track of nine sectors holds them.
inline std::vector<SectorLayout> nine_sectors(int track, int side, uint8_t salt = 0) {
	std::vector<SectorLayout> sectors;
	for(int number = 1; number <= 9; number++)
		sectors.push_back(sector_layout(track, side, number, 2, salt));
	return sectors;
}

// A track as a read-track command returns it (MFM: A1 A1 A1 before each mark; FM: the marks alone),
// with where each ID and data mark byte lies.
struct RawTrack {
	Bytes bytes;
	std::vector<size_t> id_marks, data_marks;
};

inline RawTrack raw_track(const std::vector<SectorLayout> &sectors, bool mfm, size_t length) {
	RawTrack raw;
	auto &bytes = raw.bytes;
	const uint8_t gap = mfm ? 0x4e : 0xff;
	const size_t sync = mfm ? 12 : 6;
	const auto field = [&](uint8_t mark, const Bytes &contents) {
		bytes.resize(bytes.size() + sync, 0x00);
		Bytes crc_input;
		if(mfm) crc_input = {0xa1, 0xa1, 0xa1};
		crc_input.push_back(mark);
		append(crc_input, contents);
		const uint16_t crc = crc_of(crc_input);
		if(mfm) append(bytes, {0xa1, 0xa1, 0xa1});
		const size_t position = bytes.size();
		bytes.push_back(mark);
		append(bytes, contents);
		append_be(bytes, crc, 2);
		return position;
	};

	bytes.resize(mfm ? 60 : 30, gap);
	for(const auto &sector : sectors) {
		raw.id_marks.push_back(field(0xfe, {sector.track, sector.side, sector.number, sector.size}));
		bytes.resize(bytes.size() + (mfm ? 22 : 11), gap);
		if(!sector.data.empty()) raw.data_marks.push_back(field(sector.deleted ? 0xf8 : 0xfb, sector.data));
		bytes.resize(bytes.size() + (mfm ? 40 : 20), gap);
	}
	if(bytes.size() < length) bytes.resize(length, gap);
	return raw;
}

// The cells of a standard double-density track of those sectors: 100,000 per revolution.
inline std::vector<bool> mfm_cells(const std::vector<SectorLayout> &layouts) {
	std::vector<Storage::Encodings::MFM::Sector> sectors;
	for(const auto &layout : layouts) {
		auto &sector = sectors.emplace_back();
		sector.address = {layout.track, layout.side, layout.number};
		sector.size = layout.size;
		if(!layout.data.empty()) sector.samples.push_back(layout.data);
		sector.is_deleted = layout.deleted;
	}
	const auto track = Storage::Encodings::MFM::TrackWithSectors(Storage::Encodings::MFM::Density::Double, sectors);
	return static_cast<const Storage::Disk::PCMTrack &>(*track).event_sources()[0].segment().data;
}

// MARK: - MSA.

// A header and the given track records, each stored as it stands (plain when a whole track long).
inline Bytes msa(int sectors, int sides, int first, int last, const std::vector<Bytes> &records) {
	Bytes bytes = {0x0e, 0x0f};
	append_be(bytes, uint64_t(sectors), 2);
	append_be(bytes, uint64_t(sides), 2);
	append_be(bytes, uint64_t(first), 2);
	append_be(bytes, uint64_t(last), 2);
	for(const auto &record : records) {
		append_be(bytes, record.size(), 2);
		append(bytes, record);
	}
	return bytes;
}

// Every track of the range stored plain, of sector_contents.
inline Bytes msa_plain(int sectors, int sides, int first, int last) {
	std::vector<Bytes> records;
	for(int track = first; track <= last; track++) {
		for(int side = 0; side <= sides; side++) {
			Bytes record;
			for(int sector = 1; sector <= sectors; sector++)
				append(record, sector_contents(track, side, sector, 512));
			records.push_back(record);
		}
	}
	return msa(sectors, sides, first, last, records);
}

// MARK: - STX.

struct STXSector {
	uint16_t bit_position = 0;
	std::array<uint8_t, 6> id{}; // Track, side, number, size, CRC high, CRC low.
	uint8_t flags = 0;
	Bytes data; // Stored in the data area unless flags bit 4 says there's no data field.
	Bytes fuzzy_mask;
	std::vector<uint16_t> timing;
};

struct STXTrack {
	uint8_t track_byte = 0;
	uint16_t track_length = 6250;
	bool has_descriptors = true;
	int plain_sectors = 0; // Without descriptors: sectors 1 up, of sector_contents.
	bool has_image = false, has_sync_offset = false;
	Bytes image;
	std::vector<STXSector> sectors;
};

// A descriptor for a sector whose fields lie in `raw` (as raw_track made it), with its true ID CRC. Its
// position only orders it among the others: in half bytes, so that a whole track's fit in 16 bits.
inline STXSector stx_sector(const SectorLayout &layout, const RawTrack &raw, size_t index) {
	STXSector sector;
	const size_t mark = raw.id_marks[index];
	sector.bit_position = uint16_t((mark - 3) * 8);
	std::copy_n(&raw.bytes[mark + 1], 6, sector.id.begin());
	sector.data = layout.data;
	if(layout.data.empty()) sector.flags |= 0x10;
	if(layout.deleted) sector.flags |= 0x20;
	return sector;
}

inline Bytes stx(uint8_t revision, const std::vector<STXTrack> &tracks) {
	Bytes bytes = {'R', 'S', 'Y', 0};
	append_le(bytes, 3, 2);
	append_le(bytes, 0, 4);
	bytes.push_back(uint8_t(tracks.size()));
	bytes.push_back(revision);
	append_le(bytes, 0, 4);

	for(const auto &track : tracks) {
		Bytes body;
		uint32_t fuzzy_count = 0;
		uint16_t flags = 0;
		if(!track.has_descriptors) {
			for(int sector = 1; sector <= track.plain_sectors; sector++) {
				append(body, sector_contents(track.track_byte & 0x7f, track.track_byte >> 7, sector, 512));
			}
		} else {
			flags |= 0x01;
			if(track.has_image) flags |= 0x40;
			if(track.has_sync_offset) flags |= 0x80;

			// The data area: the image, then each sector's data in turn.
			Bytes area;
			if(track.has_image) {
				if(track.has_sync_offset) append_le(area, 0, 2);
				append_le(area, track.image.size(), 2);
				append(area, track.image);
			}
			std::vector<uint32_t> offsets;
			for(const auto &sector : track.sectors) {
				offsets.push_back(uint32_t(area.size()));
				if(!(sector.flags & 0x10)) append(area, sector.data);
			}
			append_le(area, 0, 4);
			for(const auto &sector : track.sectors) {
				if(revision == 2 && (sector.flags & 0x01)) {
					for(const auto word : sector.timing)
						append_be(area, word, 2);
				}
			}

			for(size_t index = 0; index < track.sectors.size(); index++) {
				const auto &sector = track.sectors[index];
				append_le(body, offsets[index], 4);
				append_le(body, sector.bit_position, 2);
				append_le(body, 0, 2);
				body.insert(body.end(), sector.id.begin(), sector.id.end());
				body.push_back(sector.flags);
				body.push_back(0);
			}
			for(const auto &sector : track.sectors) {
				append(body, sector.fuzzy_mask);
				fuzzy_count += uint32_t(sector.fuzzy_mask.size());
			}
			append(body, area);
		}

		const size_t count = track.has_descriptors ? track.sectors.size() : size_t(track.plain_sectors);
		append_le(bytes, 16 + body.size(), 4);
		append_le(bytes, fuzzy_count, 4);
		append_le(bytes, count, 2);
		append_le(bytes, flags, 2);
		append_le(bytes, track.track_length, 2);
		bytes.push_back(track.track_byte);
		bytes.push_back(0);
		append(bytes, body);
	}
	return bytes;
}

// MARK: - IPF.

inline Bytes ipf_record(const char *type, const Bytes &body) {
	Bytes bytes(type, type + 4);
	append_be(bytes, 12 + body.size(), 4);
	append_be(bytes, 0, 4);
	append(bytes, body);
	return bytes;
}

inline Bytes ipf_info(uint32_t encoder, uint32_t highest_track, uint32_t highest_side,
                      std::array<uint32_t, 4> platforms) {
	Bytes body;
	append_be(body, 1, 4); // Floppy disk.
	append_be(body, encoder, 4);
	body.resize(body.size() + 20, 0);
	append_be(body, highest_track, 4);
	append_be(body, 0, 4);
	append_be(body, highest_side, 4);
	body.resize(body.size() + 8, 0);
	for(const auto platform : platforms)
		append_be(body, platform, 4);
	body.resize(body.size() + 20, 0);
	return ipf_record("INFO", body);
}

inline Bytes ipf_image(uint32_t track, uint32_t side, uint32_t density, uint32_t blocks, uint32_t key) {
	Bytes body;
	append_be(body, track, 4);
	append_be(body, side, 4);
	append_be(body, density, 4);
	body.resize(body.size() + 28, 0);
	append_be(body, blocks, 4);
	body.resize(body.size() + 8, 0);
	append_be(body, key, 4);
	body.resize(body.size() + 12, 0);
	return ipf_record("IMGE", body);
}

inline Bytes ipf_data(uint32_t key, const Bytes &area) {
	Bytes body;
	append_be(body, area.size(), 4);
	append_be(body, 0, 8);
	append_be(body, key, 4);
	Bytes bytes = ipf_record("DATA", body);
	append(bytes, area);
	return bytes;
}

// A stream element's header: the type and the length in as few bytes as it needs.
inline Bytes ipf_element(int type, uint64_t length) {
	int size = 0;
	while(size < 7 && (length >> (8 * size)))
		++size;
	Bytes bytes = {uint8_t(type | (size << 5))};
	append_be(bytes, length, size);
	return bytes;
}

struct IPFBlock {
	uint32_t gap_cells = 0;
	Bytes gap_stream; // Elements, without the closing zero; empty for none.
	uint32_t flags = 0;
	uint32_t gap_value = 0x4e4e4e4e;
	Bytes data_stream; // Likewise.
};

inline Bytes ipf_area(const std::vector<IPFBlock> &blocks, bool second_layout) {
	Bytes area(blocks.size() * 32, 0);
	for(size_t index = 0; index < blocks.size(); index++) {
		const auto &block = blocks[index];
		const size_t descriptor = index * 32;
		put_be(area, descriptor + 4, block.gap_cells, 4);
		put_be(area, descriptor + 20, block.flags, 4);
		put_be(area, descriptor + 24, block.gap_value, 4);
		if(second_layout && !block.gap_stream.empty()) {
			put_be(area, descriptor + 8, area.size(), 4);
			append(area, block.gap_stream);
			area.push_back(0);
		}
		if(!block.data_stream.empty()) {
			put_be(area, descriptor + 28, area.size(), 4);
			append(area, block.data_stream);
			area.push_back(0);
		}
	}
	return area;
}

// Cells packed most significant bit first, as a raw-cell stream element carries them.
inline Bytes packed_msb_first(const std::vector<bool> &cells) {
	Bytes bytes((cells.size() + 7) / 8, 0);
	for(size_t cell = 0; cell < cells.size(); cell++) {
		if(cells[cell]) bytes[cell >> 3] |= uint8_t(0x80 >> (cell & 7));
	}
	return bytes;
}

// A one-track, one-side image of the given blocks.
inline Bytes ipf(const std::vector<IPFBlock> &blocks, std::array<uint32_t, 4> platforms = {1, 0, 0, 0},
                 uint32_t density = 1, bool second_layout = true) {
	Bytes bytes = ipf_record("CAPS", {});
	append(bytes, ipf_info(second_layout ? 2 : 1, 0, 0, platforms));
	append(bytes, ipf_image(0, 0, density, uint32_t(blocks.size()), 1));
	append(bytes, ipf_data(1, ipf_area(blocks, second_layout)));
	return bytes;
}

// MARK: - DMK.

struct DMKTrack {
	std::vector<uint16_t> pointers; // Offsets from the record's start, bit 15 for MFM.
	Bytes data;
};

// flags: bit 4 single-sided, bit 6 single density.
inline Bytes dmk(uint8_t cylinders, uint16_t track_length, uint8_t flags, const std::vector<DMKTrack> &tracks) {
	Bytes bytes = {0x00, cylinders};
	append_le(bytes, track_length, 2);
	bytes.push_back(flags);
	bytes.resize(16, 0);
	for(const auto &track : tracks) {
		Bytes record(track_length, 0);
		for(size_t index = 0; index < track.pointers.size(); index++)
			put_le(record, index * 2, track.pointers[index], 2);
		std::copy_n(track.data.begin(), std::min(track.data.size(), size_t(track_length) - 128), record.begin() + 128);
		append(bytes, record);
	}
	return bytes;
}

// A track record of those sectors, MFM or FM, with its pointer table.
inline DMKTrack dmk_track(const std::vector<SectorLayout> &sectors, bool mfm, size_t data_length) {
	const auto raw = raw_track(sectors, mfm, data_length);
	DMKTrack track{{}, raw.bytes};
	for(const auto mark : raw.id_marks)
		track.pointers.push_back(uint16_t((mark + 128) | (mfm ? 0x8000 : 0)));
	return track;
}

// MARK: - IMD.

struct IMDSector {
	uint8_t number = 1;
	uint8_t type = 1; // 0 none; odd: data follows; even: one fill byte.
	Bytes data;       // The data, or the one fill byte.
};

inline Bytes imd_record(uint8_t mode, uint8_t cylinder, uint8_t head, uint8_t size,
                        const std::vector<IMDSector> &sectors, const Bytes &cylinder_map = {},
                        const Bytes &head_map = {}) {
	Bytes bytes = {mode, cylinder, head, uint8_t(sectors.size()), size};
	for(const auto &sector : sectors)
		bytes.push_back(sector.number);
	append(bytes, cylinder_map);
	append(bytes, head_map);
	for(const auto &sector : sectors) {
		bytes.push_back(sector.type);
		append(bytes, sector.data);
	}
	return bytes;
}

inline Bytes imd(const std::vector<Bytes> &records) {
	const std::string comment = "IMD 1.18: 01/01/2000 00:00:00\r\ntest disk\r\n";
	Bytes bytes(comment.begin(), comment.end());
	bytes.push_back(0x1a);
	for(const auto &record : records)
		append(bytes, record);
	return bytes;
}

// Sectors 1..n of sector_contents, all stored as they stand.
inline std::vector<IMDSector> imd_sectors(int cylinder, int head, int count, int size) {
	std::vector<IMDSector> sectors;
	for(int number = 1; number <= count; number++) {
		sectors.push_back({uint8_t(number), 1, sector_contents(cylinder, head, number, size_t(128) << size)});
	}
	return sectors;
}

// MARK: - JFD.

struct JFDSector {
	uint8_t flags_and_size = 1; // Bits 0-3 size code, bit 4 data CRC error, bit 5 header CRC error.
	uint8_t number = 0;
	uint8_t time_offset = 0xff;
	Bytes data; // Empty: no data.
};

// Tracks by [track][head]; an empty list with `absent` set stands for no track.
struct JFDTrack {
	bool absent = false;
	std::vector<JFDSector> sectors;
};

inline Bytes jfd(const std::vector<std::array<JFDTrack, 2>> &tracks) {
	Bytes track_table, sector_table, data_area;
	for(const auto &pair : tracks) {
		for(const auto &track : pair) {
			if(track.absent) {
				append_le(track_table, 0xffffffff, 4);
				continue;
			}
			append_le(track_table, sector_table.size(), 4);
			for(const auto &sector : track.sectors) {
				sector_table.insert(sector_table.end(), {sector.flags_and_size, sector.number, 0, sector.time_offset});
				if(sector.data.empty()) {
					append_le(sector_table, 0xffffffff, 4);
				} else {
					append_le(sector_table, data_area.size(), 4);
					append(data_area, sector.data);
				}
			}
			append_le(sector_table, 0xffffffff, 4);
			append_le(sector_table, 0xffffffff, 4);
		}
	}

	Bytes bytes = {'J', 'F', 'D', 'I'};
	bytes.resize(36, 0);
	const size_t track_offset = bytes.size();
	put_le(bytes, 24, track_offset, 4);
	put_le(bytes, 28, track_offset + track_table.size(), 4);
	put_le(bytes, 32, track_offset + track_table.size() + sector_table.size(), 4);
	append(bytes, track_table);
	append(bytes, sector_table);
	append(bytes, data_area);
	return bytes;
}

// MARK: - HFE.

// Tracks of cells for one or two sides; each track's length is its first side's cells / 8 per side.
inline Bytes hfe(const std::vector<std::vector<std::vector<bool>>> &tracks, int sides) {
	Bytes bytes(512, 0xff);
	std::memcpy(bytes.data(), "HXCPICFE", 8);
	bytes[8] = 0;
	bytes[9] = uint8_t(tracks.size());
	bytes[10] = uint8_t(sides);
	put_le(bytes, 18, 1, 2);
	bytes.resize(1024, 0xff);

	for(size_t track = 0; track < tracks.size(); track++) {
		const size_t side_bytes = (tracks[track][0].size() + 7) / 8;
		const size_t block = bytes.size() / 512;
		put_le(bytes, 512 + track * 4, block, 2);
		put_le(bytes, 512 + track * 4 + 2, side_bytes * 2, 2);

		const size_t blocks = (side_bytes + 255) / 256;
		const size_t start = bytes.size();
		bytes.resize(start + blocks * 512, 0);
		for(int side = 0; side < sides; side++) {
			const auto &cells = tracks[track][size_t(side)];
			for(size_t cell = 0; cell < cells.size(); cell++) {
				const size_t byte = cell / 8;
				if(cells[cell])
					bytes[start + (byte / 256) * 512 + size_t(side) * 256 + byte % 256] |= uint8_t(1 << (cell & 7));
			}
		}
	}
	return bytes;
}

// A sector image (tracks in order, each side's sectors in turn) as an HFE of double-density tracks:
// `sectors` a side numbered from `first`, each 128 << `size` bytes.
inline Bytes hfe_of_sectors(const Bytes &image, int tracks, int sides, int sectors, int first, int size) {
	const size_t sector_bytes = size_t(128) << size;
	std::vector<std::vector<std::vector<bool>>> cells(static_cast<size_t>(tracks));
	for(int track = 0; track < tracks; track++) {
		for(int side = 0; side < sides; side++) {
			std::vector<SectorLayout> layouts;
			for(int sector = 0; sector < sectors; sector++) {
				const size_t offset = (size_t(track * sides + side) * size_t(sectors) + size_t(sector)) * sector_bytes;
				Bytes data(sector_bytes, 0);
				if(offset < image.size())
					std::copy(image.begin() + ptrdiff_t(offset),
					          image.begin() + ptrdiff_t(std::min(offset + sector_bytes, image.size())), data.begin());
				layouts.push_back({uint8_t(track), uint8_t(side), uint8_t(first + sector), uint8_t(size), data});
			}
			cells[size_t(track)].push_back(mfm_cells(layouts));
		}
	}
	return hfe(cells, sides);
}

} // namespace TrackLevelImages
