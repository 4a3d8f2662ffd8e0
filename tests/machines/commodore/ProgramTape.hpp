#pragma once

#include "TemporaryDirectory.hpp"

#include "storage/tape/formats/PRG.hpp"

#include <cstdint>
#include <memory>
#include <vector>

// A tape of one program file: `body`, to load at `load_address`, written into `folder` as a PRG. The Vic-20's
// and the Plus/4's tests load it alike.
inline std::shared_ptr<Storage::Tape::Tape> program_tape(const TemporaryDirectory &folder, uint16_t load_address,
                                                         const std::vector<uint8_t> &body) {
	std::vector<uint8_t> file{uint8_t(load_address), uint8_t(load_address >> 8)};
	file.insert(file.end(), body.begin(), body.end());
	return std::make_shared<Storage::Tape::PRG>(folder.write("program.prg", file).string());
}
