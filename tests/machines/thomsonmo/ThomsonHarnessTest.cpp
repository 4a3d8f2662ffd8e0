// The MO6 test ROM run by the host harness through the plugin, as a user would: the core named, its ROM
// found in a system folder by file name, the screen written as a PNG and pinned row by row.

#include "TemporaryDirectory.hpp"
#include "ThomsonFixture.hpp"

#include <gtest/gtest.h>

#ifdef VYBRM_HOST_PATH
#include <png.h>
#include <zlib.h>

#include <cstdlib>

namespace {

struct Picture {
	std::vector<uint8_t> rgba;
	int width = 0, height = 0;

	const uint8_t *at(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
	uint32_t row_crc(int y) const { return uint32_t(crc32(0, at(0, y), uInt(width * 4))); }
};

Picture read_png(const std::filesystem::path &path) {
	Picture picture;
	png_image image{};
	image.version = PNG_IMAGE_VERSION;
	if(!png_image_begin_read_from_file(&image, path.c_str())) return picture;
	image.format = PNG_FORMAT_RGBA;
	picture.rgba.resize(PNG_IMAGE_SIZE(image));
	if(!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return {};
	picture.width = int(image.width);
	picture.height = int(image.height);
	return picture;
}

} // namespace

TEST(ThomsonHarness, TheMO6TestROMDrawsItsOverlayScreen) {
	TemporaryDirectory folder;
	folder.write("system/mo6-v3.rom", ThomsonTest::mo6_test_rom());
	const auto png = folder / "screen.png";
	const auto status = folder / "status.txt";
	// The GL driver the harness may try leaves allocations behind that leak checking reports once the
	// driver is unloaded; the machine's own code is leak-checked by the tests running in this process.
	const std::string command = std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" ") + VYBRM_HOST_PATH +
	                            " --core brm_thomson_mo --system-dir " + (folder / "system").string() +
	                            " --seconds 1 --png " + png.string() + " --status > " + status.string() + " 2>&1";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	const auto output = TemporaryDirectory::read(status);
	const std::string text(output.begin(), output.end());
	EXPECT_NE(text.find("\"started\":true"), std::string::npos) << text;

	const Picture picture = read_png(png);
	ASSERT_GT(picture.width, 0);

	// The picture's middle column, top to bottom: dark blue border, then yellow-led top half, then the
	// bottom half, whose columns start dark blue, then dark blue border again. Count the colour runs.
	const auto colour = [&](int x, int y) {
		const uint8_t *const pixel = picture.at(x, y);
		return (uint32_t(pixel[0]) << 16) | (uint32_t(pixel[1]) << 8) | pixel[2];
	};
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
