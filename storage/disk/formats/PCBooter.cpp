#include "storage/disk/formats/PCBooter.hpp"

using namespace Storage::Disk;

PCBooter::PCBooter(const std::string &file_name, std::shared_ptr<WriteClaim> claim)
    : MFMSectorDump(file_name, std::move(claim)) {
	// The sizes of the 40-track PC formats: single- and double-sided, eight or nine sectors a track.
	int sectors_per_track;
	refuse_larger_than(368640, uintmax_t(file_size()), "40-track PC disk", false);
	switch(file_size()) {
	case 163840:
		head_count_ = 1;
		sectors_per_track = 8;
		break;
	case 184320:
		head_count_ = 1;
		sectors_per_track = 9;
		break;
	case 327680:
		head_count_ = 2;
		sectors_per_track = 8;
		break;
	case 368640:
		head_count_ = 2;
		sectors_per_track = 9;
		break;
	default:
		throw Error::InvalidFormat;
	}
	track_count_ = 40;
	set_geometry(sectors_per_track, 2, 1, Encodings::MFM::Density::Double, 1);
}
