#pragma once

#include "analyser/static/StaticAnalyser.hpp"

namespace Analyser::Static::Enterprise {

// Enterprise targets for disks and host-file bundles, with the command that starts their software.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::Enterprise
