#pragma once

// The test picture both renderers are driven with: a PAL line of LineLength cycles whose data part is
// SamplesPerLine samples, showing the eight standard colour bars.
namespace ColourBars {

constexpr int LineLength = 1024;
constexpr int SamplesPerLine = 64;

struct RGB {
	int red, green, blue;
};

// Standard colour bars, left to right.
constexpr RGB Bars[8] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};

} // namespace ColourBars
