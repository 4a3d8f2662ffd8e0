#pragma once

#include "plugin/MediaAutodetect.hpp"

#include <string>

namespace vy_brm {

// Asks static media analysis for the machines that could run a file, in its order of preference. This is
// the only place where media identification reaches the analysers.
MediaTargets analyse_media_file(const std::filesystem::path &file);

// Why the formats that the file's extension names declined it, where one can say (a file larger than any
// disk of its format), in words for the user; empty otherwise.
std::string media_refusal(const std::filesystem::path &file);

} // namespace vy_brm
