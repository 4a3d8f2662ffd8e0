#include "storage/disk/formats/FAT12.hpp"

using namespace Storage::Disk;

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
