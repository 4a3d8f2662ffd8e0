#pragma once

#include "analyser/static/StaticAnalyser.hpp"

namespace Analyser::Static::AppleIIgs {

// One ROM 03 IIgs with 8 MB holding all the media; always proposed.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::AppleIIgs
