#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Analyser::Static::Acorn {

// One file from a disc catalogue or a tape.
struct File {
	// Attribute bits of `flags`.
	enum Attribute : uint16_t {
		Readable = 1 << 0,
		Writable = 1 << 1,
		Locked = 1 << 2,
		IsDirectory = 1 << 3,
		ExecuteOnly = 1 << 4,
		PubliclyReadable = 1 << 5,
		PubliclyWritable = 1 << 6,
		PubliclyExecuteOnly = 1 << 7,
		IsPrivate = 1 << 8,
	};
	static constexpr uint16_t DefaultFlags = Readable | PubliclyReadable | PubliclyWritable;

	// One tape block, as recorded.
	struct Chunk {
		std::string name;
		uint32_t load_address = 0;
		uint32_t execution_address = 0;
		uint16_t block_number = 0;
		uint16_t block_length = 0;
		uint8_t block_flag = 0;
		uint32_t next_address = 0;

		bool header_crc_matched = false;
		bool data_crc_matched = false;
		std::vector<uint8_t> data;
	};

	// DFS: the directory letter, a dot and the name; ADFS: the entry's name; tape: the first block's.
	std::string name;
	uint32_t load_address = 0;
	uint32_t execution_address = 0;
	uint16_t flags = DefaultFlags;
	uint8_t sequence_number = 0; // ADFS only.
	// As much of the file as could be read.
	std::vector<uint8_t> data;
	// Tape only: the blocks the file was assembled from.
	std::vector<Chunk> chunks;
};

// A disc's catalogue.
struct Catalogue {
	bool is_hugo = false;           // ADFS: the old directory format, "Hugo" at both ends
	bool has_large_sectors = false; // ADFS: 1024-byte sectors, as the Archimedes writes them
	std::string name;               // the disc or directory title
	std::vector<File> files;        // in catalogue order
	int boot_option = 0;            // 0 none; 1 to 3 the disc asks to be booted
};

} // namespace Analyser::Static::Acorn
