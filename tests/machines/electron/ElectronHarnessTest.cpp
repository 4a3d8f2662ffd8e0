// The Electron as the default core: the host harness starts a session with no core named, or "brm",
// boots the test OS, types into it and draws the screen, checked row by row in the PNG it writes.

#include "ElectronFixture.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/AcornTapes.hpp"

#ifdef VYBRM_HOST_PATH
#include "tests/machines/HarnessPicture.hpp"

#include <cstdlib>

using namespace ElectronTest;
using namespace HarnessPicture;

namespace {
std::string harness() { return HarnessPicture::harness(VYBRM_HOST_PATH); }
} // namespace

TEST(ElectronHarness, TheDefaultCoreBootsTypesAndDraws) {
	REQUIRE_TEST_OS();
	for(const std::string core : {"brm", ""}) {
		SCOPED_TRACE(core);
		TemporaryDirectory folder;
		folder.write("system/os.rom", test_os());
		folder.write("system/basic.rom", std::vector<uint8_t>(16384, 0));
		const auto png = folder / "screen.png";
		const auto status = folder / "status.txt";
		const std::string command = harness() + " --core '" + core + "' --system-dir " + (folder / "system").string() +
		                            " --seconds 3 --type HELLO --png " + png.string() + " --status > " +
		                            status.string() + " 2>&1";
		ASSERT_EQ(std::system(command.c_str()), 0) << command;

		const auto output = TemporaryDirectory::read(status);
		const std::string text(output.begin(), output.end());
		EXPECT_NE(text.find("\"core_id\":\"brm_electron\""), std::string::npos) << text;
		EXPECT_NE(text.find("\"started\":true"), std::string::npos) << text;

		const Picture picture = read_png(png);
		ASSERT_GT(picture.width, 0);

		// Two lines of white text at the top of a black screen: the banner and the typed line.
		int first_lit = -1, last_lit = -1;
		for(int y = 0; y < picture.height; ++y) {
			for(int x = 0; x < picture.width; ++x) {
				if(picture.lit(x, y)) {
					if(first_lit < 0) first_lit = y;
					last_lit = y;
					break;
				}
			}
		}
		EXPECT_GE(first_lit, 0);
		EXPECT_LT(last_lit, picture.height / 10);

		// And row by row: every row's checksum, folded, pins the picture.
		uint32_t rows = 0;
		for(int y = 0; y < picture.height; ++y)
			rows = rows * 31 + picture.row_crc(y);
		EXPECT_EQ(rows, 1023547581u) << "picture " << picture.width << "x" << picture.height;
	}
}

TEST(ElectronHarness, TheDefaultCoresProbeFindsAnElectronTapeAndRunsIt) {
	REQUIRE_TEST_OS();
	TemporaryDirectory folder;
	AcornTapes::Block block;
	block.data = AcornTapes::Bytes(64, 0xea);
	const auto tape = folder.write("game.uef", AcornTapes::uef_of({block}));
	folder.write("system/os.rom", test_os());
	folder.write("system/basic.rom", std::vector<uint8_t>(16384, 0));

	const auto output = folder / "output.txt";
	const auto run = [&](const std::string &arguments) {
		const std::string command = harness() + " " + arguments + " > " + output.string() + " 2>&1";
		const int status = std::system(command.c_str());
		const auto bytes = TemporaryDirectory::read(output);
		return std::pair<int, std::string>(status, std::string(bytes.begin(), bytes.end()));
	};

	const auto [probe_status, verdict] = run("--probe " + tape.string());
	EXPECT_EQ(probe_status, 0);
	EXPECT_NE(verdict.find("{\"detected\":true,\"core_id\":\"brm_electron\""), std::string::npos) << verdict;
	EXPECT_NE(verdict.find("\"media_bay\":\"tape0\""), std::string::npos) << verdict;

	// Given the tape alone, the default core starts an Electron with it.
	const auto [run_status, text] = run("--core brm --system-dir " + (folder / "system").string() + " --media " +
	                                    tape.string() + " --frames 50 --status");
	EXPECT_EQ(run_status, 0);
	EXPECT_NE(text.find("\"core_id\":\"brm_electron\""), std::string::npos) << text;
	EXPECT_NE(text.find("\"started\":true"), std::string::npos) << text;
}

#endif
