#pragma once

#include "analyser/static/Media.hpp"
#include "analyser/static/Target.hpp"
#include "storage/tape/PlatformRecipient.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Analyser::Static {
using TargetList = std::vector<std::unique_ptr<Target>>;
}

namespace Analyser::Static::ZXSpectrum {

// A ZX Spectrum target for the file's tapes and +3 disks, with the model they need.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::ZXSpectrum
