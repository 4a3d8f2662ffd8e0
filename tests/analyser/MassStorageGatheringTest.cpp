#include "TemporaryDirectory.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/macintosh/Target.hpp"
#include "storage/MassStorage/MassStorageDevice.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace Analyser::Static;
namespace TP = TargetPlatform;

// Hard-disk images by extension: each becomes one mass-storage device for its platform, and a file its
// format refuses becomes nothing.
TEST(MediaGathering, HardDiskImages) {
	struct Case {
		const char *file_name;
		std::vector<uint8_t> contents;
		size_t devices;
		TP::IntType platforms;
		size_t blocks;
	};
	std::vector<uint8_t> acorn(2048), apple(4096), empty_map(4096);
	std::memcpy(&acorn[513], "Hugo", 4);
	std::memcpy(apple.data(), "ER\x02\x00", 4);
	// A bare HFS volume: boot blocks first, larger than any floppy.
	std::vector<uint8_t> hfs(1'048'576), floppy_sized_hfs(819'200);
	std::memcpy(hfs.data(), "LK", 2);
	std::memcpy(floppy_sized_hfs.data(), "LK", 2);
	const Case cases[] = {
	    {"disc.dat", acorn, 1, TP::Acorn, 8},
	    {"DISC.DAT", std::vector<uint8_t>(2048), 0, 0, 0},
	    {"disk.dsk", apple, 1, TP::Macintosh, 8},
	    {"volume.hdv", std::vector<uint8_t>(143'360), 1, TP::AppleII, 344},
	    {"volume.hdv", {}, 1, TP::AppleII, 64},
	    {"volume.hfv", hfs, 1, TP::Macintosh, 2048 + 74},
	    {"volume.dsk", hfs, 1, TP::Macintosh, 2048 + 74},
	    {"volume.hfv", floppy_sized_hfs, 0, 0, 0},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.file_name);
		TemporaryDirectory folder;
		TP::IntType platforms = 0;
		const Media media = GetMediaAndPlatforms(folder.write(test.file_name, test.contents).string(), platforms);
		ASSERT_EQ(media.mass_storage_devices.size(), test.devices);
		EXPECT_EQ(platforms & test.platforms, test.platforms);
		if(test.devices) {
			EXPECT_EQ(platforms, test.platforms);
			EXPECT_EQ(media.mass_storage_devices[0]->get_number_of_blocks(), test.blocks);
		}
	}
}

// A bare volume found in a ".dsk" file is a hard disk, which only the Plus can reach.
TEST(MediaGathering, BareHFSVolumeIsForAMacintoshPlus) {
	TemporaryDirectory folder;
	std::vector<uint8_t> hfs(1'048'576);
	std::memcpy(hfs.data(), "LK", 2);
	const auto targets = GetTargets(folder.write("hard.dsk", hfs).string());
	ASSERT_FALSE(targets.empty());
	ASSERT_EQ(targets[0]->machine, Analyser::Machine::Macintosh);
	EXPECT_EQ(static_cast<const Macintosh::Target &>(*targets[0]).model, Macintosh::Target::Model::MacPlus);
	EXPECT_EQ(targets[0]->media.mass_storage_devices.size(), 1u);
}
