/*
 * Reads a CP/M directory from side 0 of a double-density MFM disk and lists its files. Sectors are
 * joined into one run of bytes, which is cut into 32-byte entries; these are sorted so that the
 * entries of one file become neighbours, and each such group yields a single file. A sector that
 * can't be read abandons the whole directory, while one with no used entries still gives an empty
 * list rather than null.
 */
#include "storage/disk/parsers/CPM.hpp"

#include "storage/disk/encodings/MFM/Parser.hpp"

#include <algorithm>
#include <tuple>

using namespace Analyser::Static::CPM;

bool Directory::contains_disk_file() const {
	return std::any_of(files.begin(), files.end(), [](const DirectoryFile &file) { return file.name == "DISK    "; });
}

std::unique_ptr<Directory> Analyser::Static::CPM::read_directory(const std::shared_ptr<Storage::Disk::Disk> &disk,
                                                                 const DirectoryLayout &layout, bool) {
	Storage::Encodings::MFM::Parser parser(Storage::Encodings::MFM::Density::Double, disk);
	if(!layout.directory_allocation_mask || layout.sectors_per_track <= 0) return nullptr;

	// Gather the directory blocks in order; the position runs on across blocks whether or not their
	// bits are adjacent in the mask.
	std::vector<uint8_t> catalogue;
	int track = layout.reserved_tracks;
	int sector_index = 0;
	// The default mask 0xc000 has two bits set, so two 1024-byte blocks are gathered: with
	// 512-byte sectors, 0xc1 to 0xc4. The cast drops bits shifted past bit 15, which ends the
	// loop.
	for(uint16_t mask = layout.directory_allocation_mask; mask; mask = uint16_t(mask << 1)) {
		if(!(mask & 0x8000)) continue;

		size_t gathered = 0;
		while(gathered < size_t(std::max(layout.block_size, 0))) {
			const auto *const sector = parser.sector(0, uint8_t(track), uint8_t(layout.first_sector + sector_index));
			if(!sector || sector->samples.empty()) return nullptr;
			// A sector of no bytes would never fill the block.
			if(sector->samples[0].empty()) return nullptr;
			catalogue.insert(catalogue.end(), sector->samples[0].begin(), sector->samples[0].end());
			gathered += sector->samples[0].size();

			++sector_index;
			if(sector_index == layout.sectors_per_track) {
				sector_index = 0;
				++track;
			}
		}
	}

	struct Entry {
		uint8_t user_number;
		std::string name, type;
		bool read_only, system;
		int extent;
		uint8_t record_count;
		size_t position;

		// std::string compares as memcmp does, byte-wise and unsigned, a prefix first.
		bool operator<(const Entry &rhs) const {
			// Position comes last to break ties between otherwise equal entries, as std::sort
			// doesn't keep their order.
			return std::tie(user_number, name, type, read_only, system, extent, record_count, position) <
			       std::tie(rhs.user_number, rhs.name, rhs.type, rhs.read_only, rhs.system, rhs.extent,
			                rhs.record_count, rhs.position);
		}
	};
	std::vector<Entry> entries;
	for(size_t offset = 0; offset + 32 <= catalogue.size(); offset += 32) {
		const uint8_t *const entry = &catalogue[offset];
		if(entry[0] == 0xe5) continue; // Unused.

		Entry parsed;
		parsed.user_number = entry[0];
		parsed.name.assign(reinterpret_cast<const char *>(entry + 1), 8);
		// Bit 7 of the first two type bytes carries the flags: 0xd4 is 'T' with read-only set.
		// Clearing it lets entries with different flags still match by type.
		parsed.type = {char(entry[9] & 0x7f), char(entry[10] & 0x7f), char(entry[11] & 0x7f)};
		parsed.read_only = entry[9] & 0x80;
		parsed.system = entry[10] & 0x80;
		parsed.extent = entry[14] * 32 + entry[12];
		parsed.record_count = entry[15];
		parsed.position = offset / 32;
		entries.push_back(std::move(parsed));
	}

	std::sort(entries.begin(), entries.end());

	auto directory = std::make_unique<Directory>();
	for(size_t c = 0; c < entries.size(); c++) {
		const Entry &entry = entries[c];
		// Only the first entry of a group supplies the flags. Unset flags sort first, so a file is
		// read-only only if all its entries are.
		if(c && entry.user_number == entries[c - 1].user_number && entry.name == entries[c - 1].name &&
		   entry.type == entries[c - 1].type) {
			continue;
		}
		DirectoryFile file;
		file.user_number = entry.user_number;
		file.name = entry.name;
		file.type = entry.type;
		file.read_only = entry.read_only;
		file.system = entry.system;
		directory->files.push_back(std::move(file));
	}
	return directory;
}
