#pragma once

#include "analyser/static/StaticAnalyser.hpp"

#include <string>

namespace Analyser::Static::Acorn {

// At most one target for an 8-bit machine, the Electron or the BBC Micro as the software's stores to
// machine-specific hardware suggest, with the ROMs, second processor and start-up it needs; then one for
// the Archimedes when the file holds an Archimedes disc.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

// How alike two names are, from 0 to 1: the Sørensen–Dice coefficient over the distinct pairs of
// adjacent letters in each, compared without case.
double name_similarity(const std::string &first, const std::string &second);

} // namespace Analyser::Static::Acorn
