// The Plus/4 as a user runs it: the host harness finds its ROMs in a system folder by file name (and its
// drive's by content), boots the stand-in kernel and saves the screen, checked row by row in the PNG it writes.

#include "CommodoreROMs.hpp"
#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"

#include <gtest/gtest.h>

#ifdef VYBRM_HOST_PATH
#include "tests/machines/HarnessPicture.hpp"

#include <zlib.h>

#include <cstdio>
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

namespace {

// `image` with the four bytes from `at` chosen so that its CRC-32 is `crc`: the CRC is affine in those 32
// bits, so the change each bit makes is found, and the bits that together make the change wanted are solved
// for over GF(2). A stand-in then carries the CRC of a dump that cannot be held here.
std::vector<uint8_t> with_crc(std::vector<uint8_t> image, size_t at, uint32_t crc) {
	const auto crc_with = [&](uint32_t bits) {
		for(size_t index = 0; index < 4; index++)
			image[at + index] = uint8_t(bits >> (8 * index));
		return uint32_t(crc32(0, image.data(), uInt(image.size())));
	};
	const uint32_t base = crc_with(0);
	// A basis of the bits' changes, each with the bits that make it, by its leading bit.
	uint32_t basis[32] = {}, made_by[32] = {};
	for(int bit = 0; bit < 32; bit++) {
		uint32_t change = crc_with(1u << bit) ^ base, bits = 1u << bit;
		for(int lead = 31; lead >= 0 && change; lead--) {
			if(!((change >> lead) & 1)) continue;
			if(!basis[lead]) {
				basis[lead] = change;
				made_by[lead] = bits;
				break;
			}
			change ^= basis[lead];
			bits ^= made_by[lead];
		}
	}
	uint32_t wanted = crc ^ base, bits = 0;
	for(int lead = 31; lead >= 0; lead--) {
		if((wanted >> lead) & 1) {
			wanted ^= basis[lead];
			bits ^= made_by[lead];
		}
	}
	crc_with(bits);
	return image;
}

} // namespace

// The 1541's ROM is found by its contents, whatever its file is called: the DOS as the catalogue first knew
// it, the common dump of the 325302-01 and 901229-05 pair, and the 1541-II's. (Stand-ins with their CRCs: the
// drive ROM of the tests, four of its unused bytes changed.)
TEST(Plus4Harness, FindsThe1541sROMByItsContents) {
	const auto kernel = CommodoreTestROMs::load("plus4_screen");
	const auto drive = CommodoreTestROMs::load("drive_serial");
	if(kernel.empty() || drive.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in ROMs were not assembled";
	for(const uint32_t crc : {0xfb760019u, 0x57224cdeu, 0x899fa3c5u}) {
		char name[32];
		snprintf(name, sizeof(name), "%08x", crc);
		SCOPED_TRACE(name);
		TemporaryDirectory folder;
		folder.write("system/kernal.318004-05.bin", kernel);
		folder.write("system/basic.318006-01.bin", std::vector<uint8_t>(16384, 0xea));
		const auto image = with_crc(drive, 0x3ff0, crc);
		ASSERT_EQ(uint32_t(crc32(0, image.data(), uInt(image.size()))), crc);
		folder.write("system/dos-" + std::string(name) + ".bin", image);
		const auto status = folder / "status.txt";

		const std::string command = HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_plus4 --system-dir " +
		                            (folder / "system").string() +
		                            " --option has_c1541=true --seconds 0.2 --status > " + status.string() + " 2>&1";
		EXPECT_EQ(std::system(command.c_str()), 0) << command;
		const auto output = TemporaryDirectory::read(status);
		const std::string text(output.begin(), output.end());
		EXPECT_NE(text.find("\"started\":true,\"last_error\":\"\""), std::string::npos) << text;
	}
}

#endif
