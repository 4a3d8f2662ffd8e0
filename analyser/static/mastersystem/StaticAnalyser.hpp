#pragma once

#include "analyser/static/StaticAnalyser.hpp"

namespace Analyser::Static::Sega {

// One SG-1000 or Master System target for the file's cartridges: the model from the extension and the
// cartridge's header, the region from the header and the file's name, and the paging scheme from the
// second header that Codemasters cartridges carry.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::Sega
