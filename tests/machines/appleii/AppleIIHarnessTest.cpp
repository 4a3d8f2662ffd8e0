// The Apple II with a Disk II through the host harness, as a user starts it: the test ROMs under the
// catalogue's file names in a system folder, the test disk in the first bay, and the PNG it saves.

#include "AppleIIFixture.hpp"

#include "TemporaryDirectory.hpp"

#ifdef VYBRM_HOST_PATH
#include "tests/machines/HarnessPicture.hpp"

#include <cstdlib>

using namespace HarnessPicture;

TEST(AppleIIHarness, BootsTheTestDiskFromTheFirstBay) {
	REQUIRE_APPLEII_ROMS();
	// The disk is written to (its program writes a sector), so the run has a copy of its own.
	TemporaryDirectory folder;
	const auto disk = folder.write("disk.do", AppleIITest::read_file(AppleIITest::rom_folder() / "disk.do"));
	const auto png = folder / "screen.png";
	const auto status = folder / "status.txt";
	const std::string command = HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_apple2 --system-dir " +
	                            (AppleIITest::rom_folder() / "system").string() + " --media fdd0=" + disk.string() +
	                            " --seconds 3 --png " + png.string() + " --status > " + status.string() + " 2>&1";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;

	const auto output = TemporaryDirectory::read(status);
	const std::string text(output.begin(), output.end());
	EXPECT_NE(text.find("\"started\":true,\"last_error\":\"\""), std::string::npos) << text;

	// The boot sector's banner alone, on the top text row of a cleared screen.
	const Picture picture = read_png(png);
	ASSERT_GT(picture.width, 0);
	int first_lit = -1, last_lit = -1, rightmost = -1;
	for(int y = 0; y < picture.height; ++y) {
		for(int x = 0; x < picture.width; ++x) {
			if(picture.lit(x, y)) {
				if(first_lit < 0) first_lit = y;
				last_lit = y;
				rightmost = std::max(rightmost, x);
			}
		}
	}
	EXPECT_GE(first_lit, 0);
	EXPECT_LT(last_lit, picture.height / 12);
	EXPECT_LT(rightmost, picture.width / 5) << "six characters of forty";
	uint32_t rows = 0;
	for(int y = 0; y < picture.height; ++y)
		rows = rows * 31 + picture.row_crc(y);
	EXPECT_EQ(rows, 99216804u) << "picture " << picture.width << "x" << picture.height;
}

#endif
