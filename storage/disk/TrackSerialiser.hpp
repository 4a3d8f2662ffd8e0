#pragma once

#include "storage/Time.hpp"
#include "storage/disk/PCMSegment.hpp"
#include "storage/disk/Track.hpp"

namespace Storage::Disk {

// One revolution of `track`, from the index hole, as cells of `length_of_a_bit` revolutions recovered
// through a data separator. The separator trains on the track's first sixteen transitions before
// recording begins, so a track with fewer than sixteen transitions per revolution yields no cells.
// The track itself is not disturbed: the work is done on a clone.
PCMSegment serialise_track(const Track &track, Time length_of_a_bit);

} // namespace Storage::Disk
