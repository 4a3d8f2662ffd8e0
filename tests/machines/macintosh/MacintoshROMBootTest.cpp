// Each model on its own ROM, which only its user can supply (roms/Macintosh in the shared test data, under
// the catalogue's file names): with no disk it must come to the disk-request screen, a still picture that
// is neither blank nor solid, and stay there.

#include "tests/machines/macintosh/MacintoshFixture.hpp"

#include "tests/TestInputs.hpp"
#include "tests/machines/PictureCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace MacintoshTest;

template <Model model> void boots_to_disk_request(const char *file) {
	const auto folder = std::filesystem::path(VYBRM_TESTDATA) / "roms" / "Macintosh";
	const auto rom = read_file(folder / file);
	if(rom.empty()) VYBRM_SKIP_WITHOUT_USER_ROM() << "no " << file << " in " << folder.string();

	Fixture<model> fixture(rom);
	ASSERT_TRUE(fixture.machine);
	PixelRuns::Capture<uint8_t> capture;
	fixture.machine->set_scan_target(&capture);
	fixture.run_seconds(5.0);
	const auto first = capture.frame;
	fixture.run_seconds(1.0);
	ASSERT_EQ(capture.frame.size(), 342u);
	EXPECT_EQ(capture.frame, first) << "a still picture";

	size_t white = 0, total = 0;
	for(const auto &row : capture.frame) {
		ASSERT_EQ(row.size(), 512u);
		white += size_t(std::count_if(row.begin(), row.end(), [](uint8_t sample) { return sample != 0; }));
		total += row.size();
	}
	EXPECT_GT(white, total / 10) << "not black";
	EXPECT_LT(white, total * 9 / 10) << "not white";
}

TEST(MacintoshROMBoot, Mac128kAsksForADisk) { boots_to_disk_request<Model::Mac128k>("mac128k.rom"); }
TEST(MacintoshROMBoot, Mac512kAsksForADisk) { boots_to_disk_request<Model::Mac512k>("mac512k.rom"); }
TEST(MacintoshROMBoot, Mac512keAsksForADisk) { boots_to_disk_request<Model::Mac512ke>("macplus.rom"); }
TEST(MacintoshROMBoot, PlusAsksForADisk) { boots_to_disk_request<Model::MacPlus>("macplus.rom"); }

} // namespace
