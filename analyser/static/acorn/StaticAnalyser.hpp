#pragma once

#include "analyser/static/StaticAnalyser.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Analyser::Static::Acorn {

// At most one target for an 8-bit machine, the Electron or the BBC Micro as the software's stores to
// machine-specific hardware suggest, with the ROMs, second processor and start-up it needs; then one for
// the Archimedes when the file holds an Archimedes disc.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

// The cartridges that are sideways-ROM images, in the order given: one segment of 8 or 16KB whose header
// has the copyright string where its offset byte says, a language or service entry and a ROM type byte.
std::vector<std::shared_ptr<Storage::Cartridge::Cartridge>>
rom_cartridges(const std::vector<std::shared_ptr<Storage::Cartridge::Cartridge>> &cartridges);

// How alike two names are, from 0 to 1: the Sørensen–Dice coefficient over the distinct pairs of
// adjacent letters in each, compared without case.
double name_similarity(const std::string &first, const std::string &second);

} // namespace Analyser::Static::Acorn
