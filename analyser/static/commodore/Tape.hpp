#pragma once

#include "analyser/static/commodore/File.hpp"
#include "storage/TargetPlatforms.hpp"

#include <memory>
#include <vector>

namespace Storage::Tape {
class Tape;
class TapeSerialiser;
} // namespace Storage::Tape

namespace Analyser::Static::Commodore {

// The files on a tape, in tape order, read with the wave thresholds of `platform`'s ROM (Vic20 or
// Plus4): programs with their data blocks, and data files with every data block that follows their
// header.
std::vector<File> GetFiles(Storage::Tape::TapeSerialiser &serialiser, TargetPlatform::Type platform);

// A serialiser for `platform` that plays no more of the tape than a full side of a long cassette
// holds, so that looking at a tape costs no more than a real one could.
std::unique_ptr<Storage::Tape::TapeSerialiser> analysis_serialiser(Storage::Tape::Tape &tape,
                                                                   TargetPlatform::Type platform);

} // namespace Analyser::Static::Commodore
