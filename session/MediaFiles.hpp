#pragma once

// The media files of a folder and the bays that take them: which files a folder offers, in which order,
// and how a bay's list of extensions and kind read.

#include "plugin/HostInterface.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace vy_brm {

// The candidate files of a directory tree, appended to out in path order.
void collect_media_files(const std::filesystem::path &directory, std::vector<std::filesystem::path> &out);

// The text media JSON gives a bay kind: "floppy", "hdd", ... and "unknown" for values outside the kinds.
const char *bay_kind_name(MediaBayKind kind);

// Whether the extension is one of a bay's "|"-separated extensions, ignoring ASCII case.
bool extension_in_list(const std::string &extension, const char *list);

} // namespace vy_brm
