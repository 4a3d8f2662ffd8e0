/*
 * Turns a double-density disk into a FAT12 volume. GetVolume takes the geometry from the boot
 * sector, works out from it where the FATs, root directory and data lie, and then reads the first
 * FAT and the root directory through one sector reader. GetDirectory decodes the 32-byte entries
 * and works on any directory's bytes, not just the root's.
 */
#include "analyser/static/fat12/FAT.hpp"

#include "storage/disk/encodings/MFM/Parser.hpp"

using namespace Storage::Disk::FAT;

namespace {

// Directory names are padded to a fixed width, so "GAME    " becomes "GAME". A field of nothing
// but blanks has no last character to keep and gives an empty string.
std::string trimmed(const uint8_t *text, size_t length) {
	std::string result(reinterpret_cast<const char *>(text), length);
	const auto end = result.find_last_not_of(" \t\n\v\f\r");
	result.erase(end == std::string::npos ? 0 : end + 1);
	return result;
}

// Reads a little-endian word without a bounds check: the caller must know that offset + 1 lies
// inside the bytes.
uint16_t word(const std::vector<uint8_t> &bytes, size_t offset) {
	return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

} // namespace

std::vector<File> Storage::Disk::FAT::GetDirectory(const std::vector<uint8_t> &bytes) {
	std::vector<File> files;
	// The bound admits whole entries only, so a tail shorter than 32 bytes is ignored.
	for(size_t offset = 0; offset + 32 <= bytes.size(); offset += 32) {
		const uint8_t *const entry = &bytes[offset];
		if(entry[0] == 0x00) break;    // No entry has been used beyond this one.
		if(entry[0] == 0xe5) continue; // Deleted.

		File &file = files.emplace_back();
		file.name = trimmed(entry, 8);
		file.extension = trimmed(entry + 8, 3);
		file.attributes = entry[11];
		file.time = uint16_t(entry[22] | (entry[23] << 8));
		file.date = uint16_t(entry[24] | (entry[25] << 8));
		file.starting_cluster = uint16_t(entry[26] | (entry[27] << 8));
		// The top byte is widened before its shift, since a value of 0x80 or more moved up 24
		// places would not fit a signed int.
		file.size = uint32_t(entry[28] | (entry[29] << 8) | (entry[30] << 16) | (uint32_t(entry[31]) << 24));
	}
	return files;
}

std::optional<Volume> Storage::Disk::FAT::GetVolume(const std::shared_ptr<Storage::Disk::Disk> &disk) {
	if(!disk) return std::nullopt;
	Storage::Encodings::MFM::Parser parser(Storage::Encodings::MFM::Density::Double, disk);

	const auto *const boot = parser.sector(0, 0, 1);
	// With 512 bytes assured, the fixed offsets below, up to 511, need no checks of their own.
	if(!boot || boot->samples.empty() || boot->samples[0].size() < 512) return std::nullopt;
	const auto &boot_sector = boot->samples[0];

	Volume volume;
	volume.bytes_per_sector = word(boot_sector, 11);
	volume.sectors_per_cluster = boot_sector[13];
	volume.reserved_sectors = word(boot_sector, 14);
	volume.fat_copies = boot_sector[16];
	const uint16_t root_directory_entries = word(boot_sector, 17);
	volume.total_sectors = word(boot_sector, 19);
	volume.sectors_per_fat = word(boot_sector, 22);
	volume.sectors_per_track = word(boot_sector, 24);
	volume.heads = word(boot_sector, 26);
	// A missing signature is only recorded; the volume is still returned and the caller can weigh
	// it.
	volume.correct_signature = boot_sector[510] == 0x55 && boot_sector[511] == 0xaa;
	// All three are divisors below, so a zero must be turned away before the layout is worked out.
	if(!volume.bytes_per_sector || !volume.sectors_per_track || !volume.heads) return std::nullopt;

	// Rounds up to whole sectors: with 512-byte sectors, 112 entries take 3584 bytes and 7
	// sectors, while 113 entries take 8.
	const int root_directory_sectors =
	    (root_directory_entries * 32 + volume.bytes_per_sector - 1) / volume.bytes_per_sector;
	// With 1 reserved sector, 2 FATs of 3 sectors and 7 directory sectors, data starts at logical
	// sector 14.
	volume.first_data_sector =
	    volume.reserved_sectors + volume.fat_copies * volume.sectors_per_fat + root_directory_sectors;

	// Logical sectors run across heads before tracks; every one must be there, whole. The reads stop at
	// the first missing sector, so a hostile count costs no more than the sectors the disk really holds.
	const auto read_sectors = [&](int first, int count) -> std::optional<std::vector<uint8_t>> {
		std::vector<uint8_t> bytes;
		for(int logical = first; logical < first + count; logical++) {
			// With 9 sectors a track and 2 heads, logical sector 14 gives 1 here, hence head 1,
			// track 0 and sector 6. Sectors count from 1 on the disk, heads and tracks from 0.
			const int track_and_head = logical / volume.sectors_per_track;
			const auto *const sector = parser.sector(track_and_head % volume.heads, track_and_head / volume.heads,
			                                         uint8_t(logical % volume.sectors_per_track + 1));
			if(!sector || sector->samples.empty() || sector->samples[0].size() != volume.bytes_per_sector) {
				return std::nullopt;
			}
			bytes.insert(bytes.end(), sector->samples[0].begin(), sector->samples[0].end());
		}
		return bytes;
	};

	const auto fat = read_sectors(volume.reserved_sectors, volume.sectors_per_fat);
	if(!fat) return std::nullopt;
	// Three bytes pack two 12-bit entries: 0x34, 0x12, 0xab give 0x234 and 0xab1. A remainder of
	// one or two bytes is dropped.
	for(size_t offset = 0; offset + 2 < fat->size(); offset += 3) {
		const uint8_t b0 = (*fat)[offset], b1 = (*fat)[offset + 1], b2 = (*fat)[offset + 2];
		volume.fat.push_back(uint16_t((b0 | (b1 << 8)) & 0xfff));
		volume.fat.push_back(uint16_t((b1 >> 4) | (b2 << 4)));
	}

	const auto root_directory =
	    read_sectors(volume.reserved_sectors + volume.fat_copies * volume.sectors_per_fat, root_directory_sectors);
	if(!root_directory) return std::nullopt;
	volume.root_directory = GetDirectory(*root_directory);

	return volume;
}
