// The Amiga through the host harness, as a user runs it: a missing Kickstart is named, and the stand-in
// Kickstart boots to its pass/fail screen, takes a typed key and draws its blit.

#include "TemporaryDirectory.hpp"
#include "TestDisk.hpp"
#include "TestInputs.hpp"

#include <gtest/gtest.h>

#if defined(VYBRM_HOST_PATH) && defined(VYBRM_AMIGA_ROMS)
#include "tests/machines/HarnessPicture.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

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
	const auto wav = folder / "sound.wav";
	const std::string text =
	    run("--system-dir " + (folder / "system").string() + " --media " + AmigaTest::test_adf(folder).string() +
	            " --seconds 3 --type 'a' --png " + png.string() + " --wav " + wav.string() + " --status",
	        folder / "out.txt");
	EXPECT_NE(text.find("\"started\":true,\"last_error\":\"\""), std::string::npos) << text;

	// Nine bands, each green for a check passed (red for a failure, blue for a key still awaited), with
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

	// The square wave the Kickstart plays by DMA on channel 0: 3546895 / 256 / 32 = 433 Hz, on the left
	// (channels 0 and 3 are the left output); the right, where channels 1 and 2 go, stays silent.
	const std::vector<uint8_t> sound = TemporaryDirectory::read(wav);
	const auto word = [&](size_t offset) { return uint32_t(sound[offset] | (sound[offset + 1] << 8)); };
	size_t data = 12;
	while(data + 8 <= sound.size() && std::string(sound.begin() + long(data), sound.begin() + long(data) + 4) != "data")
		data += 8 + (word(data + 4) | (word(data + 6) << 16));
	ASSERT_LT(data + 8, sound.size());
	ASSERT_EQ(word(22), 2u); // stereo
	const uint32_t rate = word(24) | (word(26) << 16);
	const size_t frames = (sound.size() - data - 8) / 4;
	ASSERT_GT(frames, size_t(rate));
	int crossings[2] = {}, peak[2] = {};
	for(const size_t side : {size_t(0), size_t(1)}) {
		int16_t previous = 0;
		for(size_t frame = frames - rate; frame < frames; ++frame) {
			const int16_t sample = int16_t(word(data + 8 + frame * 4 + side * 2));
			if((sample < 0) != (previous < 0)) ++crossings[side];
			peak[side] = std::max(peak[side], std::abs(int(sample)));
			previous = sample;
		}
	}
	EXPECT_NEAR(crossings[0] / 2, 433, 5) << "left";
	EXPECT_GT(peak[0], 4000) << "left";
	EXPECT_LT(peak[1], 400) << "right";
}

} // namespace
#endif
