#pragma once

#include "storage/MassStorage/formats/RawSectorDump.hpp"

#include <string>

namespace Storage::MassStorage {

// An Acorn hard-disc image (".dat"): 256-byte sectors, recognised by the ADFS root directory's "Hugo"
// marker in sector 2. Throws std::runtime_error for any other file.
class DAT final : public RawSectorDump<256> {
public:
	explicit DAT(const std::string &file_name);
};

} // namespace Storage::MassStorage
