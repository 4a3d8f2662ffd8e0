#pragma once

#include "analyser/static/StaticAnalyser.hpp"

namespace Analyser::Static::Atari2600 {

// One Atari 2600 target for the file's cartridges, with the paging scheme and the extra cartridge RAM
// that the first cartridge's size, fixed bytes and code suggest; always proposed.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::Atari2600
