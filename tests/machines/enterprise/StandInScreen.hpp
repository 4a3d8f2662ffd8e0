#pragma once

// What the stand-in for EXOS shows, checked on a rendered frame: four rows of text above a band of pixels
// twice their height, in a border, the band's rows repeating line for line.

#include "utility/CRC.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace EnterpriseTest {

struct Colour {
	int r, g, b;
};

// The colour bytes the stand-in uses, as the renderer shows them: Nick's levels 14 and 12 of 15 are
// brightened by the renderer's gamma.
constexpr Colour Ink{249, 249, 0}, Paper{0, 0, 255}, Border{0, 235, 255}, Red{249, 0, 0}, Green{0, 249, 0},
    White{249, 249, 255}, Black{0, 0, 0};

struct Frame {
	std::vector<uint8_t> rgba;
	int width = 0, height = 0;

	bool near(int x, int y, Colour colour) const {
		const uint8_t *const pixel = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
		return std::abs(pixel[0] - colour.r) < 24 && std::abs(pixel[1] - colour.g) < 24 &&
		       std::abs(pixel[2] - colour.b) < 24;
	}
	int count(int y, Colour colour) const {
		int total = 0;
		for(int x = 0; x < width; ++x)
			total += near(x, y, colour);
		return total;
	}
	uint32_t row_crc(int y) const {
		CRC::Generator<uint32_t, 0xedb8'8320, 0xffff'ffff, 0xffff'ffff, true> crc;
		crc.add(&rgba[size_t(y) * size_t(width) * 4], size_t(width) * 4);
		return crc.get_value();
	}
};

inline void check_standin_screen(const Frame &frame) {
	ASSERT_EQ(frame.rgba.size(), size_t(frame.width) * size_t(frame.height) * 4);
	// Classify every row: text (ink on paper), pixels (all four colours of the band) or border.
	std::vector<int> text_rows, pixel_rows;
	int border_rows = 0;
	for(int y = 0; y < frame.height; ++y) {
		const int quarter = frame.width / 4;
		if(frame.count(y, Paper) > quarter && frame.count(y, Ink) > 0) text_rows.push_back(y);
		if(frame.count(y, Red) > quarter / 2 && frame.count(y, Green) > quarter / 2 && frame.count(y, White) > 0 &&
		   frame.count(y, Black) > 0)
			pixel_rows.push_back(y);
		if(frame.count(y, Border) > frame.width / 2) ++border_rows;
	}
	ASSERT_FALSE(text_rows.empty());
	ASSERT_FALSE(pixel_rows.empty());
	EXPECT_GT(border_rows, frame.height / 4);

	// Four rows of text above 64 lines of pixels: bands in that order, the second twice the first's height.
	EXPECT_LT(text_rows.back(), pixel_rows.front());
	const double ratio = double(pixel_rows.size()) / double(text_rows.size());
	EXPECT_NEAR(ratio, 2.0, 0.3);

	// The pixel band repeats one line in its upper half and its mirror in its lower half: rows well inside
	// each half share a checksum, and the halves differ.
	const int top = pixel_rows.front(), height = int(pixel_rows.size());
	const uint32_t upper = frame.row_crc(top + height / 4);
	const uint32_t lower = frame.row_crc(top + 3 * height / 4);
	EXPECT_NE(upper, lower);
	for(int y = top + height / 8; y < top + 3 * height / 8; ++y)
		EXPECT_EQ(frame.row_crc(y), upper) << "row " << y;
	for(int y = top + 5 * height / 8; y < top + 7 * height / 8; ++y)
		EXPECT_EQ(frame.row_crc(y), lower) << "row " << y;

	// Within the upper half the colours run black, red, green, white from left to right.
	const int y = top + height / 4;
	std::vector<int> firsts;
	for(const Colour colour : {Black, Red, Green, White}) {
		int x = 0;
		while(x < frame.width && !frame.near(x, y, colour))
			++x;
		firsts.push_back(x);
	}
	EXPECT_TRUE(std::is_sorted(firsts.begin(), firsts.end()));
	EXPECT_LT(firsts.back(), frame.width);
}

} // namespace EnterpriseTest
