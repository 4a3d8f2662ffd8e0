#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Storage::Disk {

// How image formats change their files without ever leaving a damaged one: the new contents are built
// in a temporary file beside the real one (after following symbolic links, so that the user's own file
// gets them, not the link), synced to the medium and only then renamed over it, keeping the original's
// permissions. A failure at any step throws std::runtime_error and leaves the original as it was.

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

} // namespace Storage::Disk
