#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "outputs/renderers/DrawnScans.hpp"

using vy_brm::DrawnScans;

// A picture made to make the renderer keep as much as it can: on every row of the tallest frame five
// scans, each with new samples (on every third row one of them a whole write-area row of four-byte
// samples) in a new place every frame, each with hundreds of pixels of detail to keep, more every frame. What is kept
// stays within its bounds, and every row of every scan is still painted.
TEST(DrawnScans, WhatAPictureMakesItKeepStaysWithinItsBounds) {
	constexpr int Rows = 1440, ScansPerRow = 5, Width = 1920;
	DrawnScans drawn;
	drawn.reset(Rows);

	uint32_t state = 1;
	const auto random = [&] {
		state = state * 1664525u + 1013904223u;
		return state >> 8;
	};
	std::vector<uint8_t> samples(2048 * 4);
	std::vector<uint32_t> pixels(Width);
	for(auto &pixel : pixels)
		pixel = random();

	long painted = 0, bands = 0;
	const auto paint = [&](DrawnScans::Scan &, int) { ++painted; };
	const auto paint_live = [&](int first_row, int last_row) { painted += last_row - first_row; };
	for(int pass = 0; pass < 8; pass++) {
		const size_t kept = size_t(200 * (pass + 1));
		for(int row = 0; row < Rows; row++) {
			for(int c = 0; c < ScansPerRow; c++) {
				DrawnScans::Shape shape;
				shape.left = c * (Width / ScansPerRow) + pass;
				shape.right = shape.left + Width / ScansPerRow;
				shape.sample_span = 2047;
				shape.variant = random();
				for(int b = 0; b < 8; b++)
					samples[size_t(b)] = uint8_t(random());
				const size_t length = c || row % 3 ? 16 : samples.size();
				drawn.add(
				    row, row, row + 1, shape, samples.data(), length,
				    [&](DrawnScans::Scan &scan, int r) {
					    paint(scan, r);
					    drawn.keep_pixels(scan, pixels.data(), kept);
				    },
				    paint_live);
				++bands;
			}
		}
		drawn.end_pass(paint);

		const DrawnScans::Usage usage = drawn.usage();
		EXPECT_LE(usage.scans, DrawnScans::MaximumScans) << "pass " << pass;
		EXPECT_LE(usage.sample_bytes, DrawnScans::MaximumSampleBytes) << "pass " << pass;
		EXPECT_LE(usage.pixel_bytes, DrawnScans::MaximumPixelBytes) << "pass " << pass;
		EXPECT_LE(usage.kept_sets, DrawnScans::MaximumScans) << "pass " << pass;
		EXPECT_GT(usage.pixel_bytes, DrawnScans::MaximumPixelBytes / 2) << "pass " << pass;
		EXPECT_EQ(painted, bands) << "pass " << pass;
	}
}
