#pragma once

#include <cstdint>

namespace Outputs::Display {

// How a machine's video reaches the screen; values are part of the options records and the host's choices.
enum class DisplayType : int32_t {
	RGB = 0,
	SVideo = 1,
	CompositeColour = 2,
	CompositeMonochrome = 3,
};

// The CRT's timing presets.
enum class VideoStandard : int32_t {
	PAL50 = 0,
	PAL60 = 1,
	NTSC60 = 2,
};

// Field timing as the CRT has locked to it: in input cycles from a CRT, in seconds once scaled by
// the machine's clock rate.
struct ScanStatus {
	double field_duration = 0.0;
	double field_duration_gradient = 0.0;
	double retrace_duration = 0.0;
	// Position within the field, 0 at the end of vertical retrace; negative during retrace.
	float current_position = 0.0f;
};

} // namespace Outputs::Display
