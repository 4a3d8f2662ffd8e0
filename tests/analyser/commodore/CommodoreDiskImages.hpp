#pragma once

#include "TemporaryDirectory.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Disks made with cc1541, the Commodore disk image tool, and the ways into their sectors that a
// test needs to damage them.
namespace CommodoreDiskImages {

using Bytes = std::vector<uint8_t>;

inline bool have_cc1541() {
	return std::system("cc1541 -h > /dev/null 2>&1") == 0 || std::system("which cc1541 > /dev/null 2>&1") == 0;
}

// A program file: its load address, then `length` bytes.
inline Bytes program(uint16_t load_address, size_t length, uint8_t seed = 0) {
	Bytes bytes = {uint8_t(load_address), uint8_t(load_address >> 8)};
	for(size_t c = 0; c < length; c++)
		bytes.push_back(uint8_t(c * 29 + seed + (c >> 8)));
	return bytes;
}

// Runs cc1541 in `directory` with `arguments` (which name the local files written there) to make
// `image`; false if it failed.
inline bool make_image(const TemporaryDirectory &directory, const std::string &arguments, const std::string &image) {
	const std::string command =
	    "cd '" + directory.root().string() + "' && cc1541 -q " + arguments + " '" + image + "' > cc1541.log 2>&1";
	return std::system(command.c_str()) == 0;
}

// The offset of a sector in a D64 image; tracks count from 1.
inline size_t sector_offset(int track, int sector) {
	size_t offset = 0;
	for(int t = 1; t < track; t++)
		offset += (t < 18 ? 21 : t < 25 ? 19 : t < 31 ? 18 : 17) * 256;
	return offset + size_t(sector) * 256;
}

// The track and sector of each sector of a chain, from its first.
inline std::vector<std::pair<int, int>> chain(const Bytes &image, int track, int sector) {
	std::vector<std::pair<int, int>> sectors;
	while(track && sectors.size() < 1000) {
		sectors.emplace_back(track, sector);
		const size_t offset = sector_offset(track, sector);
		track = image[offset];
		sector = image[offset + 1];
	}
	return sectors;
}

// The offset of the directory entry of index `entry`, following the directory's chain.
inline size_t entry_offset(const Bytes &image, size_t entry) {
	const auto sectors = chain(image, 18, 1);
	const auto &[track, sector] = sectors.at(entry / 8);
	return sector_offset(track, sector) + (entry % 8) * 32;
}

} // namespace CommodoreDiskImages
