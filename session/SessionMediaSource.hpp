#pragma once

// Where the session turns a mounted file into media and into candidate targets: static media analysis
// answers both, and tests may put readers of their own in its place.

#include "analyser/static/Media.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/Target.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vy_brm {

using TargetList = Analyser::Static::TargetList;

// The disks, tapes, cartridges, mass-storage devices and file bundles of a file; empty when none can be
// opened. Never throws.
Analyser::Static::Media get_session_media(const std::string &path);

// One look at a file: its media and the machines that could run it, in the analysers' order of
// preference, the targets holding the same media; never throws.
Analyser::Static::Analysis analyse_session_file(const std::string &path);

namespace Testing {

using MediaReader = std::function<Analyser::Static::Media(const std::string &)>;
using TargetReader = std::function<TargetList(const std::string &)>;

// TEST-ONLY. Replace the readers above (empty functions restore the library's own) and answer the
// previous ones. No library code calls these.
MediaReader install_media_reader(MediaReader reader);
TargetReader install_target_reader(TargetReader reader);

} // namespace Testing

} // namespace vy_brm
