#pragma once

#include "analyser/static/acorn/File.hpp"

#include <memory>
#include <vector>

namespace Storage::Tape {
class Tape;
class TapeSerialiser;
} // namespace Storage::Tape

namespace Analyser::Static::Acorn {

// The complete files on a tape, in tape order, each assembled from consecutive blocks numbered from 0
// whose headers pass their CRC and whose bytes all frame. Reads the serialiser to its end.
std::vector<File> files_from_tape(Storage::Tape::TapeSerialiser &serialiser);

// A serialiser over the tape, told it plays for every platform, that ends after as many pulses as the
// side of a long cassette holds at 1200 baud, so that analysis does a bounded amount of work whatever
// the tape claims.
std::unique_ptr<Storage::Tape::TapeSerialiser> analysis_serialiser(Storage::Tape::Tape &tape);

} // namespace Analyser::Static::Acorn
