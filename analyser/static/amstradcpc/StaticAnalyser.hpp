#pragma once

#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/amstradcpc/Target.hpp"
#include "storage/disk/parsers/CPM.hpp"

namespace Analyser::Static::AmstradCPC {

// One CPC 6128 target for the file's CPC tapes and disks, with the command that starts their software.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

// Sets the target's command from a disk's directory: "run" for the one program the directory points to,
// "cat" when there is no single choice.
void inspect_directory(const CPM::Directory &directory, Target &target);

} // namespace Analyser::Static::AmstradCPC
