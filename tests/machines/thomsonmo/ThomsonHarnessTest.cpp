// The MO6 test ROM run by the host harness through the plugin, as a user would: the core named, its ROM
// found in a system folder by file name, the screen written as a PNG and pinned row by row.

#include "TemporaryDirectory.hpp"
#include "ThomsonFixture.hpp"

#include <gtest/gtest.h>

#ifdef VYBRM_HOST_PATH
#include "tests/machines/HarnessPicture.hpp"

#include <cstdlib>

using HarnessPicture::Picture;
using HarnessPicture::read_png;

TEST(ThomsonHarness, TheMO6TestROMDrawsItsOverlayScreen) {
	TemporaryDirectory folder;
	folder.write("system/mo6-v3.rom", ThomsonTest::mo6_test_rom());
	const auto png = folder / "screen.png";
	const auto status = folder / "status.txt";
	const std::string command = HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_thomson_mo --system-dir " +
	                            (folder / "system").string() + " --seconds 1 --png " + png.string() + " --status > " +
	                            status.string() + " 2>&1";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	const auto output = TemporaryDirectory::read(status);
	const std::string text(output.begin(), output.end());
	EXPECT_NE(text.find("\"started\":true"), std::string::npos) << text;

	const Picture picture = read_png(png);
	ASSERT_GT(picture.width, 0);

	// The picture's middle column, top to bottom: dark blue border, then yellow-led top half, then the
	// bottom half, whose columns start dark blue, then dark blue border again. Count the colour runs.
	const auto colour = [&](int x, int y) { return picture.colour(x, y); };
	// The leftmost pixel of the picture area's first column: find the first non-border pixel in the middle row.
	const int middle_top = picture.height / 3, middle_bottom = picture.height * 2 / 3;
	const uint32_t border = colour(2, picture.height / 2);
	int left = 0;
	while(left < picture.width && colour(left, middle_top) == border)
		left++;
	ASSERT_LT(left, picture.width / 4);
	const uint32_t top = colour(left, middle_top);
	EXPECT_GT(top >> 16, 0xc0u) << "yellow: red";
	EXPECT_GT((top >> 8) & 0xff, 0xc0u) << "yellow: green";
	EXPECT_LT(top & 0xff, 0x40u) << "yellow: blue";
	EXPECT_EQ(colour(left, middle_bottom), border) << "the bottom half's columns begin in colour 8";

	// And row by row: every row's checksum, folded, pins the picture.
	uint32_t rows = 0;
	for(int y = 0; y < picture.height; ++y)
		rows = rows * 31 + picture.row_crc(y);
	EXPECT_EQ(rows, 2201098843u) << "picture " << picture.width << "x" << picture.height;
}

#endif
