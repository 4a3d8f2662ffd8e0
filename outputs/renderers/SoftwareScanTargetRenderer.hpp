#pragma once

#include <memory>

#include "outputs/renderers/ScanTargetRenderer.hpp"

namespace vy_brm {

// A renderer that rasterises every scan on the CPU: "software_cpu".
std::unique_ptr<ScanTargetRenderer> make_software_scan_target();

} // namespace vy_brm
