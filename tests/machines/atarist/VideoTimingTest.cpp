// The ST's video at the half-cycle: a sync-mode write takes effect two half-cycles after it, a line takes
// its length from the mode in force as the raster passes position 108, and a border colour written
// mid-line changes the picture from the half-cycle of the write; a display with no room for pixels is
// given the same scans as one that draws them.

#include "machines/atarist/Video.hpp"

#include "outputs/display/ScanTarget.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// Each scan the CRT makes: where along the line it starts and ends, in CRT cycles (two to a half-cycle),
// and the sample of the level it shows.
class LevelScans : public Outputs::Display::ScanTarget {
public:
	struct Level {
		int start, end;
		uint16_t sample;
	};
	std::vector<Level> levels;

	// A display that is behind: no room for runs of pixels, only for single levels.
	bool refuses_pixels = false;

	void set_modals(Modals) override {}
	Scan *begin_scan() override { return &scan_; }
	void end_scan() override {
		levels.push_back({scan_.end_points[0].cycles_since_end_of_horizontal_retrace,
		                  scan_.end_points[1].cycles_since_end_of_horizontal_retrace, sample_});
	}
	uint8_t *begin_data(size_t required, size_t) override {
		if(refuses_pixels && required > 1) return nullptr;
		if(area_.size() < required) area_.resize(required);
		return reinterpret_cast<uint8_t *>(area_.data());
	}
	void end_data(size_t length) override {
		if(length) sample_ = area_[0];
	}
	void abandon_output() override {}
	void submit() override {}
	void announce(Event, bool, const Scan::EndPoint &, uint8_t) override {}
	void report_preferences(Delegate &) override {}

private:
	Scan scan_{};
	std::vector<uint16_t> area_ = std::vector<uint16_t>(512);
	uint16_t sample_ = 0;
};

TEST(AtariSTVideo, ABorderColourLandsAtTheHalfCycleOfItsWrite) {
	// In the top border, palette entry 0 goes from black to red at position `at` of a line: the scan in
	// the old colour ends and one in red begins there; a write six half-cycles later moves the edge by
	// twelve CRT cycles.
	constexpr int Palette0 = 0xff8240 >> 1;
	int edges[2] = {};
	for(const int at : {400, 406}) {
		std::vector<uint16_t> ram(256 * 1024);
		LevelScans scans;
		Video video;
		video.set_ram(ram.data(), ram.size());
		video.set_scan_target(&scans);
		video.write(Palette0, 0x0000);
		while(video.line() != 20)
			video.run_for(HalfCycles(64));
		while(video.position() != at)
			video.run_for(HalfCycles(1));
		scans.levels.clear();
		video.write(Palette0, 0x0700);
		video.run_for(HalfCycles(1024));

		const auto red = std::find_if(scans.levels.begin(), scans.levels.end(),
		                              [](const LevelScans::Level &level) { return level.sample != 0; });
		ASSERT_NE(red, scans.levels.begin()) << at;
		ASSERT_NE(red, scans.levels.end()) << at;
		EXPECT_EQ(red->sample, 0x000e) << "red 7 in the top three bits of the red nibble";
		EXPECT_EQ((red - 1)->sample, 0);
		EXPECT_EQ((red - 1)->end, red->start) << at;
		edges[at == 406] = red->start;
	}
	EXPECT_EQ(edges[1] - edges[0], 12);
}

TEST(AtariSTVideo, ADisplayWithNoRoomForPixelsSeesTheSameScans) {
	// Lines of a low-resolution picture, to a display with room for them and to one without: the
	// pixels that cannot be drawn still go to the CRT as the runs a buffer would have held, so both
	// see scans that start and end at the same points.
	std::vector<uint16_t> ram(256 * 1024);
	for(size_t index = 0; index < ram.size(); ++index)
		ram[index] = uint16_t(index * 0x9e37 + 1);
	const auto scans_of = [&](bool refuses_pixels) {
		LevelScans scans;
		scans.refuses_pixels = refuses_pixels;
		Video video;
		video.set_ram(ram.data(), ram.size());
		video.set_scan_target(&scans);
		while(video.line() != 100)
			video.run_for(HalfCycles(64));
		scans.levels.clear();
		video.run_for(HalfCycles(1024 * 4));
		std::vector<std::pair<int, int>> spans;
		for(const auto &level : scans.levels)
			spans.emplace_back(level.start, level.end);
		return spans;
	};
	const auto drawn = scans_of(false);
	EXPECT_GT(drawn.size(), 8u);
	EXPECT_EQ(scans_of(true), drawn);
}

} // namespace
