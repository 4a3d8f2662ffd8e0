#pragma once

#include "plugin/MediaAutodetect.hpp"

namespace vy_brm {

// Asks static media analysis for the machines that could run a file, in its order of preference. This is
// the only place where media identification reaches the analysers.
MediaTargets analyse_media_file(const std::filesystem::path &file);

} // namespace vy_brm
