#pragma once

#include "storage/cartridge/Cartridge.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace Storage::Cartridge {

// A Vic-20 cartridge saved as a program file: a load address of 0xA000, then up to 8 KB that the
// machine finds at 0xA000 and starts by itself.
class PRG final : public Cartridge {
public:
	enum Error : int32_t { NotCartridge = 0 };

	// Throws NotCartridge for anything but an autostarting cartridge loaded at 0xA000; FileHolder::Error
	// when the file can't be opened.
	explicit PRG(const std::string &file_name);
};

// Whether a segment's data is a Vic-20 autostart cartridge: 1, 2, 4 or 8 KB with the signature that the
// Vic-20's ROM looks for at 0xA004 ("A0" and three shifted-PETSCII letters, "CBM").
bool is_vic20_autostart(const std::vector<uint8_t> &data);

} // namespace Storage::Cartridge
