#pragma once

#include "utility/CRC.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

// Oric "MFM_DISK" images: each track's record written as a controller formats it.
namespace OricMFMImages {

using Bytes = std::vector<uint8_t>;
constexpr size_t RecordLength = 6400;

// The contents given to sector s of track t, side h.
inline Bytes sector_contents(int side, int track, int sector, size_t size = 256) {
	Bytes bytes(size);
	for(size_t c = 0; c < size; c++)
		bytes[c] = uint8_t(c * 5 + size_t(track) * 11 + size_t(sector) * 37 + size_t(side) * 101);
	return bytes;
}

struct Sector {
	uint8_t track, side, number, size_code;
	Bytes data;
};

// One revolution of IBM-style MFM: an index mark and gap, then for each sector its ID field and data
// field, each after 12 zero bytes and three 0xA1 syncs; padded with gap bytes to the record's length.
inline Bytes track_record(const std::vector<Sector> &sectors, size_t sector_gap = 40) {
	Bytes record(80, 0x4e);
	const auto add = [&](std::initializer_list<uint8_t> bytes) { record.insert(record.end(), bytes); };
	const auto field = [&](uint8_t mark, const Bytes &contents) {
		record.insert(record.end(), 12, 0x00);
		CRC::CCITT crc;
		for(const uint8_t byte : {uint8_t(0xa1), uint8_t(0xa1), uint8_t(0xa1), mark})
			crc.add(byte);
		crc.add(contents);
		add({0xa1, 0xa1, 0xa1, mark});
		record.insert(record.end(), contents.begin(), contents.end());
		add({uint8_t(crc.get_value() >> 8), uint8_t(crc.get_value())});
	};

	record.insert(record.end(), 12, 0x00);
	add({0xc2, 0xc2, 0xc2, 0xfc});
	record.insert(record.end(), 50, 0x4e);
	for(const auto &sector : sectors) {
		field(0xfe, {sector.track, sector.side, sector.number, sector.size_code});
		record.insert(record.end(), 22, 0x4e);
		field(0xfb, sector.data);
		record.insert(record.end(), sector_gap, 0x4e);
	}
	if(record.size() < RecordLength) record.resize(RecordLength, 0x4e);
	return record;
}

// Seventeen 256-byte sectors, as the Microdisc formats a track.
inline Bytes standard_track(int side, int track) {
	std::vector<Sector> sectors;
	for(uint8_t number = 1; number <= 17; number++) {
		sectors.push_back({uint8_t(track), uint8_t(side), number, 1, sector_contents(side, track, number)});
	}
	return track_record(sectors);
}

// A whole image; geometry 1 stores the sides one after the other, 2 the sides of each track together.
inline Bytes image(uint32_t heads, uint32_t tracks, uint32_t geometry) {
	Bytes bytes(256, 0);
	std::memcpy(bytes.data(), "MFM_DISK", 8);
	const auto put = [&](size_t offset, uint32_t value) {
		for(size_t c = 0; c < 4; c++)
			bytes[offset + c] = uint8_t(value >> (c * 8));
	};
	put(8, heads);
	put(12, tracks);
	put(16, geometry);
	for(uint32_t record = 0; record < heads * tracks; record++) {
		const uint32_t side = geometry == 2 ? record % heads : record / tracks;
		const uint32_t track = geometry == 2 ? record / heads : record % tracks;
		const Bytes contents = standard_track(int(side), int(track));
		bytes.insert(bytes.end(), contents.begin(), contents.end());
	}
	return bytes;
}

} // namespace OricMFMImages
