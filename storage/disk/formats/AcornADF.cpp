#include "storage/disk/formats/AcornADF.hpp"

#include <cstring>

using namespace Storage::Disk;
using Storage::Encodings::MFM::Density;

namespace {
// The largest ADFS floppy: 80 tracks a side, two sides of twenty 1024-byte sectors at high density.
constexpr long LargestADFSDisc = 80 * 2 * 20 * 1024;
} // namespace

AcornADF::AcornADF(const std::string &file_name, std::shared_ptr<WriteClaim> claim)
    : MFMSectorDump(file_name, std::move(claim)) {
	const long size = file_size();
	if(size < 1024) throw Error::InvalidFormat;

	// The root directory's header names its format: "Hugo" for the old map, "Nick" for the new; where it
	// lies gives the sector size.
	const auto name_at = [&](long offset, const char *name) {
		const auto bytes = read_at(offset, 4);
		return bytes.size() == 4 && !std::memcmp(bytes.data(), name, 4);
	};

	int sectors_per_track;
	uint8_t sector_size;
	Density density = Density::Double;
	if(name_at(513, "Hugo")) {
		// ADFS S, M or L: 256-byte sectors.
		sectors_per_track = 16;
		sector_size = 1;
		head_count_ = size > 327680 ? 2 : 1;
	} else if(name_at(1025, "Hugo") || name_at(1025, "Nick")) {
		// ADFS D or E: 1024-byte sectors.
		sectors_per_track = 5;
		sector_size = 3;
		head_count_ = 2;
	} else if(name_at(2049, "Nick")) {
		// ADFS F, which is high density when the file is larger than a double-density disk.
		sector_size = 3;
		head_count_ = 2;
		if(size > 1638400) {
			sectors_per_track = 20;
			density = Density::High;
		} else {
			sectors_per_track = 5;
		}
	} else {
		throw Error::InvalidFormat;
	}
	if(size < 7 * (long(128) << sector_size)) throw Error::InvalidFormat;
	refuse_larger_than(LargestADFSDisc, uintmax_t(size), "ADFS disc", true);

	track_count_ = 80;
	set_geometry(sectors_per_track, sector_size, 0, density, 1);
}
