#pragma once

#include "analyser/static/StaticAnalyser.hpp"

namespace Analyser::Static::ColecoVision {

// The file's ColecoVision cartridges, each reshaped to whole 8 KB pages at 0x8000, in one target that is
// surer of itself than any 0.5 guess; or, when the file can be for nothing else, all its media as they
// are.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::ColecoVision
