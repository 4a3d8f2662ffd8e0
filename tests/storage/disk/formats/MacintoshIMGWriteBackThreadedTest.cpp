#include "TemporaryDirectory.hpp"
#include "storage/disk/MacintoshImageBuilder.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/Disk2MG.hpp"
#include "storage/disk/formats/MacintoshIMG.hpp"

#include <gtest/gtest.h>

using namespace Storage::Disk;
using namespace MacintoshImageBuilder;

namespace {

// Track 0 written and flushed, then, while the holder's worker decodes it into the image held in memory
// and replaces the file, every other track built for the first time on this thread from that memory.
void read_during_write_back(const std::shared_ptr<Disk> &disk) {
	const auto track = disk->get_track_at_position(Track::Address(0, HeadPosition(0)));
	ASSERT_NE(track, nullptr);
	disk->set_track_at_position(Track::Address(0, HeadPosition(0)), std::shared_ptr<Track>(track->clone()));
	disk->flush_tracks();
	for(int number = 1; number < 80; number += 3) {
		for(int head = 0; head < disk->get_head_count(); head++)
			EXPECT_NE(disk->get_track_at_position(Track::Address(head, HeadPosition(number))), nullptr);
	}
}

} // namespace

TEST(MacintoshIMGWriteBackThreaded, TracksAreBuiltWhileSectorsAreWrittenBack) {
	TemporaryDirectory folder;
	DiskCopy diskcopy;
	diskcopy.data = raw_image(DoubleSided);
	diskcopy.tags = tags_for(DoubleSided / 512);
	const auto image = folder.write("disk.image", diskcopy.file()).string();
	const auto container = folder.write("disk.2mg", two_mg(raw_image(SingleSided))).string();
	for(int round = 0; round < 3; round++) {
		read_during_write_back(std::make_shared<DiskImageHolder<MacintoshIMG>>(image));
		const auto opened = Disk2MG::open(container);
		ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Disk>>(opened));
		read_during_write_back(std::get<1>(opened));
	}
	EXPECT_EQ(TemporaryDirectory::read(image), diskcopy.file());
}
