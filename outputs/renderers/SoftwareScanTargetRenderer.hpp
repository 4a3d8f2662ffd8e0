#pragma once

#include <memory>

#include "outputs/renderers/ScanTargetRenderer.hpp"

namespace vy_brm {

// A renderer that rasterises every scan on the CPU: "software_cpu". Rows painted by the same scans with the same
// samples as on the previous frame are left alone, and on a composite display areas of one colour skip the
// decoder; with remember_scans false every scan is painted and decoded in full every frame, which gives the
// same picture at more cost (for comparison).
std::unique_ptr<ScanTargetRenderer> make_software_scan_target(bool remember_scans = true);

} // namespace vy_brm
