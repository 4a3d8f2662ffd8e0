#pragma once

#include "analyser/static/StaticAnalyser.hpp"

namespace Analyser::Static::PCCompatible {

// A PC compatible target for any media that holds a disk.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::PCCompatible
