// The BBC Micro through the host harness, as a user runs it: the stand-in MOS as all three ROMs of the default
// options boots to its teletext screen, and the PNG the harness writes is checked row by row. Teletext is
// interlaced, so this is where a field drawn out of place, or a picture left behind while the display settled,
// would show.

#include "TestInputs.hpp"
#include "tests/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#if defined(VYBRM_HOST_PATH) && defined(VYBRM_BBCMICRO_ROMS)
#include "tests/analyser/acorn/AcornDiscs.hpp"
#include "tests/machines/HarnessPicture.hpp"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace HarnessPicture;

namespace {

bool row_lit(const Picture &picture, int y) {
	for(int x = 0; x < picture.width; ++x)
		if(picture.lit(x, y)) return true;
	return false;
}

} // namespace

TEST(BBCMicroHarness, TeletextScreenRowByRow) {
	const std::filesystem::path system = std::filesystem::path(VYBRM_BBCMICRO_ROMS) / "system";
	if(!std::filesystem::exists(system / "os12.rom"))
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the test MOS was not assembled";

	// Four seconds: the MOS gives up on the empty disc drive after three, then shows its third line.
	TemporaryDirectory folder;
	const auto png = folder / "screen.png";
	const std::string command = HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_bbcmicro --system-dir " +
	                            system.string() + " --seconds 4 --png " + png.string() + " > " +
	                            (folder / "out.txt").string() + " 2>&1";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	const Picture picture = read_png(png);
	ASSERT_EQ(picture.width, 768);
	ASSERT_EQ(picture.height, 576);

	// Two bands of text, the first and third character rows, each a character row's height (twenty output
	// rows for ten scan lines of two fields) apart, and nothing else anywhere: no copy of a row above or
	// below where it belongs.
	std::vector<std::pair<int, int>> bands;
	for(int y = 0; y < picture.height; ++y) {
		if(!row_lit(picture, y)) continue;
		if(!bands.empty() && bands.back().second >= y - 4) {
			bands.back().second = y;
		} else {
			bands.emplace_back(y, y);
		}
	}
	ASSERT_EQ(bands.size(), 2u);
	EXPECT_NEAR(bands[1].first - bands[0].first, 44, 2);
	for(const auto &[top, bottom] : bands) {
		EXPECT_GE(bottom - top, 12);
		EXPECT_LE(bottom - top, 18);
	}

	// The first band is red then white ("BBC TEST MOS" then "READY"); the third line is white.
	bool red = false, white = false;
	for(int y = bands[0].first; y <= bands[0].second; ++y) {
		for(int x = 0; x < picture.width; ++x) {
			const uint8_t *p = picture.pixel(x, y);
			red |= p[0] > 128 && p[1] < 64;
			white |= p[0] > 128 && p[1] > 128 && p[2] > 128;
		}
	}
	EXPECT_TRUE(red);
	EXPECT_TRUE(white);

	// And row by row: every row's checksum, folded, pins the picture.
	uint32_t rows = 0;
	for(int y = 0; y < picture.height; ++y)
		rows = rows * 31 + picture.row_crc(y);
	EXPECT_EQ(rows, 1836316323u) << "picture " << picture.width << "x" << picture.height;
}

// The picture is whole from the first frames the display has locked to: the test MOS's banner starts in the
// second character cell (the first holds its colour code), so a cell's width lies to its left, not the edge.
TEST(BBCMicroHarness, FirstPicturesAreWhole) {
	const std::filesystem::path system = std::filesystem::path(VYBRM_BBCMICRO_ROMS) / "system";
	if(!std::filesystem::exists(system / "os12.rom"))
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the test MOS was not assembled";

	TemporaryDirectory folder;
	const auto png = folder / "screen.png";
	const std::string command = HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_bbcmicro --system-dir " +
	                            system.string() + " --seconds 1.2 --png " + png.string() + " > " +
	                            (folder / "out.txt").string() + " 2>&1";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	const Picture picture = read_png(png);
	int leftmost = picture.width;
	for(int y = 0; y < picture.height; ++y) {
		for(int x = 0; x < leftmost; ++x) {
			if(picture.lit(x, y)) leftmost = x;
		}
	}
	EXPECT_GE(leftmost, 18);
	EXPECT_LT(leftmost, 60);
}

// A plain disc that asks to be booted, its files loading into the BBC itself (both high address bits set,
// as the DFS records the I/O processor), starts the machine with the disc system alone: no second
// processor is fitted for it, so no Tube ROM is asked for, and none is in the system folder.
TEST(BBCMicroHarness, BootableDiscStartsWithoutATubeROM) {
	const std::filesystem::path system = std::filesystem::path(VYBRM_BBCMICRO_ROMS) / "system";
	if(!std::filesystem::exists(system / "os12.rom"))
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the test MOS was not assembled";

	TemporaryDirectory folder;
	const AcornDiscs::Bytes boot = {'*', 'R', 'U', 'N', ' ', 'C', 'O', 'D', 'E', 13};
	const auto disc = folder.write("game.ssd", AcornDiscs::dfs_image("GAME",
	                                                                 {{"!BOOT", boot, '$', false, 0x31900, 0x31900},
	                                                                  {"CODE", {0x60}, '$', false, 0x31900, 0x31900}},
	                                                                 3));
	const auto out = folder / "out.txt";
	const std::string command = HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_bbcmicro --system-dir " +
	                            system.string() + " --media fdd0=" + disc.string() + " --seconds 1 --status > " +
	                            out.string() + " 2>&1";
	EXPECT_EQ(std::system(command.c_str()), 0) << command;
	const auto text = TemporaryDirectory::read(out);
	const std::string output(text.begin(), text.end());
	EXPECT_NE(output.find("\"started\":true,\"last_error\":\"\""), std::string::npos) << output;
	EXPECT_EQ(output.find("TUBE110"), std::string::npos) << output;
}

#endif
