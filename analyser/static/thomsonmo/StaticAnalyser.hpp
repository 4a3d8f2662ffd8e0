#pragma once

#include "analyser/static/StaticAnalyser.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace Analyser::Static::Thomson {

// At most one MO target: the model the software points to (an MO6 unless the first file on tape names
// one of the titles that need the MO5), the CD90-640 where there is a disc, and what to type to load
// the tape's first file or boot the disc.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

// Whether a cartridge's first segment looks like an MO cartridge: whole 16 KB banks, a reset vector
// (at 0x3FFE, high byte first) into the cartridge's window at 0xB000-0xEFE0, and a title of 7-bit
// characters ended by 0x04 within 0x3FE0-0x3FF3.
bool IsMOCartridge(const std::vector<uint8_t> &segment);

} // namespace Analyser::Static::Thomson
