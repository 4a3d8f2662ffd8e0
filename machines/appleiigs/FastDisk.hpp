#pragma once

// Where a 3.5-inch block lies. The 800 KB disk is recorded in five zones of 16 tracks, the outermost
// with 12 sectors a track and each further zone one fewer; a double-sided disk fills both sides of a
// track (a cylinder) before moving on. The drive turns slower in the outer zones, so that every bit
// has the same length: one revolution holds (12 - zone) x 6100 bit cells.

#include "storage/Time.hpp"

#include <cstdint>
#include <optional>

namespace Apple::IIgs {

struct SectorLocation {
	int head = 0;
	int track = 0;
	int sector = 0;
	int zone = 0;
	bool operator==(const SectorLocation &) const = default;
};

// The place of `block`, or nothing for a block beyond the last track (800 blocks single-sided, 1600
// double-sided).
std::optional<SectorLocation> sector_location(uint32_t block, bool double_sided);

// The length of one bit cell in `zone`, as a fraction of a revolution.
Storage::Time bit_length(int zone);

} // namespace Apple::IIgs
