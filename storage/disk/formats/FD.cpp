/*
 * Accepts a file as a Thomson disk by its exact size alone, since each size fixes the sides and
 * tracks: 163,840 bytes is 40 tracks of 4,096.
 */
#include "storage/disk/formats/FD.hpp"

using namespace Storage::Disk;

FD::FD(const std::string &file_name, std::shared_ptr<WriteClaim> claim) : MFMSectorDump(file_name, std::move(claim)) {
	refuse_larger_than(655360, uintmax_t(file_size()), "Thomson disk", false);
	switch(file_size()) {
	case 163840:
		head_count_ = 1;
		track_count_ = 40;
		break;
	case 327680:
		head_count_ = 1;
		track_count_ = 80;
		break;
	case 655360:
		head_count_ = 2;
		track_count_ = 80;
		break;
	default:
		throw Error::InvalidFormat;
	}

	// Thomson's formatter lays sectors three apart.
	set_geometry(16, 1, 1, Encodings::MFM::Density::Double, 3);
}

// With 80 tracks a side, head 1, track 2 lies at (80 + 2) * 4096 = 335,872.
long FD::get_file_offset_for_position(Track::Address address) {
	// All of side 0, then all of side 1.
	return long(address.head * track_count_ + address.position.as_int()) * 4096;
}
