#pragma once

#include <filesystem>
#include <string>

namespace vy_brm {

// Whether a file may be used as an Atari 2600 cartridge. The strict check is for ".bin" files, which must
// be shown to be one; the relaxed one trusts the size and, for ".bin" files, the head. On failure error,
// when given, may receive a text for the user.
bool check_atari2600_cartridge(const std::filesystem::path &file, bool strict, std::string *error);

} // namespace vy_brm
