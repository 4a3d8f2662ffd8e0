#pragma once

#include "analyser/static/StaticAnalyser.hpp"

namespace Analyser::Static::Amiga {

// One A500 with Kickstart 1.3, 512 KB of chip and 8 MB of fast RAM, for disks, or for anything when the
// file can be for nothing else.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::Amiga
