#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Storage::Disk {

// Thrown by a disk image constructor that declines a file.
enum Error : int {
	InvalidFormat = -2,  // The file is not of the format.
	UnknownVersion = -3, // It is, but of a version that isn't handled.
};

// Thrown by a disk image constructor for a file larger than any image of its format can be. Whatever
// lies beyond a disk's worth is no part of the disk, and a save, which builds the whole file anew beside
// the old one, would copy all of it (or, for a format rewritten from what it read, drop it), so the file
// is refused before anything past its header is read. `what()` says why, in words for the user.
// `marked`: the file bears the format's own mark (a signature, or a header that checks out), so the
// refusal speaks for the file, rather than for a format that shares only its extension.
struct TooLarge : std::runtime_error {
	TooLarge(uintmax_t size, const char *disk, bool is_marked)
	    : std::runtime_error("at " + std::to_string(size) + " bytes, it is larger than any " + disk),
	      marked(is_marked) {}
	bool marked;
};

// Throws TooLarge when a file of `size` bytes is larger than `largest`, the largest image of a `disk`.
inline void refuse_larger_than(uintmax_t largest, uintmax_t size, const char *disk, bool marked) {
	if(size > largest) throw TooLarge(size, disk, marked);
}

} // namespace Storage::Disk
