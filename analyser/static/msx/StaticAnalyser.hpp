#pragma once

#include "analyser/static/StaticAnalyser.hpp"

namespace Analyser::Static::MSX {

// MSX targets: one per ROM cartridge, or one per plausible mapper for a cartridge beyond 48 KB, then one
// holding the tapes and disks with the command that loads the first tape's first file.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::MSX
