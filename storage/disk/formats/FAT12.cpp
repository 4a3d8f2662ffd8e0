#include "storage/disk/formats/FAT12.hpp"

using namespace Storage::Disk;

namespace {
// The largest floppy a parameter block describes: an extra-density disk, 80 tracks of two sides of
// thirty-six 512-byte sectors. A larger volume is a hard disk's, whose tracks no floppy drive could
// step to and whose track numbers would not fit an ID field.
constexpr long LargestFloppy = 80 * 2 * 36 * 512;
} // namespace

FAT12::FAT12(const std::string &file_name, std::shared_ptr<WriteClaim> claim)
    : MFMSectorDump(file_name, std::move(claim)) {
	const long size = file_size();
	if(size < 512) throw Error::InvalidFormat;

	// The BIOS parameter block, little-endian throughout.
	const auto boot_sector = read_at(0, 512);
	if(boot_sector.size() < 512) throw Error::InvalidFormat;
	const auto word = [&](size_t offset) { return long(boot_sector[offset] | (boot_sector[offset + 1] << 8)); };
	const long bytes_per_sector = word(11);
	const long total_sectors = word(19);
	const long sectors_per_track = word(24);
	const long heads = word(26);
	const bool has_parameters =
	    (bytes_per_sector == 512 || bytes_per_sector == 1024 || bytes_per_sector == 2048) && sectors_per_track && heads;
	refuse_larger_than(LargestFloppy, uintmax_t(size), "floppy disk", has_parameters);

	if(bytes_per_sector * total_sectors != size) throw Error::InvalidFormat;
	if(!sectors_per_track || !heads || total_sectors % (sectors_per_track * heads)) throw Error::InvalidFormat;

	uint8_t sector_size;
	switch(bytes_per_sector) {
	case 512:
		sector_size = 2;
		break;
	case 1024:
		sector_size = 3;
		break;
	case 2048:
		sector_size = 4;
		break;
	default:
		throw Error::InvalidFormat;
	}

	head_count_ = int(heads);
	track_count_ = int(total_sectors / (sectors_per_track * heads));
	set_geometry(int(sectors_per_track), sector_size, 1,
	             sectors_per_track > 10 ? Encodings::MFM::Density::High : Encodings::MFM::Density::Double, 1);
}
