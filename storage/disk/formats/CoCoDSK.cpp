#include "storage/disk/formats/CoCoDSK.hpp"

using namespace Storage::Disk;

namespace {
constexpr long CoCoTrackBytes = 18 * 256;
// The ID field's track number is eight bits: no disk of this layout goes past track 255, and real drives
// stop at 80.
constexpr long LargestCoCoDisk = 256 * CoCoTrackBytes;
} // namespace

CoCoDSK::CoCoDSK(const std::string &file_name, std::shared_ptr<WriteClaim> claim)
    : MFMSectorDump(file_name, std::move(claim)) {
	// Nothing but whole tracks: an empty file is a disk of no tracks.
	const long size = file_size();
	refuse_larger_than(LargestCoCoDisk, uintmax_t(size), "CoCo or Dragon disk", false);
	if(size % CoCoTrackBytes) throw Error::InvalidFormat;
	track_count_ = int(size / CoCoTrackBytes);

	// The Color Computer's formatter lays sectors five apart.
	set_geometry(18, 1, 1, Encodings::MFM::Density::Double, 5);
}

long CoCoDSK::get_file_offset_for_position(Track::Address address) {
	return long(address.position.as_int()) * CoCoTrackBytes;
}
