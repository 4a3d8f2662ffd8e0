#pragma once

// Where the session turns a mounted file into media and into candidate targets: static media analysis
// answers both, and tests may put readers of their own in its place.

#include "analyser/static/Media.hpp"
#include "analyser/static/Target.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vy_brm {

using TargetList = std::vector<std::unique_ptr<Analyser::Static::Target>>;

// The disks, tapes, cartridges, mass-storage devices and file bundles of a file; empty when none can be
// opened. Never throws.
Analyser::Static::Media get_session_media(const std::string &path);

// The machines that could run a file, in the analysers' order of preference; never throws.
TargetList get_session_targets(const std::string &path);

namespace Testing {

using MediaReader = std::function<Analyser::Static::Media(const std::string &)>;
using TargetReader = std::function<TargetList(const std::string &)>;

// TEST-ONLY. Replace the readers above (empty functions restore the library's own) and answer the
// previous ones. No library code calls these.
MediaReader install_media_reader(MediaReader reader);
TargetReader install_target_reader(TargetReader reader);

} // namespace Testing

} // namespace vy_brm
