#include "machines/zx8081/Video.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Records every span the video emits, with the samples of data spans.
struct SpanRecorder {
	enum class Kind { Sync, Level, Data };
	struct Span {
		Kind kind;
		int cycles;
		std::vector<uint8_t> samples;
	};

	SpanRecorder(int, int, Outputs::Display::VideoStandard, Outputs::Display::InputDataType) {}

	std::vector<Span> spans;
	// Cleared by a test to make begin_data return null.
	bool grant = true;
	int grants = 0;
	std::array<uint8_t, 320> buffer{};
	uint8_t level = 0;
	uint8_t *area = nullptr;
	Outputs::Display::ScanStatus status;

	// A request for one sample is taken to be a level and gets its own byte, so writing a level
	// leaves the pixels alone. Longer requests all share buffer, whose 320 samples hold 40 bytes
	// of eight pixels.
	uint8_t *begin_data(size_t length, size_t) {
		if(!grant) return nullptr;
		++grants;
		area = length == 1 ? &level : buffer.data();
		return area;
	}
	void output_sync(int cycles) { spans.push_back({Kind::Sync, cycles, {}}); }
	void output_level(int cycles) { spans.push_back({Kind::Level, cycles, {level}}); }
	// Copies the samples out, since the next grant hands out the same buffer again. The count must
	// not exceed 320.
	void output_data(int cycles, size_t samples) {
		spans.push_back({Kind::Data, cycles, std::vector<uint8_t>(buffer.begin(), buffer.begin() + samples)});
	}
	void set_display_type(Outputs::Display::DisplayType) {}
	void set_fixed_framing(Outputs::Display::Rect) {}
	void set_scan_target(Outputs::Display::ScanTarget *) {}
	Outputs::Display::ScanStatus get_scan_status() const { return status; }
};

using TestVideo = Sinclair::ZX8081::VideoBase<SpanRecorder>;
using Kind = SpanRecorder::Kind;

TEST(ZX8081Video, PatternBytesBecomePixelsMostSignificantFirst) {
	TestVideo video;
	video.run_for(HalfCycles(10));
	// 0xa5 is 1010 0101, and each pixel keeps its bit in place: 0x80, 0, 0x20, 0, 0, 0x04, 0,
	// 0x01. The byte also ends the ten half-cycles of level before it.
	video.output_byte(0xa5);
	video.run_for(HalfCycles(8));
	video.output_byte(0xff);
	video.run_for(HalfCycles(8));
	video.set_sync(true);

	const auto &spans = video.crt().spans;
	ASSERT_EQ(spans.size(), 2u);
	EXPECT_EQ(spans[0].kind, Kind::Level);
	EXPECT_EQ(spans[0].cycles, 10);
	EXPECT_EQ(spans[0].samples[0], 0xff);
	ASSERT_EQ(spans[1].kind, Kind::Data);
	EXPECT_EQ(spans[1].cycles, 16);
	const std::vector<uint8_t> expected = {0x80, 0, 0x20, 0, 0, 0x04, 0, 0x01, 0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1};
	EXPECT_EQ(spans[1].samples, expected);
}

TEST(ZX8081Video, SyncSpansAndDroppedBytes) {
	TestVideo video;
	video.set_sync(true);
	video.run_for(HalfCycles(32));
	video.output_byte(0xff); // dropped: sync is on
	video.set_sync(false);
	video.run_for(HalfCycles(5));
	// No later byte or sync change closes the last span here, so flush has to.
	video.flush();

	const auto &spans = video.crt().spans;
	ASSERT_EQ(spans.size(), 2u);
	EXPECT_EQ(spans[0].kind, Kind::Sync);
	EXPECT_EQ(spans[0].cycles, 32);
	EXPECT_EQ(spans[1].kind, Kind::Level);
	EXPECT_EQ(spans[1].cycles, 5);
}

TEST(ZX8081Video, FullBufferIsEmittedAndTimeDebtIsMadeUp) {
	TestVideo video;
	// Forty-one bytes with no time passing: the forty-first finds the buffer full.
	for(int c = 0; c < 41; ++c)
		video.output_byte(0xff);
	ASSERT_EQ(video.crt().spans.size(), 1u);
	EXPECT_EQ(video.crt().spans[0].kind, Kind::Data);
	EXPECT_EQ(video.crt().spans[0].cycles, 320);
	// The second grant is the buffer that takes the forty-first byte.
	EXPECT_EQ(video.crt().grants, 2);

	// 320 half-cycles are owed; 330 more leave 10, of which 8 carry the new byte's pixels.
	video.run_for(HalfCycles(330));
	video.set_sync(true);
	const auto &spans = video.crt().spans;
	ASSERT_EQ(spans.size(), 3u);
	EXPECT_EQ(spans[1].kind, Kind::Data);
	EXPECT_EQ(spans[1].cycles, 8);
	EXPECT_EQ(spans[2].kind, Kind::Level);
	EXPECT_EQ(spans[2].cycles, 2);
}

TEST(ZX8081Video, SyncCutsALineToTheElapsedTime) {
	TestVideo video;
	video.output_byte(0xff);
	video.output_byte(0xff);
	// Two bytes make 16 pixels, but sync comes after 3 half-cycles, so only the first 3 pixels go
	// out.
	video.run_for(HalfCycles(3));
	video.set_sync(true);
	ASSERT_EQ(video.crt().spans.size(), 1u);
	EXPECT_EQ(video.crt().spans[0].kind, Kind::Data);
	EXPECT_EQ(video.crt().spans[0].cycles, 3);
	EXPECT_EQ(video.crt().spans[0].samples.size(), 3u);
}

TEST(ZX8081Video, NoBufferMeansNoPixelsButTimeIsKept) {
	TestVideo video;
	video.crt().grant = false;
	video.output_byte(0xff);
	video.run_for(HalfCycles(20));
	video.set_sync(true);
	video.run_for(HalfCycles(7));
	video.set_sync(false);
	const auto &spans = video.crt().spans;
	// The 20 half-cycles still go out, as level rather than data, so the sync span after them
	// starts on time.
	ASSERT_EQ(spans.size(), 2u);
	EXPECT_EQ(spans[0].kind, Kind::Level);
	EXPECT_EQ(spans[0].cycles, 20);
	EXPECT_EQ(spans[1].kind, Kind::Sync);
	EXPECT_EQ(spans[1].cycles, 7);
}

TEST(ZX8081Video, ScanStatusCountsProcessorCycles) {
	TestVideo video;
	video.crt().status.field_duration = 129168;
	video.crt().status.field_duration_gradient = 10;
	video.crt().status.retrace_duration = 2000;
	video.crt().status.current_position = 0.25f;
	const auto status = video.get_scan_status();
	// Durations go from half-cycles to whole cycles, 129168 / 2 = 64584, and the gradient is
	// halved with them. The position is not a duration and passes through unchanged.
	EXPECT_EQ(status.field_duration, 64584);
	EXPECT_EQ(status.field_duration_gradient, 5);
	EXPECT_EQ(status.retrace_duration, 1000);
	EXPECT_EQ(status.current_position, 0.25f);
}

} // namespace
