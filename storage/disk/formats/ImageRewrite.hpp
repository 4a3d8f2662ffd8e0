#pragma once

#include "storage/FileHolder.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Storage::Disk {

// Bytes to place at an offset of an image file.
using ImagePatch = std::pair<long, std::vector<uint8_t>>;

// Changes an image file without ever leaving it half written: the file (following any link to it) is
// copied beside itself with `patches` applied in order, the copy is given the original's mode and
// synced, and only then renamed over the original. A patch beyond the end of the file extends it with
// zeroes up to the patch. Throws std::runtime_error, with the file left as it was, on any failure.
void rewrite_image(const std::string &file_name, const std::vector<ImagePatch> &patches);

// After a rewrite, swaps `file` for a handle on the new file; an image that can't be opened again
// keeps the old handle, and the failure is logged.
void reopen_image(std::unique_ptr<FileHolder> &file, const std::string &file_name);

} // namespace Storage::Disk
