#pragma once

#include "analyser/static/StaticAnalyser.hpp"

namespace Analyser::Static::AppleII {

// One enhanced-or-not IIe with a Mockingboard, given a disk controller for disks and a SCSI card for
// hard-disk volumes; always proposed, whatever the media.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::AppleII
