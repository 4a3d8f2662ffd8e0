#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Acorn DFS and ADFS disc images built byte by byte for tests, laid out as the disc filing systems write
// them: ".ssd" for DFS, ".adf" for ADFS (the same bytes make an ".dat" hard disc).
namespace AcornDiscs {

using Bytes = std::vector<uint8_t>;

inline void put_le(Bytes &bytes, size_t offset, uint32_t value, int count) {
	for(int c = 0; c < count; c++)
		bytes[offset + size_t(c)] = uint8_t(value >> (8 * c));
}

inline void put_text(Bytes &bytes, size_t offset, const std::string &text) {
	std::copy(text.begin(), text.end(), bytes.begin() + std::ptrdiff_t(offset));
}

// A tokenised BASIC program: one line, 10 PRINT, and the end marker.
inline Bytes basic_program() { return Bytes{0x0d, 0x00, 0x0a, 0x07, 0xf1, 0x22, 0x22, 0x0d, 0xff}; }

struct DFSFile {
	std::string name; // up to seven characters
	Bytes data;
	char directory = '$';
	bool locked = false;
	uint32_t load_address = 0x1900;
	uint32_t execution_address = 0x8023;
	int start_sector = -1; // -1: the sector after the previous file's
	int64_t length = -1;   // -1: the data's
};

// Ten 256-byte sectors a track: the catalogue in sectors 0 and 1, then the files.
inline Bytes dfs_image(const std::string &title, const std::vector<DFSFile> &files, int boot_option = 0,
                       int tracks = 4) {
	Bytes image(size_t(tracks) * 2560);
	put_text(image, 0, title.substr(0, std::min<size_t>(8, title.size())));
	if(title.size() > 8) put_text(image, 256, title.substr(8, 4));
	image[256 + 5] = uint8_t(files.size() * 8);
	image[256 + 6] = uint8_t(boot_option << 4);
	image[256 + 7] = uint8_t(tracks * 10);

	int next_sector = 2;
	for(size_t index = 0; index < files.size(); index++) {
		const auto &file = files[index];
		const size_t entry = 8 * (index + 1);
		const int start = file.start_sector < 0 ? next_sector : file.start_sector;
		const uint32_t length = file.length < 0 ? uint32_t(file.data.size()) : uint32_t(file.length);
		next_sector = start + int((file.data.size() + 255) / 256);

		std::string name = file.name;
		name.resize(7, ' ');
		put_text(image, entry, name);
		image[entry + 7] = uint8_t(file.directory | (file.locked ? 0x80 : 0));

		put_le(image, 256 + entry, file.load_address, 2);
		put_le(image, 256 + entry + 2, file.execution_address, 2);
		put_le(image, 256 + entry + 4, length, 2);
		image[256 + entry + 6] = uint8_t(((file.execution_address >> 16) & 3) << 6 | ((length >> 16) & 3) << 4 |
		                                 ((file.load_address >> 16) & 3) << 2 | ((start >> 8) & 3));
		image[256 + entry + 7] = uint8_t(start);

		const size_t at = size_t(start) * 256;
		if(at + file.data.size() <= image.size()) put_text(image, at, std::string(file.data.begin(), file.data.end()));
	}
	return image;
}

struct ADFSFile {
	std::string name; // up to ten characters
	Bytes data;
	uint16_t access = 0x003; // readable and writable
	uint32_t load_address = 0xffff1900;
	uint32_t execution_address = 0xffff8023;
	uint8_t sequence_number = 0;
};

struct ADFSDisc {
	std::vector<ADFSFile> files;
	int sector_size = 256; // or 1024, as the Archimedes writes
	int boot_option = 0;
	std::string title;
	std::string directory_name = "$";
	const char *start_marker = "Hugo";
	const char *end_marker = "Hugo";

	// The free-space map in the first 512 bytes, then the root directory (five 256-byte sectors from
	// sector 2; or two 1024-byte sectors from sector 1 for the old format, from sector 2 for the new),
	// then the files from 256-byte sector 16 on.
	Bytes image() const {
		const bool large = sector_size == 1024;
		const size_t dir = large ? (std::string(start_marker) == "Hugo" ? 1024 : 2048) : 512,
		             size = large ? 2048 : 1280;
		const size_t tail = large ? 2007 : 1227;
		Bytes image(large ? 10240 : 16 * 256);
		image[256 + 253] = uint8_t(boot_option);

		put_text(image, dir + 1, start_marker);
		put_text(image, dir + size - 5, end_marker);
		put_text(image, dir + (large ? 2032 : 1228), directory_name);
		put_text(image, dir + (large ? 2013 : 1241), title);

		uint32_t next_sector = 16;
		for(size_t index = 0; index < files.size(); index++) {
			const auto &file = files[index];
			const size_t entry = dir + 5 + 26 * index;
			put_text(image, entry, file.name.substr(0, 10));
			if(file.name.size() < 10) image[entry + file.name.size()] = 0x0d;
			for(int bit = 0; bit < 9; bit++) {
				if(file.access & (1 << bit)) image[entry + size_t(bit)] |= 0x80;
			}
			put_le(image, entry + 10, file.load_address, 4);
			put_le(image, entry + 14, file.execution_address, 4);
			put_le(image, entry + 18, uint32_t(file.data.size()), 4);
			put_le(image, entry + 22, file.data.empty() ? 0 : next_sector, 3);
			image[entry + 25] = file.sequence_number;

			if(!file.data.empty()) {
				const size_t at = size_t(next_sector) * 256;
				if(image.size() < at + file.data.size()) image.resize((at + file.data.size() + 255) & ~size_t(255));
				put_text(image, at, std::string(file.data.begin(), file.data.end()));
				next_sector += uint32_t((file.data.size() + 255) / 256);
			}
		}
		image[dir + tail] = 0;
		return image;
	}
};

} // namespace AcornDiscs
