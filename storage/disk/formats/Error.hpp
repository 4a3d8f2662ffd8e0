#pragma once

namespace Storage::Disk {

// Thrown by a disk image constructor that declines a file.
enum Error : int {
	InvalidFormat = -2,  // The file is not of the format.
	UnknownVersion = -3, // It is, but of a version that isn't handled.
};

} // namespace Storage::Disk
