// Media as a user meets them through the host harness: the drive-activity events name the bay whose
// drive is busy and no other, a console started without a cartridge says so, and a cartridge slot turns
// away a file that is no cartridge of its machine's.

#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"
#include "tests/machines/HarnessPicture.hpp"
#include "tests/machines/amstradcpc/CPCFixture.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#ifdef VYBRM_HOST_PATH

namespace MediaHarness {

struct Run {
	int status = -1;
	std::string output; // standard output and standard error together
};

Run run(const std::string &arguments, const TemporaryDirectory &folder) {
	const auto out = folder / "harness.txt";
	const std::string command =
	    HarnessPicture::harness(VYBRM_HOST_PATH) + " " + arguments + " > '" + out.string() + "' 2>&1";
	const int result = std::system(command.c_str());
	const auto bytes = TemporaryDirectory::read(out);
	return {WIFEXITED(result) ? WEXITSTATUS(result) : -1, std::string(bytes.begin(), bytes.end())};
}

// The texts of every event of a topic the harness printed, in order.
std::vector<std::string> events(const Run &run, const std::string &topic) {
	std::vector<std::string> found;
	std::istringstream lines(run.output);
	const std::string prefix = "event " + topic + " ";
	for(std::string line; std::getline(lines, line);) {
		if(line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
	}
	return found;
}

bool any_lights(const std::vector<std::string> &activity, const std::string &bay) {
	for(const auto &json : activity) {
		if(json.find("\"" + bay + "\":true") != std::string::npos) return true;
	}
	return false;
}

// A blank 720 KB ST disk: a FAT12 boot sector (512-byte sectors, two per cluster, one reserved, two FATs
// of five sectors, 112 root entries, 1440 sectors, media F9, nine sectors a track, two sides) and
// empty FATs.
std::vector<uint8_t> blank_st_disk() {
	std::vector<uint8_t> image(1440 * 512, 0);
	const uint8_t parameters[] = {0x00, 0x02, 0x02, 0x01, 0x00, 0x02, 0x70, 0x00,
	                              0xa0, 0x05, 0xf9, 0x05, 0x00, 0x09, 0x00, 0x02};
	std::copy(std::begin(parameters), std::end(parameters), image.begin() + 11);
	for(const size_t fat : {512u, 512u * 6}) {
		image[fat] = 0xf9;
		image[fat + 1] = image[fat + 2] = 0xff;
	}
	return image;
}

} // namespace MediaHarness

TEST(MediaHarness, DriveActivityIsReportedForTheBusyDrivesBayAlone) {
	using namespace MediaHarness;
	const std::filesystem::path testdata = VYBRM_TESTDATA;
	const auto tos = testdata / "roms/AtariST/etos192us.img";
	const auto cpc_roms = testdata / "roms/AmstradCPC";
	if(!std::filesystem::exists(tos) || !std::filesystem::exists(cpc_roms / "os6128.rom")) {
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no EmuTOS or CPC ROMs in " << testdata;
	}
	TemporaryDirectory folder;
	// EmuTOS from its own folder, found by its name and contents; it reads the boot sector of drive A as it
	// starts.
	const auto st_disk = folder.write("blank.st", blank_st_disk());
	// The CPC catalogues a disk with no program on it.
	const auto cpc_disk = folder.write("blank.dsk", CPCTest::blank_data_disk());

	struct Case {
		const char *name;
		std::string arguments;
		const char *busy;
		std::vector<const char *> idle;
	};
	const Case cases[] = {
	    {"Atari ST starting from drive A",
	     "--core brm_atarist --system-dir '" + tos.parent_path().string() + "' --media fdd0=" + st_disk.string() +
	         " --seconds 8 --png " + (folder / "st.png").string(),
	     "fdd0",
	     {"fdd1"}},
	    {"CPC 6128 cataloguing its disk",
	     "--core brm_cpc --system-dir '" + cpc_roms.string() + "' --media fdd0=" + cpc_disk.string() + " --seconds 5",
	     "fdd0",
	     {"tape0"}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto outcome = run(test.arguments, folder);
		ASSERT_EQ(outcome.status, 0) << outcome.output;
		const auto activity = events(outcome, "emu_drive_activity");
		ASSERT_FALSE(activity.empty()) << outcome.output;
		EXPECT_TRUE(any_lights(activity, test.busy)) << outcome.output;
		for(const char *idle : test.idle)
			EXPECT_FALSE(any_lights(activity, idle)) << idle << "\n" << outcome.output;
		// The drive is idle again once it has read what it wanted.
		EXPECT_EQ(activity.back().find("true"), std::string::npos) << activity.back();
	}

	// And the ST has reached EmuTOS's desktop: a white menu bar with its titles in black over a black
	// rule across the screen, then the green desktop.
	const HarnessPicture::Picture picture = HarnessPicture::read_png(folder / "st.png");
	ASSERT_GT(picture.width, 0);
	const auto count = [&](int y, uint32_t colour) {
		int found = 0;
		for(int x = 0; x < picture.width; ++x)
			found += picture.colour(x, y) == colour;
		return found;
	};
	int rule = -1, titles = 0;
	for(int y = 0; y < picture.height / 4 && rule < 0; ++y) {
		if(count(y, 0x000000) > picture.width * 3 / 4) {
			rule = y;
		} else if(count(y, 0x000000) > 0) {
			++titles;
		}
	}
	ASSERT_GE(rule, 0) << "no menu rule";
	EXPECT_GT(titles, 8) << "rows of menu titles above the rule";
	const int band = picture.height * 3 / 5; // below the pointer, right of the wastebasket
	EXPECT_GT(count(band, 0x00ee00), picture.width / 3) << "the desktop's green";
	EXPECT_EQ(count(band, 0x000000), 0) << "nothing on the desktop there";
}

TEST(MediaHarness, ConsolesWithoutACartridgeSaySo) {
	using namespace MediaHarness;
	TemporaryDirectory folder;
	for(const auto &[core, message] : {std::pair{"brm_sms", "start failed: No Sega Master System cartridge mounted."},
	                                   {"brm_atari2600", "start failed: No Atari 2600 cartridge mounted."}}) {
		SCOPED_TRACE(core);
		const auto outcome = run(std::string("--core ") + core + " --seconds 1", folder);
		EXPECT_EQ(outcome.status, 1) << outcome.output;
		EXPECT_NE(outcome.output.find(message), std::string::npos) << outcome.output;
	}
}

TEST(MediaHarness, CartridgeSlotsTurnAwayWhatIsNoCartridgeOfTheirMachine) {
	using namespace MediaHarness;
	const auto cbios = std::filesystem::path(VYBRM_TESTDATA) / "msx-cbios/cbios_main_msx1.rom";
	if(!std::filesystem::exists(cbios)) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no C-BIOS at " << cbios;
	TemporaryDirectory folder;
	folder.write("msx/msx.rom", TemporaryDirectory::read(cbios));
	std::vector<uint8_t> noise(64);
	for(size_t c = 0; c < noise.size(); ++c)
		noise[c] = uint8_t((c * 0x2545f491u) >> 11);
	const auto random_rom = folder.write("random.rom", noise);
	std::string text;
	while(text.size() < 16384)
		text += "A page of notes, saved under a name that ends as a ROM image's does. ";
	text.resize(16384);
	const auto text_rom = folder.write_text("notes.rom", text);
	// An MSX cartridge: "AB", then the address the BIOS calls to start it, where it waits.
	std::vector<uint8_t> cartridge(16384, 0x00);
	const uint8_t start[] = {'A', 'B', 0x10, 0x40};
	const uint8_t program[] = {0xf3, 0x76, 0x18, 0xfd}; // di; halt; jr -3
	std::copy(std::begin(start), std::end(start), cartridge.begin());
	std::copy(std::begin(program), std::end(program), cartridge.begin() + 0x10);
	const auto msx_rom = folder.write("game.rom", cartridge);

	const std::string msx = "--core brm_msx --option model=MSX1 --system-dir '" + (folder / "msx").string() + "'";
	for(const auto &[core, file] : {std::pair{std::string("--core brm_electron"), random_rom},
	                                {std::string("--core brm_electron"), text_rom},
	                                {msx, random_rom},
	                                {msx, text_rom}}) {
		SCOPED_TRACE(core + " " + file.filename().string());
		const auto outcome = run(core + " --media cart0=" + file.string() + " --frames 2", folder);
		EXPECT_NE(outcome.output.find("Cannot mount " + file.string() + " in cart0: it is not a cartridge that "),
		          std::string::npos)
		    << outcome.output;
		const auto state = events(outcome, "emu_media_state");
		for(const auto &json : state)
			EXPECT_NE(json.find(R"({"bay":"cart0","path":"","mounted":false)"), std::string::npos) << json;
	}

	// A real one is taken, and the machine runs with it.
	const auto outcome = run(msx + " --media cart0=" + msx_rom.string() + " --frames 10", folder);
	EXPECT_EQ(outcome.status, 0) << outcome.output;
	EXPECT_EQ(outcome.output.find("Cannot mount"), std::string::npos) << outcome.output;
	const auto state = events(outcome, "emu_media_state");
	ASSERT_FALSE(state.empty()) << outcome.output;
	EXPECT_NE(state.back().find(R"({"bay":"cart0","path":")" + msx_rom.string() + R"(","mounted":true)"),
	          std::string::npos)
	    << state.back();
}

#endif
