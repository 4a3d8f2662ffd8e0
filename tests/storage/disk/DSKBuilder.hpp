#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace DSKFixtures {

// The pieces of a CPC DSK image, written out in either form from their byte layouts.
struct Sector {
	uint8_t track = 0, side = 0, id = 0, size = 2;
	uint8_t st1 = 0, st2 = 0;
	std::vector<std::vector<uint8_t>> copies;
	// Extended form: the stored length, if not the copies' total.
	int stored_length = -1;
};

struct TrackBlock {
	uint8_t track = 0, side = 0;
	uint8_t data_rate = 0, recording_mode = 0;
	uint8_t size_code = 2, gap3 = 0x4e, filler = 0xe5;
	std::vector<Sector> sectors;
};

// A sector whose bytes say where they came from.
inline Sector patterned_sector(uint8_t track, uint8_t side, uint8_t id, uint8_t size = 2) {
	Sector sector;
	sector.track = track;
	sector.side = side;
	sector.id = id;
	sector.size = size;
	std::vector<uint8_t> data(size_t(128) << size);
	for(size_t c = 0; c < data.size(); c++)
		data[c] = uint8_t(c ^ (track * 7) ^ (id * 13) ^ (side * 0x55));
	sector.copies.push_back(data);
	return sector;
}

inline std::vector<uint8_t> track_block(const TrackBlock &track, bool extended) {
	std::vector<uint8_t> block(256, 0);
	std::memcpy(block.data(), "Track-Info\r\n", 12);
	block[16] = track.track;
	block[17] = track.side;
	block[18] = extended ? track.data_rate : 0;
	block[19] = extended ? track.recording_mode : 0;
	block[20] = track.size_code;
	block[21] = uint8_t(track.sectors.size());
	block[22] = track.gap3;
	block[23] = track.filler;
	size_t entry = 24;
	for(const auto &sector : track.sectors) {
		size_t total = 0;
		for(const auto &copy : sector.copies)
			total += copy.size();
		if(sector.stored_length >= 0) total = size_t(sector.stored_length);
		const uint8_t bytes[8] = {sector.track,
		                          sector.side,
		                          sector.id,
		                          sector.size,
		                          sector.st1,
		                          sector.st2,
		                          uint8_t(extended ? total : 0),
		                          uint8_t(extended ? total >> 8 : 0)};
		std::memcpy(&block[entry], bytes, 8);
		entry += 8;
		for(const auto &copy : sector.copies)
			block.insert(block.end(), copy.begin(), copy.end());
	}
	return block;
}

// `tracks` at index track * sides + side; empty optional-like blocks (no sectors and track 0xff)
// are left out of an extended image as unformatted.
inline std::vector<uint8_t> image(const std::vector<TrackBlock> &tracks, int track_count, int sides, bool extended,
                                  uint16_t standard_size = 0) {
	std::vector<uint8_t> file(256, 0);
	std::memcpy(file.data(),
	            extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
	file[48] = uint8_t(track_count);
	file[49] = uint8_t(sides);
	if(!extended) {
		file[50] = uint8_t(standard_size);
		file[51] = uint8_t(standard_size >> 8);
	}
	for(size_t index = 0; index < tracks.size(); index++) {
		if(extended && tracks[index].track == 0xff) continue;
		auto block = track_block(tracks[index], extended);
		if(extended) {
			block.resize((block.size() + 255) & ~size_t(255), 0);
			file[52 + index] = uint8_t(block.size() / 256);
		} else {
			block.resize(standard_size, 0);
		}
		file.insert(file.end(), block.begin(), block.end());
	}
	return file;
}

// A single-sided extended image of four tracks of nine 512-byte sectors numbered from `first_sector`,
// holding 0xE5 but for `boot` at the start of track 0's first sector and `directory` laid over the
// sectors from the start of `directory_track`. `missing_sector` leaves that sector of the directory's
// track out.
inline std::vector<uint8_t> cpm_disk(uint8_t first_sector, const std::vector<uint8_t> &boot,
                                     const std::vector<uint8_t> &directory, int directory_track,
                                     std::optional<uint8_t> missing_sector = {}) {
	std::vector<TrackBlock> tracks;
	size_t consumed = 0;
	for(int track = 0; track < 4; track++) {
		TrackBlock block;
		block.track = uint8_t(track);
		for(uint8_t index = 0; index < 9; index++) {
			Sector sector;
			sector.track = uint8_t(track);
			sector.id = uint8_t(first_sector + index);
			std::vector<uint8_t> data(512, 0xe5);
			if(!track && !index)
				std::copy(boot.begin(), boot.begin() + std::ptrdiff_t(std::min<size_t>(boot.size(), 512)),
				          data.begin());
			if(track >= directory_track && consumed < directory.size()) {
				std::copy(directory.begin() + std::ptrdiff_t(consumed),
				          directory.begin() + std::ptrdiff_t(std::min(consumed + 512, directory.size())), data.begin());
				consumed += 512;
			}
			sector.copies.push_back(data);
			if(missing_sector == sector.id && track == directory_track) continue;
			block.sectors.push_back(sector);
		}
		tracks.push_back(block);
	}
	return image(tracks, 4, 1, true);
}

// A formatted, empty CPC data disk, as AMSDOS formats one: 40 tracks of nine 512-byte sectors, C1 to C9,
// every byte 0xE5 (an empty directory), as a standard DSK image.
inline std::vector<uint8_t> blank_data_disk() {
	std::vector<TrackBlock> tracks(40);
	for(uint8_t track = 0; track < 40; ++track) {
		tracks[track].track = track;
		for(uint8_t id = 0xc1; id <= 0xc9; ++id) {
			Sector sector;
			sector.track = track;
			sector.id = id;
			sector.copies.push_back(std::vector<uint8_t>(512, 0xe5));
			tracks[track].sectors.push_back(sector);
		}
	}
	return image(tracks, 40, 1, false, 256 + 9 * 512);
}

} // namespace DSKFixtures
