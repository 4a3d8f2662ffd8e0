#pragma once

#include "analyser/static/StaticAnalyser.hpp"

namespace Analyser::Static::FAT12 {

// Sends a FAT12 disk to the PC compatible or the Enterprise analyser, by what its boot sector says.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::FAT12
