#include "TemporaryDirectory.hpp"
#include "storage/disk/MacintoshImageBuilder.hpp"

#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/appleii/Target.hpp"
#include "analyser/static/macintosh/Target.hpp"
#include "storage/MassStorage/MassStorageDevice.hpp"
#include "storage/disk/Disk.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace Analyser::Static;
using namespace MacintoshImageBuilder;
namespace TP = TargetPlatform;

// 3.5-inch Apple disk images by extension: each is found as the medium its kind is, with the platforms
// whose analysers propose the machines that read it: a Macintosh first for its own images (which the
// IIgs's drives read too), a IIgs for a ProDOS-order dump or a 2MG container, and an Apple II for a 2MG
// container of a 5.25-inch disk or of a hard-disk volume.
TEST(MediaGathering, ThreeAndAHalfInchImages) {
	Bytes boot = raw_image(DoubleSided);
	boot[0] = 'L';
	boot[1] = 'K';
	DiskCopy diskcopy;
	diskcopy.data = raw_image(DoubleSided);
	MacintoshImageBuilder::MOOF moof;
	moof.disk_type = 1;
	moof.track_map[0] = 0;
	const std::vector<bool> bits = macintosh_track(0, 12, [](int) { return Bytes(524, 0x42); });
	moof.tracks = {{pack_bits(bits), uint32_t(bits.size())}};

	constexpr TP::IntType Both = TP::Macintosh | TP::AppleIIgs;
	struct Case {
		const char *file_name;
		Bytes contents;
		size_t disks, devices;
		TP::IntType platforms;
		Analyser::Machine machine;
	};
	const Case cases[] = {
	    {"disk.img", raw_image(DoubleSided), 1, 0, Both, Analyser::Machine::Macintosh},
	    {"disk.dsk", boot, 1, 0, Both, Analyser::Machine::Macintosh},
	    {"disk.image", diskcopy.file(), 1, 0, Both, Analyser::Machine::Macintosh},
	    {"disk.moof", moof.file(), 1, 0, Both, Analyser::Machine::Macintosh},
	    {"disk.po", raw_image(DoubleSided), 1, 0, TP::AppleIIgs, Analyser::Machine::AppleIIgs},
	    {"disk.2mg", two_mg(raw_image(DoubleSided)), 1, 0, TP::DiskII, Analyser::Machine::AppleIIgs},
	    {"140K.2mg", two_mg(Bytes(143'360, 0)), 1, 0, TP::DiskII, Analyser::Machine::AppleII},
	    {"volume.2mg", two_mg(Bytes(1'024 * 1'024, 0)), 0, 1, TP::AppleII, Analyser::Machine::AppleII},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.file_name);
		TemporaryDirectory folder;
		const auto path = folder.write(test.file_name, test.contents).string();
		TP::IntType platforms = 0;
		const Media media = GetMediaAndPlatforms(path, platforms);
		EXPECT_EQ(media.disks.size(), test.disks);
		EXPECT_EQ(media.mass_storage_devices.size(), test.devices);
		EXPECT_EQ(platforms, test.platforms);

		const auto targets = GetTargets(path);
		ASSERT_FALSE(targets.empty());
		EXPECT_EQ(targets.front()->machine, test.machine);
		if(test.platforms == Both) {
			ASSERT_EQ(targets.size(), 2u);
			EXPECT_EQ(targets[1]->machine, Analyser::Machine::AppleIIgs);
		}
	}
}

// A Macintosh is chosen to suit the disk: a 512K for a single-sided one, a Plus for a double-sided one
// (a IIgs follows it).
TEST(MediaGathering, MacintoshModelFollowsTheDisk) {
	for(const bool two_sided : {false, true}) {
		SCOPED_TRACE(two_sided ? "800K" : "400K");
		TemporaryDirectory folder;
		const auto path = folder.write("disk.img", raw_image(two_sided ? DoubleSided : SingleSided)).string();
		const auto targets = GetTargets(path);
		ASSERT_EQ(targets.size(), 2u);
		const auto *const target = dynamic_cast<const Analyser::Static::Macintosh::Target *>(targets.front().get());
		ASSERT_NE(target, nullptr);
		EXPECT_EQ(target->model, two_sided ? Analyser::Static::Macintosh::Target::Model::MacPlus
		                                   : Analyser::Static::Macintosh::Target::Model::Mac512k);
	}
}
