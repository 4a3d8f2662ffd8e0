#pragma once

#include "analyser/static/StaticAnalyser.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Analyser::Static::ZX8081 {

// A ZX80 or ZX81 target for the programs on the first tape: which machine, how much memory, and the
// command that loads them.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::ZX8081
