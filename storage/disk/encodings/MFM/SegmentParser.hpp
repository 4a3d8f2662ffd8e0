#pragma once

#include "storage/disk/BitString.hpp"
#include "storage/disk/encodings/MFM/Sector.hpp"
#include "storage/disk/encodings/MFM/Shifter.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Storage::Encodings::MFM {

// Finds the sectors in one revolution of FM or MFM cells, keyed by the number of cells up to and
// including each sector's ID address mark. CRCs are not checked here; a sector whose data field
// doesn't follow before the next ID field, or runs past the end of the cells, is not reported.
std::map<size_t, Sector> sectors_from_bits(const Storage::Disk::BitString &bits, bool is_double_density);

// The same, found by taking every cell through the deserialiser in turn rather than passing over those
// between fields and bytes: slower, with the same result, and kept as the measure of the above.
std::map<size_t, Sector> sectors_from_bits_cell_by_cell(const Storage::Disk::BitString &bits, bool is_double_density);

// Every token, with the byte of the sixteen cells that complete it, that a fresh shifter obeying syncs
// reports as these cells pass through it in turn; the stretches between marks are passed over a word at a
// time rather than cell by cell.
std::vector<std::pair<Shifter::Token, uint8_t>> tokens_from_bits(const Storage::Disk::BitString &bits, bool is_mfm);

// Whether any of those tokens is other than a byte: whether the shifter meets a mark, or in MFM a sync,
// anywhere in the cells. Where it meets none, it frames a byte every sixteen cells from the first.
bool has_marks(const Storage::Disk::BitString &bits, bool is_mfm);

} // namespace Storage::Encodings::MFM
