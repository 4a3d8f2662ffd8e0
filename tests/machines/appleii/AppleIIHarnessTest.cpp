// The Apple II with its cards through the host harness, as a user starts it: the test ROMs under the
// catalogue's file names in a system folder, a test disk in the first bay, and the PNG or WAV it saves.

#include "AppleIIFixture.hpp"

#include "TemporaryDirectory.hpp"

#ifdef VYBRM_HOST_PATH
#include "tests/machines/HarnessPicture.hpp"

#include <cstdlib>

using namespace HarnessPicture;

namespace {

// Runs the harness on the Apple II core with `disk` in the first bay and further `arguments`; answers
// its status output.
std::string run_harness(const std::filesystem::path &disk, const std::string &arguments,
                        const std::filesystem::path &status) {
	const std::string command = HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_apple2 --system-dir " +
	                            (AppleIITest::rom_folder() / "system").string() + " --media fdd0=" + disk.string() +
	                            " " + arguments + " --status > " + status.string() + " 2>&1";
	EXPECT_EQ(std::system(command.c_str()), 0) << command;
	const auto output = TemporaryDirectory::read(status);
	return std::string(output.begin(), output.end());
}

// A 140 KB DOS-order disk whose track 0 sector 0 is `boot`.
std::vector<uint8_t> disk_with_boot_sector(const std::vector<uint8_t> &boot) {
	std::vector<uint8_t> image(35 * 16 * 256, 0);
	std::copy(boot.begin(), boot.end(), image.begin());
	return image;
}

} // namespace

TEST(AppleIIHarness, BootsTheTestDiskFromTheFirstBay) {
	REQUIRE_APPLEII_ROMS();
	// The disk is written to (its program writes a sector), so the run has a copy of its own.
	TemporaryDirectory folder;
	const auto disk = folder.write("disk.do", AppleIITest::read_file(AppleIITest::rom_folder() / "disk.do"));
	const auto png = folder / "screen.png";
	const std::string text = run_harness(disk, "--seconds 3 --png " + png.string(), folder / "status.txt");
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

// The II+ with no disk controller, started as a user starts it: the test ROM finds nothing to boot,
// passes its checks and shows its text page, which the PNG carries row for row.
TEST(AppleIIHarness, TheTestROMsTextPageReachesThePicture) {
	REQUIRE_APPLEII_ROMS();
	TemporaryDirectory folder;
	const auto png = folder / "screen.png";
	const auto status = folder / "status.txt";
	const std::string command = HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_apple2 --system-dir " +
	                            (AppleIITest::rom_folder() / "system").string() +
	                            " --option model=IIplus --option disk_controller=None --seconds 2 --png " +
	                            png.string() + " --status > " + status.string() + " 2>&1";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	const auto output = TemporaryDirectory::read(status);
	const std::string text(output.begin(), output.end());
	EXPECT_NE(text.find("\"started\":true,\"last_error\":\"\""), std::string::npos) << text;

	const Picture picture = read_png(png);
	ASSERT_GT(picture.width, 0);
	// The text rows that hold anything: the banner, "INVERSE FLASH", the verdict "PASS", the label of the
	// echo row and paddle 0's count.
	// Each row is looked at across its middle, its fifth line of eight.
	std::vector<int> text_rows;
	for(int row = 0; row < 24; ++row) {
		const int y = (row * 8 + 4) * picture.height / 192;
		for(int x = 0; x < picture.width; ++x) {
			if(picture.lit(x, y)) {
				text_rows.push_back(row);
				break;
			}
		}
	}
	EXPECT_EQ(text_rows, (std::vector<int>{0, 1, 2, 20, 22}));
	uint32_t rows = 0;
	for(int y = 0; y < picture.height; ++y)
		rows = rows * 31 + picture.row_crc(y);
	EXPECT_EQ(rows, 4208727504u) << "picture " << picture.width << "x" << picture.height;
}

// A disk whose boot sector starts a tone on the Mockingboard's first generator: the WAV the harness
// saves carries it on the left channel, and the right, the second generator's, stays quiet.
TEST(AppleIIHarness, TheMockingboardsFirstGeneratorIsHeardOnTheLeft) {
	REQUIRE_APPLEII_ROMS();
	const auto &tone = AppleIITest::rom("tone");
	ASSERT_EQ(tone.size(), 256u);
	TemporaryDirectory folder;
	const auto disk = folder.write("tone.do", disk_with_boot_sector(tone));
	const auto wav = folder / "sound.wav";
	const std::string text = run_harness(disk, "--seconds 2 --wav " + wav.string(), folder / "status.txt");
	EXPECT_NE(text.find("\"started\":true,\"last_error\":\"\""), std::string::npos) << text;

	// 16-bit stereo after the RIFF header's chunks; the last second's swing of each channel.
	const auto bytes = TemporaryDirectory::read(wav);
	size_t data = 12;
	while(data + 8 <= bytes.size() &&
	      std::string(bytes.begin() + std::ptrdiff_t(data), bytes.begin() + std::ptrdiff_t(data) + 4) != "data")
		data +=
		    8 + (bytes[data + 4] | (bytes[data + 5] << 8) | (bytes[data + 6] << 16) | (size_t(bytes[data + 7]) << 24));
	ASSERT_LT(data + 8, bytes.size()) << "no data chunk";
	const size_t frames = (bytes.size() - data - 8) / 4;
	ASSERT_GT(frames, 44100u);
	int low[2] = {32767, 32767}, high[2] = {-32768, -32768};
	for(size_t frame = frames - 44100; frame < frames; ++frame) {
		for(size_t channel = 0; channel < 2; ++channel) {
			const size_t at = data + 8 + frame * 4 + channel * 2;
			const int sample = int16_t(bytes[at] | (bytes[at + 1] << 8));
			low[channel] = std::min(low[channel], sample);
			high[channel] = std::max(high[channel], sample);
		}
	}
	EXPECT_GT(high[0] - low[0], 4000) << "the left channel carries the tone";
	EXPECT_LT(high[1] - low[1], 100) << "the right channel is quiet";
}

#endif
