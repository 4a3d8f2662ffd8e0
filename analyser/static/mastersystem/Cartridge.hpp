#pragma once

#include <filesystem>
#include <string>

namespace vy_brm {

// Whether a file bears the header of a Master System cartridge. Raw dumps of other consoles' cartridges
// share its extensions; a Master System cartridge names itself.
bool has_master_system_header(const std::filesystem::path &file, bool strict = true, std::string *error = nullptr);

} // namespace vy_brm
