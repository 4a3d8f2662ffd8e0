// The Amiga through the host harness, as a user runs it: a missing Kickstart is named, and the stand-in
// Kickstart boots to its pass/fail screen, takes a typed key and draws its blit.

#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"

#include <gtest/gtest.h>

#if defined(VYBRM_HOST_PATH) && defined(VYBRM_AMIGA_ROMS)
#include "tests/machines/HarnessPicture.hpp"

#include <cstdlib>
#include <string>

namespace {

constexpr const char *KickstartFile = "Kickstart-v1.3-rev34.5-1987-Commodore-A500-A1000-A2000-CDTV.rom";

std::string run(const std::string &arguments, const std::filesystem::path &output) {
	const std::string command =
	    HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_amiga " + arguments + " > " + output.string() + " 2>&1";
	std::system(command.c_str());
	const auto bytes = TemporaryDirectory::read(output);
	return {bytes.begin(), bytes.end()};
}

TEST(AmigaHarness, AMissingKickstartIsNamed) {
	TemporaryDirectory folder;
	folder.write("system/readme.txt", std::vector<uint8_t>{'x'});
	const std::string text = run("--system-dir " + (folder / "system").string() + " --status", folder / "out.txt");
	EXPECT_NE(text.find(KickstartFile), std::string::npos) << text;
	EXPECT_EQ(text.find("\"started\":true"), std::string::npos) << text;
}

TEST(AmigaHarness, TheTestKickstartPassesAndTakesATypedKey) {
	const auto rom = TemporaryDirectory::read(std::string(VYBRM_AMIGA_ROMS) + "/kicktest.rom");
	if(rom.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the test Kickstart was not assembled";
	TemporaryDirectory folder;
	folder.write(std::string("system/") + KickstartFile, rom);
	const auto png = folder / "screen.png";
	const std::string text = run("--system-dir " + (folder / "system").string() + " --seconds 3 --type 'a' --png " +
	                                 png.string() + " --status",
	                             folder / "out.txt");
	EXPECT_NE(text.find("\"started\":true,\"last_error\":\"\""), std::string::npos) << text;

	// Seven bands, each green for a check passed (red for a failure, blue for a key still awaited), with
	// the blit's white rectangle in the middle.
	const HarnessPicture::Picture picture = HarnessPicture::read_png(png);
	ASSERT_GT(picture.width, 0);
	int green = 0, white = 0, other = 0;
	for(int y = picture.height / 8; y < picture.height; ++y) {
		for(int x = 0; x < picture.width; ++x) {
			const uint32_t colour = picture.colour(x, y);
			if(colour == 0x00ff00) {
				++green;
			} else if(colour == 0xffffff) {
				++white;
			} else {
				++other;
			}
		}
	}
	EXPECT_EQ(other, 0);
	EXPECT_GT(green, white);
	EXPECT_GT(white, picture.width * picture.height / 8);
	EXPECT_EQ(picture.colour(picture.width / 2, picture.height / 2), 0xffffffu);
	EXPECT_EQ(picture.colour(picture.width / 2, picture.height - 1), 0x00ff00u);
}

} // namespace
#endif
