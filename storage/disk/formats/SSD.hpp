#pragma once

#include "storage/disk/formats/MFMSectorDump.hpp"

namespace Storage::Disk {

// An Acorn DFS disk: ten 256-byte FM sectors a track, 40 or 80 tracks, on one side or two interleaved
// track by track.
class SSD final : public MFMSectorDump {
public:
	// Throws Error::InvalidFormat for a file that isn't of this kind; TooLarge for one larger than any DFS
	// disc (409,600 bytes).
	explicit SSD(const std::string &file_name, std::shared_ptr<WriteClaim> claim = {});
};

} // namespace Storage::Disk
