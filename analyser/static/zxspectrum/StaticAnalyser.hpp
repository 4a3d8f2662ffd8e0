#pragma once

#include "analyser/static/StaticAnalyser.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Analyser::Static::ZXSpectrum {

// A ZX Spectrum target for the file's tapes and +3 disks, with the model they need.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::ZXSpectrum
