#pragma once

#include "storage/cartridge/Cartridge.hpp"

#include <cstdint>
#include <string>

namespace Storage::Cartridge {

// A raw dump of a cartridge's ROM: the whole file is one segment at an address the file doesn't say.
class BinaryDump final : public Cartridge {
public:
	enum Error : int32_t { NotCartridge = 0 };

	// The largest dump taken: the biggest cartridges of the machines that use raw dumps (Master System
	// and MSX mega-ROMs) hold 4 MB.
	static constexpr int64_t MaximumSize = 4 * 1024 * 1024;

	// Throws NotCartridge for an empty file, one larger than MaximumSize or one that isn't a regular
	// file; FileHolder::Error when it can't be opened.
	explicit BinaryDump(const std::string &file_name);
};

} // namespace Storage::Cartridge
