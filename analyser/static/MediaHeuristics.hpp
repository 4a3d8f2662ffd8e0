#pragma once

// Tests that keep files which cannot be software for an emulated machine away from the machines: PC and
// optical-disc packages, archives, pictures, music, documents and text often sit beside real media and
// share its extensions (".bin", ".rom", ".com", ".p").

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vy_brm {

// ASCII letters lowered; other bytes untouched.
std::string lower_ascii(std::string text);

// The extension as the filesystem library finds it, without its dot, in lower case.
std::string lower_extension(const std::filesystem::path &file);

// The first 4096 bytes of a file, fewer when it is shorter; empty when it cannot be opened.
std::vector<uint8_t> read_file_head(const std::filesystem::path &file);

// The bytes start with the signature of a format that is never a cartridge, disk or tape image.
bool has_foreign_signature(const std::vector<uint8_t> &bytes);

// The bytes read as UTF-8 text or as double-byte (Shift JIS style) text.
bool looks_like_text(const std::vector<uint8_t> &bytes);

// A ".bin" name that belongs to an installer, a browser runtime or a CD track rather than a cartridge.
bool is_package_file_name(const std::string &lower_case_name);

// The directory holds an installer, a disc image's companion files or a game engine's archives.
bool is_package_directory(const std::filesystem::path &directory);

bool is_mz_executable(const std::filesystem::path &file);

} // namespace vy_brm
