#pragma once

#include <functional>
#include <string>

namespace Storage::Disk {

// Write-back that never changes an image in place. The new contents go to a temporary file beside the
// real one (a link is followed to the file it names, so the link stays and the file it points at is
// replaced); `fill` writes them through the temporary's descriptor, reading the old image through
// `original` if it needs to. The temporary takes the original's mode, and its owner where the process
// may set it; once it is complete and on the medium it is renamed over the original, and the folder is
// synced so the rename survives a power cut. Throws std::runtime_error, leaving the original untouched,
// when any step fails.
void replace_file(const std::string &file_name, const std::function<void(int temporary, int original)> &fill);

// Whether replace_file can work at all: the file (after links) must be writable, and so must its folder,
// where the temporary goes and the rename happens. An image that can't be replaced is offered
// write-protected, so that the emulated machine reports it as a real drive reports a protected disk,
// rather than accept writes that can never be saved.
bool can_replace(const std::string &file_name);

// Removes temporary files a write-back of `file_name` left behind when the process died part way.
// Call when an image is opened.
void remove_stale_replacements(const std::string &file_name);

// Writes all of `size` bytes at `offset`, retrying short writes; false on failure.
bool write_fully(int fd, const void *data, size_t size, long long offset);

} // namespace Storage::Disk
