#pragma once

#include <cstdint>
#include <vector>

#include "outputs/display/ScanTarget.hpp"

namespace vy_brm {

// What the session asks of a renderer: a scan target for the machine to draw into, and after each emulated
// frame an RGBA picture of what was drawn.
class ScanTargetRenderer {
public:
	virtual ~ScanTargetRenderer() = default;

	// The scan target the machine is to draw into; lives as long as the renderer.
	virtual Outputs::Display::ScanTarget *scan_target() = 0;
	// Size of the frames to produce and the host's picture settings.
	virtual void set_output_parameters(int width, int height, float gamma, float brightness) = 0;
	// Brings the picture up to date; true when a frame was handed out in rgba, with its size and aspect.
	virtual bool render_frame(std::vector<uint8_t> &rgba, int *width, int *height, double *aspect) = 0;
	// The picture a renderer keeps between frames, if it keeps one: passed back to render_frame it is brought
	// up to date in place, so the caller can leave copying it out until someone asks for the frame. Null for a
	// renderer that draws each frame afresh into rgba. Changed by render_frame and set_output_parameters only.
	virtual std::vector<uint8_t> *kept_frame() { return nullptr; }
	virtual const char *renderer_name() const = 0;
};

} // namespace vy_brm
