#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "outputs/renderers/ScanTargetRenderer.hpp"

namespace vy_brm {

// The GPU renderer, "egl_gles3": an off-screen OpenGL ES 3 context on a small EGL pbuffer, a framebuffer
// object of the output size and an OpenGL scan target that the machine draws into. Each frame is drawn,
// read back, turned upright and given the host's gamma and brightness.
//
// Returns null when any step of its set-up fails, having logged why; it never throws for an EGL or GL
// failure. Its context is current only during its own calls, so consecutive calls may come from different
// threads, but they must not overlap.
std::unique_ptr<ScanTargetRenderer> make_gles_scan_target();

// The host's picture settings as a byte-to-byte table over the read-back pixels: brightness, then the
// host's deviation from the 2.2 gamma the scan target already corrects to. False when both are neutral
// within 0.01, in which case the table is left as it was and is not to be applied.
bool build_gles_output_table(float gamma, float brightness, std::array<uint8_t, 256> &table);

} // namespace vy_brm
