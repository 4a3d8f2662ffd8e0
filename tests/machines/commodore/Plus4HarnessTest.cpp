// The Plus/4 as a user runs it: the host harness finds its ROMs in a system folder by file name, boots the
// stand-in kernel and saves the screen, checked row by row in the PNG it writes.

#include "CommodoreROMs.hpp"
#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"

#include <gtest/gtest.h>

#ifdef VYBRM_HOST_PATH
#include "tests/machines/HarnessPicture.hpp"

#include <cstdlib>
#include <string>

using HarnessPicture::Picture;
using HarnessPicture::read_png;

TEST(Plus4Harness, BootsTheStandInKernelToItsScreen) {
	const auto kernel = CommodoreTestROMs::load("plus4_screen");
	if(kernel.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in ROMs were not assembled";
	TemporaryDirectory folder;
	folder.write("system/kernal.318004-05.bin", kernel);
	folder.write("system/basic.318006-01.bin", std::vector<uint8_t>(16384, 0xea));
	const auto png = folder / "screen.png";
	const auto status = folder / "status.txt";

	const std::string command = HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_plus4 --system-dir " +
	                            (folder / "system").string() + " --seconds 1 --png " + png.string() + " --status > " +
	                            status.string() + " 2>&1";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	const auto output = TemporaryDirectory::read(status);
	const std::string text(output.begin(), output.end());
	EXPECT_NE(text.find("\"started\":true,\"last_error\":\"\""), std::string::npos) << text;
	EXPECT_NE(text.find("\"frame_gen\":50"), std::string::npos) << "a PAL frame rate" << text;

	const Picture picture = read_png(png);
	ASSERT_GT(picture.width, 0);

	// A border all round one colour, the display inside it a different one; the screen of spaces makes
	// every display row alike below the first text row, which holds HELLO.
	const uint32_t border = picture.colour(0, 0);
	const int middle = picture.height / 2;
	EXPECT_EQ(picture.colour(picture.width - 1, picture.height - 1), border);
	EXPECT_EQ(picture.colour(picture.width / 2, 4), border);
	EXPECT_EQ(picture.colour(4, middle), border);
	int left = 0;
	while(left < picture.width && picture.colour(left, middle) == border)
		++left;
	EXPECT_GT(left, 0);
	EXPECT_LT(left, picture.width / 8) << "the display starts near the left edge";
	EXPECT_EQ(picture.row_crc(middle), picture.row_crc(middle + 20)) << "rows of spaces are alike";

	// And row by row: every row's checksum, folded, pins the picture.
	uint32_t rows = 0;
	for(int y = 0; y < picture.height; ++y)
		rows = rows * 31 + picture.row_crc(y);
	EXPECT_EQ(rows, 217089871u) << "picture " << picture.width << "x" << picture.height;
}

#endif
