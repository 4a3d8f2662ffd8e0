// Where the IIgs picture lands in the area the CRT shows: a monitor shows the border all round the
// pixels, whatever the mode and whatever the border's colour.

#include "machines/appleiigs/Video.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Video = Apple::IIgs::Video::Video;

struct Box {
	float left = 2.0f, top = 2.0f, right = -1.0f, bottom = -1.0f;
	void extend(float x0, float y0, float x1, float y1) {
		left = std::min({left, x0, x1});
		right = std::max({right, x0, x1});
		top = std::min({top, y0, y1});
		bottom = std::max({bottom, y0, y1});
	}
	float width() const { return right - left; }
	float height() const { return bottom - top; }
};

// Keeps the area the CRT shows and, for the last frame completed, the box its pixel runs covered and the
// box its non-black border levels covered, both in the same units as that area.
struct FramingCapture : public Outputs::Display::ScanTarget {
	Modals modals;
	Box pixels, border;

	Box visible() const {
		const auto &area = modals.visible_area;
		return Box{area.x, area.y, area.x + area.width, area.y + area.height};
	}

	void set_modals(Modals m) override { modals = m; }
	Scan *begin_scan() override { return &scan_; }
	void end_scan() override {
		if(!modals.output_scale_x || !modals.output_scale_y) return;
		const float sx = float(modals.output_scale_x), sy = float(modals.output_scale_y);
		const auto &a = scan_.end_points[0], &b = scan_.end_points[1];
		if(length_ > 1) {
			pixels_.extend(float(a.x) / sx, float(a.y) / sy, float(b.x) / sx, float(b.y) / sy);
		} else if(level_) {
			border_.extend(float(a.x) / sx, float(a.y) / sy, float(b.x) / sx, float(b.y) / sy);
		}
	}
	uint8_t *begin_data(size_t required, size_t) override {
		if(area_.size() < required * 2) area_.resize(required * 2);
		return area_.data();
	}
	void end_data(size_t length) override {
		length_ = length;
		if(length == 1) std::memcpy(&level_, area_.data(), 2);
	}
	void abandon_output() override {}
	void submit() override {}
	void announce(Event event, bool, const Scan::EndPoint &, uint8_t) override {
		if(event != Event::BeginVerticalRetrace) return;
		pixels = pixels_;
		border = border_;
		pixels_ = border_ = Box{};
	}
	void report_preferences(Delegate &) override {}

private:
	std::vector<uint8_t> area_ = std::vector<uint8_t>(4096);
	size_t length_ = 0;
	uint16_t level_ = 0;
	Box pixels_, border_;
	Scan scan_{};
};

} // namespace

// Each mode, with a black border and a coloured one, looked at after five seconds (the first framing the
// CRT settles on) and after fifteen (its long-term average): the pixels lie wholly inside what is shown
// with a border of at least a twentieth of the picture on every side, a coloured border fills what is
// shown round them, and the framing is the same for every mode and border.
TEST(IIgsVideoFraming, TheBorderShowsAllRoundThePicture) {
	struct Mode {
		const char *name;
		void (*setup)(Video &, std::vector<uint8_t> &);
	};
	const Mode modes[] = {
	    {"40-column text", [](Video &, std::vector<uint8_t> &) {}},
	    {"80-column text", [](Video &video, std::vector<uint8_t> &) { video.set_80_columns(true); }},
	    {"high resolution",
	     [](Video &video, std::vector<uint8_t> &) {
		     video.set_text(false);
		     video.set_high_resolution(true);
	     }},
	    {"super hires 320", [](Video &video, std::vector<uint8_t> &) { video.set_new_video(0xc1); }},
	    {"super hires 640",
	     [](Video &video, std::vector<uint8_t> &ram) {
		     video.set_new_video(0xc1);
		     std::fill_n(&ram[0x19d00], 200, uint8_t(0x80));
	     }},
	};

	std::vector<Box> areas;
	for(const Mode &mode : modes) {
		for(const uint8_t border : {uint8_t(0x0), uint8_t(0xb)}) {
			SCOPED_TRACE(std::string(mode.name) + (border ? ", coloured border" : ", black border"));
			Video video;
			std::vector<uint8_t> ram(0x20000, 0xff);
			video.character_rom().assign(256 * 8, 0x55);
			std::fill_n(&ram[0x19d00], 0x300, uint8_t(0)); // palette 0 in every row; all of it black
			ram[0x19e00 + 30] = 0x0f;                      // but entry 15, white
			ram[0x19e00 + 31] = 0xff;
			video.set_internal_ram(ram.data());
			FramingCapture capture;
			video.set_scan_target(&capture);
			video.set_text_colour(0xf0);
			video.set_border_colour(border);
			mode.setup(video, ram);

			for(const int frames : {300, 600}) {
				for(int frame = 0; frame < frames; ++frame)
					video.run_for(Cycles(Video::CyclesPerFrame));
				const Box shown = capture.visible(), pixels = capture.pixels;
				ASSERT_GT(pixels.width(), 0.5f);
				ASSERT_GT(shown.width(), 0.0f);
				const float margin_x = shown.width() / 20, margin_y = shown.height() / 20;
				EXPECT_LE(shown.left + margin_x, pixels.left) << "left border";
				EXPECT_GE(shown.right - margin_x, pixels.right) << "right border";
				EXPECT_LE(shown.top + margin_y, pixels.top) << "top border";
				EXPECT_GE(shown.bottom - margin_y, pixels.bottom) << "bottom border";

				if(border) {
					// What is shown round the pixels is border, to within a row.
					const float row = 1.0f / 262.0f;
					EXPECT_LE(capture.border.left, shown.left + row);
					EXPECT_GE(capture.border.right, shown.right - row);
					EXPECT_LE(capture.border.top, shown.top + row);
					EXPECT_GE(capture.border.bottom, shown.bottom - row);
				}
				areas.push_back(shown);
			}
		}
	}
	for(const Box &area : areas) {
		EXPECT_NEAR(area.left, areas[0].left, 0.005f);
		EXPECT_NEAR(area.right, areas[0].right, 0.005f);
		EXPECT_NEAR(area.top, areas[0].top, 0.005f);
		EXPECT_NEAR(area.bottom, areas[0].bottom, 0.005f);
	}
}
