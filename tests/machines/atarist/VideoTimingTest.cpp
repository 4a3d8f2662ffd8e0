// The ST's video at the half-cycle: a sync-mode write takes effect two half-cycles after it, and a line
// takes its length from the mode in force as the raster passes position 108.

#include "machines/atarist/Video.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Atari::ST::Video;

constexpr int SyncModeRegister = 0xff820a >> 1;

TEST(AtariSTVideo, SyncModeWritesLandTwoHalfCyclesLateAndLinesLatchTheirLengthAt108) {
	std::vector<uint16_t> ram(256 * 1024);
	Video video;
	video.set_ram(ram.data(), ram.size());
	video.write(SyncModeRegister, 0x0202); // 50 Hz
	const auto run_to = [&](int x) {
		int run = 0;
		while(video.position() != x && run < 4096) {
			video.run_for(HalfCycles(1));
			++run;
		}
		return run;
	};
	run_to(0);
	run_to(0); // a whole line at 50 Hz behind, at the start of the next

	// 60 Hz written at 100: still 50 Hz one half-cycle on, 60 Hz the next.
	run_to(100);
	video.write(SyncModeRegister, 0x0000);
	video.run_for(HalfCycles(1));
	EXPECT_EQ(video.read(SyncModeRegister), 0xfeff);
	EXPECT_EQ(video.field_frequency(), Video::FieldFrequency::Fifty);
	video.run_for(HalfCycles(1));
	EXPECT_EQ(video.read(SyncModeRegister), 0xfcff);
	EXPECT_EQ(video.field_frequency(), Video::FieldFrequency::Sixty);

	// In force before 108, so this line is a 60 Hz line of 1016 half-cycles.
	EXPECT_EQ(run_to(0), 1016 - 102);

	// 50 Hz written at 200, past 108: this line stays at 1016, the next is 1024 long.
	run_to(200);
	video.write(SyncModeRegister, 0x0202);
	EXPECT_EQ(run_to(0), 1016 - 200);
	EXPECT_EQ(video.field_frequency(), Video::FieldFrequency::Fifty);
	video.run_for(HalfCycles(1));
	EXPECT_EQ(run_to(0), 1024 - 1);
}

} // namespace
