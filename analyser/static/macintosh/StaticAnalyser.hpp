#pragma once

#include "analyser/static/StaticAnalyser.hpp"

namespace Analyser::Static::Macintosh {

// A Macintosh target, its model chosen to suit the media.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::Macintosh
