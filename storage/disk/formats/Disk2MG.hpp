#pragma once

#include "storage/MassStorage/MassStorageDevice.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/formats/Error.hpp"

#include <memory>
#include <string>
#include <variant>

namespace Storage::Disk {

// The 2MG container of Apple II and IIgs disks: a 64-byte (or longer) header, then a ProDOS-order
// volume. A payload of a 3.5-inch disk's size (400K or 800K) opens as that disk, one of a 5.25-inch
// disk's (140K) as that; anything else as a ProDOS hard-disk volume. Only ProDOS-order payloads (image format 1) of
// header versions 0 and 1 are taken.
class Disk2MG {
public:
	using Result =
	    std::variant<std::nullptr_t, std::shared_ptr<Disk>, std::shared_ptr<Storage::MassStorage::MassStorageDevice>>;

	// Throws Error::InvalidFormat when the header isn't acceptable, TooLarge for a floppy's container far
	// larger than the floppy; FileHolder::Error when the file can't be opened.
	static Result open(const std::string &file_name);
};

} // namespace Storage::Disk
