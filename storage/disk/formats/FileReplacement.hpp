#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Storage::Disk {

// How image formats change their files without ever leaving a damaged one: the new contents are built
// in a temporary file beside the real one (after following symbolic links, so that the user's own file
// gets them, not the link), synced to the medium and only then renamed over it, keeping the original's
// permissions, and its owner and group where the process may set them; once renamed, the folder is synced
// so that the rename itself survives a power cut. A failure at any step throws std::runtime_error and
// leaves the original as it was.

// A run of bytes to store at an offset of the file.
struct FilePatch {
	uint64_t offset = 0;
	std::vector<uint8_t> bytes;
};

// The file as it is, with the patches applied in order; a patch beyond the end extends the file with
// zero bytes up to it.
void patch_file(const std::string &file_name, const std::vector<FilePatch> &patches);

// The file's contents replaced whole.
void replace_file(const std::string &file_name, const std::vector<uint8_t> &contents);

// Whether the file can be replaced at all: the file (after links) must be writable, and so must its
// folder, where the temporary goes and the rename happens. An image that can't be replaced is offered
// write-protected, so that the emulated machine reports it as a real drive reports a protected disk,
// rather than accept writes that can never be saved.
bool can_replace(const std::string &file_name);

// Removes the temporary files that a replacement of `file_name` left behind when the process died part
// way through it. Formats that write call this when they open an image for writing.
void remove_stale_replacements(const std::string &file_name);

// What every format that writes back does on opening its image: whether writes may be offered (not if
// the file was opened read-only, `known_read_only`, nor if it can't be replaced), and, if so, the stale
// temporaries of an earlier replacement removed.
bool may_write_back(const std::string &file_name, bool known_read_only);

// Whether a path may be written, as `can_replace` and each replacement ask it: the operating system's
// access check, unless a stand-in is installed. The superuser passes every permission check, so only a
// stand-in shows how a refusal is handled wherever the process runs. An empty function restores the
// operating system's check.
using WritableCheck = std::function<bool(const std::string &path)>;
void set_writable_check(WritableCheck check);

} // namespace Storage::Disk
