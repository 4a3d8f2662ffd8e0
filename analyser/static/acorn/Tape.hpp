#pragma once

#include "analyser/static/acorn/File.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Storage::Tape {
class Tape;
class TapeSerialiser;
} // namespace Storage::Tape

namespace Analyser::Static::Acorn {

// The complete files on a tape, in tape order, each assembled from consecutive blocks numbered from 0
// whose headers pass their CRC and whose bytes all frame. Reads the serialiser to its end, or only as far
// as the end of the `most_files`th file.
std::vector<File> files_from_tape(Storage::Tape::TapeSerialiser &serialiser, size_t most_files = SIZE_MAX);

// A serialiser over the tape, told it plays for every platform, that ends after as many pulses as the
// tape's bytes could make if every one were a 300-baud data byte (plus room for lead-in tones), and no
// more than a real tape's longest first file makes: a few bytes that claim a long tone, repeated, cost no
// more than a real recording of that length. `file_bytes` is the size of the tape's file; a compressed UEF
// counts as its inflated size, up to sixteen times that.
std::unique_ptr<Storage::Tape::TapeSerialiser> analysis_serialiser(Storage::Tape::Tape &tape, uint64_t file_bytes);

} // namespace Analyser::Static::Acorn
