#include "plugin/MediaAnalysis.hpp"

namespace vy_brm {

// Static media analysis is not part of the library yet, so no file is recognised as software for any
// machine. Classification and the verdicts built on it already do everything around this call.
MediaTargets analyse_media_file(const std::filesystem::path &) { return {}; }

} // namespace vy_brm
