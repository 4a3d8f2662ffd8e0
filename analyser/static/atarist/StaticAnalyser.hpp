#pragma once

#include "analyser/static/StaticAnalyser.hpp"

namespace Analyser::Static::AtariST {

// One 1 MB ST with TOS 1.00 for the file's disks; nothing without a disk.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::AtariST
