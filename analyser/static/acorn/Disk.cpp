#include "analyser/static/acorn/Disk.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/disk/formats/AcornADF.hpp"
#include "storage/disk/formats/SSD.hpp"

#include <algorithm>
#include <cstring>

using namespace Analyser::Static::Acorn;
using Storage::Encodings::MFM::Density;

namespace {

using Bytes = std::vector<uint8_t>;

// A sector's contents (its first reading), or null when it isn't there or has no data field.
const Bytes *contents(Storage::Encodings::MFM::Parser &parser, int head, int track, int sector) {
	const auto *const found = parser.sector(head, track, uint8_t(sector));
	return found && !found->samples.empty() ? &found->samples.front() : nullptr;
}

// Up to `limit` characters from `offset`, stopping at a zero byte.
std::string text(const Bytes &bytes, size_t offset, size_t limit) {
	std::string result;
	for(size_t index = offset; index < offset + limit && index < bytes.size() && bytes[index]; index++)
		result.push_back(char(bytes[index]));
	return result;
}

bool matches(const Bytes &bytes, size_t offset, const char *marker) {
	return offset + 4 <= bytes.size() && !std::memcmp(&bytes[offset], marker, 4);
}

uint32_t little_endian(const Bytes &bytes, size_t offset, int count) {
	uint32_t result = 0;
	for(int c = 0; c < count; c++)
		result |= uint32_t(bytes[offset + size_t(c)]) << (8 * c);
	return result;
}

// The catalogue's lengths and start sectors are whatever the disc says; every file's reading comes out of
// one allowance of sectors, as many as the whole disc holds, so that files claiming the same sectors
// over and over cost no more than reading the disc once.
class SectorAllowance {
public:
	explicit SectorAllowance(int sectors) : remaining_(sectors) {}
	bool take() { return remaining_ > 0 && remaining_--; }

private:
	int remaining_;
};

} // namespace

std::unique_ptr<Catalogue>
Analyser::Static::Acorn::read_dfs_catalogue(const std::shared_ptr<Storage::Disk::Disk> &disk) {
	Storage::Encodings::MFM::Parser parser(Density::Single, disk);
	const Bytes *const names = contents(parser, 0, 0, 0);
	const Bytes *const details = contents(parser, 0, 0, 1);
	if(!names || !details || names->size() != 256 || details->size() != 256) return nullptr;

	// Eight times the number of files.
	const int last_entry = (*details)[5];
	if(last_entry % 8 || last_entry < 8) return nullptr;

	auto catalogue = std::make_unique<Catalogue>();
	catalogue->name = text(*names, 0, 8) + text(*details, 0, 4);
	catalogue->boot_option = ((*details)[6] >> 4) & 3;

	// Ten sectors on each of up to 80 tracks; a start sector can name no more than 1024 of them.
	SectorAllowance allowance(1024);
	for(int entry = 8; entry <= last_entry; entry += 8) {
		const auto at = [&](int offset) { return uint32_t((*details)[size_t(entry + offset)]); };
		const uint8_t directory = (*names)[size_t(entry + 7)];

		File file;
		file.name = std::string(1, char(directory & 0x7f)) + "." + text(*names, size_t(entry), 7);
		if(directory & 0x80) file.flags |= File::Locked;

		// Addresses, the length and the start sector share their top bits in byte 6. Addresses keep
		// the eighteen bits stored: 0x3xxxx is the I/O processor's memory.
		const uint32_t extra = at(6);
		file.load_address = ((extra >> 2) & 3) << 16 | at(1) << 8 | at(0);
		file.execution_address = ((extra >> 6) & 3) << 16 | at(3) << 8 | at(2);
		const uint32_t length = ((extra >> 4) & 3) << 16 | at(5) << 8 | at(4);
		const uint32_t start = (extra & 3) << 8 | at(7);
		if(start < 2) continue;

		bool complete = true;
		for(uint32_t sector = start; file.data.size() < length; sector++) {
			const Bytes *const data =
			    allowance.take() ? contents(parser, 0, int(sector / 10), int(sector % 10)) : nullptr;
			if(!data) {
				complete = false;
				break;
			}
			const size_t count = std::min({size_t(256), data->size(), size_t(length) - file.data.size()});
			if(!count) {
				complete = false;
				break;
			}
			file.data.insert(file.data.end(), data->begin(), data->begin() + std::ptrdiff_t(count));
		}
		if(complete) catalogue->files.push_back(std::move(file));
	}
	return catalogue;
}

