#include "storage/disk/formats/SSD.hpp"

#include <filesystem>

using namespace Storage::Disk;

namespace {
constexpr long SSDTrackBytes = 10 * 256; // Ten 256-byte sectors.
constexpr long LargestDFSDisc = 2 * 80 * SSDTrackBytes;

bool has_dsd_extension(const std::string &file_name) {
	std::string extension = std::filesystem::path(file_name).extension().string();
	for(auto &c : extension) {
		if(c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
	}
	return extension == ".dsd";
}
} // namespace

SSD::SSD(const std::string &file_name, std::shared_ptr<WriteClaim> claim) : MFMSectorDump(file_name, std::move(claim)) {
	const long size = file_size();
	refuse_larger_than(LargestDFSDisc, uintmax_t(size), "DFS disc", false);
	if(size % 256 || size < 512) throw Error::InvalidFormat;

	// A ".dsd" file is double-sided whatever its size; otherwise only a file too large for one side is.
	head_count_ = has_dsd_extension(file_name) || size > 200 * 1024 ? 2 : 1;
	track_count_ = size / (head_count_ * SSDTrackBytes) < 40 ? 40 : 80;

	set_geometry(10, 1, 0, Encodings::MFM::Density::Single, 1);
}
