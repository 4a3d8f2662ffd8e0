#pragma once

#include "storage/MassStorage/formats/RawSectorDump.hpp"

#include <string>

namespace Storage::MassStorage {

// A Macintosh hard-disk image (".dsk") that already begins with an Apple driver descriptor map: "ER"
// and a block size of 512. Throws std::runtime_error for any other file.
class DSK final : public RawSectorDump<512> {
public:
	explicit DSK(const std::string &file_name);
};

} // namespace Storage::MassStorage
