#pragma once

#include "storage/disk/BitString.hpp"
#include "storage/disk/encodings/MFM/Sector.hpp"

#include <cstddef>
#include <map>

namespace Storage::Encodings::MFM {

// Finds the sectors in one revolution of FM or MFM cells, keyed by the number of cells up to and
// including each sector's ID address mark. CRCs are not checked here; a sector whose data field
// doesn't follow before the next ID field, or runs past the end of the cells, is not reported.
std::map<size_t, Sector> sectors_from_bits(const Storage::Disk::BitString &bits, bool is_double_density);

// The same, found by taking every cell through the deserialiser in turn rather than passing over those
// between fields and bytes: slower, with the same result, and kept as the measure of the above.
std::map<size_t, Sector> sectors_from_bits_cell_by_cell(const Storage::Disk::BitString &bits, bool is_double_density);

} // namespace Storage::Encodings::MFM