std::unique_ptr<Catalogue>
Analyser::Static::Acorn::read_adfs_catalogue(const std::shared_ptr<Storage::Disk::Disk> &disk) {
	Storage::Encodings::MFM::Parser parser(Density::Double, disk);
	const Bytes *const free_space_map = contents(parser, 0, 0, 1);
	if(!free_space_map) return nullptr;

	auto catalogue = std::make_unique<Catalogue>();
	catalogue->has_large_sectors = free_space_map->size() == 1024;

	// The root directory: five 256-byte sectors after the map, or two 1024-byte sectors, which follow the
	// map's own two sectors unless the map is the old kind (and the directory then starts in sector 1).
	std::vector<int> directory_sectors{2, 3, 4, 5, 6};
	size_t minimum_size = 1280;
	if(catalogue->has_large_sectors) {
		minimum_size = 2048;
		if(matches(*free_space_map, 1, "Hugo")) {
			if(!contents(parser, 0, 0, 0)) return nullptr;
			directory_sectors = {1, 2};
		} else {
			directory_sectors = {2, 3};
		}
	}
	Bytes directory;
	for(const int sector : directory_sectors) {
		const Bytes *const data = contents(parser, 0, 0, sector);
		if(!data) return nullptr;
		directory.insert(directory.end(), data->begin(), data->end());
	}
	if(directory.size() < minimum_size) return nullptr;

	const size_t tail = catalogue->has_large_sectors ? 2007 : 1227;
	if(directory[tail]) return nullptr;

	// The directory's sequence marker at both ends: "Hugo" for the old format, "Nick" for the new.
	const size_t end_marker = directory.size() - 5;
	catalogue->is_hugo = matches(directory, 1, "Hugo") && matches(directory, end_marker, "Hugo");
	if(!catalogue->is_hugo && !(matches(directory, 1, "Nick") && matches(directory, end_marker, "Nick"))) {
		return nullptr;
	}

	if(!catalogue->has_large_sectors && free_space_map->size() > 253) {
		const uint8_t option = (*free_space_map)[253];
		catalogue->boot_option = option >= 1 && option <= 3 ? option : 0;
	}

	// Two sides of 80 tracks of sixteen 256-byte sectors.
	SectorAllowance allowance(2 * 80 * 16);
	for(size_t entry = 5; entry < tail; entry += 26) {
		File file;
		for(size_t c = 0; c < 10; c++) {
			const char character = char(directory[entry + c] & 0x7f);
			if(!character || character == 13) break;
			file.name.push_back(character);
		}
		if(file.name.empty()) break;

		file.flags = 0;
		for(size_t bit = 0; bit < 9; bit++) {
			if(directory[entry + bit] & 0x80) file.flags |= uint16_t(1 << bit);
		}
		file.load_address = little_endian(directory, entry + 10, 4);
		file.execution_address = little_endian(directory, entry + 14, 4);
		const uint32_t length = little_endian(directory, entry + 18, 4);
		file.sequence_number = directory[entry + 25];

		// Logical sectors run through all sixteen sectors of a track, all 80 tracks of side 0, then side 1.
		for(uint32_t sector = little_endian(directory, entry + 22, 3); file.data.size() < length; sector++) {
			const Bytes *const data =
			    allowance.take() ? contents(parser, int(sector / 1280), int((sector / 16) % 80), int(sector % 16))
			                     : nullptr;
			if(!data || data->empty()) break;
			const size_t count = std::min(data->size(), size_t(length) - file.data.size());
			file.data.insert(file.data.end(), data->begin(), data->begin() + std::ptrdiff_t(count));
		}
		catalogue->files.push_back(std::move(file));
	}

	const size_t title = catalogue->has_large_sectors ? 2013 : 1241;
	catalogue->name = text(directory, title, 19);
	if(catalogue->name.empty() || catalogue->name == "$") {
		catalogue->name = text(directory, catalogue->has_large_sectors ? 2032 : 1228, 10);
	}
	return catalogue;
}

Analyser::Static::Acorn::DiscCatalogue
Analyser::Static::Acorn::read_catalogue(const std::shared_ptr<Storage::Disk::Disk> &disk) {
	// A sector image is recorded at one density throughout: FM for DFS images, MFM for ADFS ones. A
	// double-density read of an FM track finds nothing, since every level change there falls on a
	// whole 4us cell while each MFM address mark's missing clock needs a 6us gap; and the only FM marks
	// an MFM track can show are data shaped to mimic them, which no disc of either filing system holds.
	// Each such image is read at its own density only, sparing a whole track read at the other.
	const bool is_ssd = dynamic_cast<const Storage::Disk::DiskImageHolder<Storage::Disk::SSD> *>(disk.get());
	const bool is_adf = dynamic_cast<const Storage::Disk::DiskImageHolder<Storage::Disk::AcornADF> *>(disk.get());

	DiscCatalogue result;
	if(!is_adf) {
		result.catalogue = read_dfs_catalogue(disk);
		result.is_dfs = bool(result.catalogue);
	}
	if(!result.catalogue && !is_ssd) result.catalogue = read_adfs_catalogue(disk);
	return result;
}
