#pragma once

#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/disassembler/Disassembler6502.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"

#include <cstdint>
#include <set>
#include <string>

namespace Analyser::Static::Oric {

// At most one Oric target: the BASIC ROM that the tapes' machine code expects (by the ROM addresses
// it calls and the work areas it touches), the disk interface whose boot sectors the disks hold, and
// what to type to load a tape.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

// +1 for each entry point called that the ROM has and each work-area address read or written, -1 for
// each that it doesn't.
int ScoreAgainstROM(const Disassembler::Disassembly6502 &disassembly, const std::set<uint16_t> &entry_points,
                    const std::set<uint16_t> &work_area);

// Whether the boot sector (track 0, sector 1, run at 0x0400) touches [low, high] at least twice.
bool BootSectorUsesRange(Storage::Encodings::MFM::Parser &parser, uint16_t low, uint16_t high);

} // namespace Analyser::Static::Oric
