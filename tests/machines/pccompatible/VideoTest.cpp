// The MDA and the CGA drawing from a RAM of their own, captured sample by sample: the attribute rules,
// the palettes and the brown rule, blinking, the cursor, the status ports and the run splitting.

#include "PCFixture.hpp"

#include "components/RasterCapture.hpp"
#include "machines/pccompatible/Video.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

using namespace PCCompatible;

namespace {

// A capture that also counts the adaptor's requests for pixel memory.
struct CountingCapture : public RasterCapture {
	int requests = 0;
	uint8_t *begin_data(size_t length, size_t alignment) override {
		++requests;
		return RasterCapture::begin_data(length, alignment);
	}
};

template <typename Adaptor> struct VideoRig {
	std::vector<uint8_t> ram = std::vector<uint8_t>(0x100000);
	Adaptor video;
	CountingCapture capture;

	// Sets up the 6845, then runs long enough for the CRT to lock to its syncs.
	VideoRig(int rows, std::initializer_list<std::pair<int, int>> registers, int frame_clocks) {
		video.set_source(ram.data());
		video.set_font(PCTest::test_font(rows));
		video.crt().set_scan_target(&capture);
		for(const auto &[index, value] : registers) {
			video.write(Adaptor::Base + 4, uint8_t(index));
			video.write(Adaptor::Base + 5, uint8_t(value));
		}
		video.crtc().run_for(Cycles(frame_clocks * 30));
	}
	uint8_t *cell(int row, int column) { return &ram[Adaptor::MemoryAddress + size_t(row * 160 + column * 2)]; }

	// Whole frames of character clocks, then the latest frame's pixels: each line that shows any, as its
	// data samples in order.
	std::vector<std::vector<uint32_t>> frame(int character_clocks) {
		video.crtc().run_for(Cycles(character_clocks));
		return PCTest::data_lines(capture);
	}
};

// 80 × 25 text as the BIOSes program it.
const std::initializer_list<std::pair<int, int>> MDAText = {{0, 97}, {1, 80}, {2, 82}, {3, 15}, {4, 25},    {5, 6},
                                                            {6, 25}, {7, 25}, {8, 2},  {9, 13}, {10, 0x2b}, {11, 12}};
const std::initializer_list<std::pair<int, int>> CGAText80 = {{0, 113}, {1, 80}, {2, 90}, {3, 10}, {4, 31},    {5, 6},
                                                              {6, 25},  {7, 28}, {8, 2},  {9, 7},  {10, 0x26}, {11, 7}};
const std::initializer_list<std::pair<int, int>> CGAGraphics = {{0, 56},  {1, 40},  {2, 45}, {3, 10}, {4, 127},  {5, 6},
                                                                {6, 100}, {7, 112}, {8, 2},  {9, 1},  {10, 0x26}};
constexpr int MDAFrame = 98 * 370, CGATextFrame = 114 * 262, CGAGraphicsFrame = 57 * 262;

// The nine samples of cell (row, column) on scan line `line` of the row.
std::vector<uint32_t> mda_cell(const std::vector<std::vector<uint32_t>> &area, int row, int column, int line) {
	const auto &samples = area.at(size_t(row * 14 + line));
	return {samples.begin() + column * 9, samples.begin() + column * 9 + 9};
}

std::vector<uint32_t> dots(uint8_t pattern, uint32_t on, uint32_t off, uint32_t ninth) {
	std::vector<uint32_t> samples;
	for(int dot = 0; dot < 8; ++dot)
		samples.push_back((pattern & (0x80 >> dot)) ? on : off);
	samples.push_back(ninth);
	return samples;
}

} // namespace

TEST(PCVideo, MDAAttributesUnderlineAndLineDrawing) {
	VideoRig<MDA> mda(14, MDAText, MDAFrame);
	mda.video.write(0x3b8, 0x08); // video on, blinking off
	struct Case {
		uint8_t code, attribute;
		int line;
		std::vector<uint32_t> samples;
	};
	const std::vector<Case> cases = {
	    {0x41, 0x07, 0, dots(0x41, 9, 0, 0)},           // normal
	    {0x41, 0x0f, 2, dots(0x43, 13, 0, 0)},          // high intensity
	    {0x41, 0x70, 1, dots(0x40 ^ 0xff, 9, 0, 9)},    // reverse, ninth column lit
	    {0x41, 0x01, 13, std::vector<uint32_t>(9, 9)},  // underline on the last line
	    {0x41, 0x01, 12, dots(0x41 ^ 12, 9, 0, 0)},     // ...and only there
	    {0x41, 0x09, 13, std::vector<uint32_t>(9, 13)}, // intense underline
	    {0x41, 0x88, 0, std::vector<uint32_t>(9, 0)},   // invisible
	    {0xc4, 0x07, 0, dots(0xc4, 9, 0, 0)},           // line drawing: ninth repeats the eighth (0)
	    {0xc5, 0x07, 0, dots(0xc5, 9, 0, 9)},           // ...here lit
	    {0xe1, 0x07, 0, dots(0xe1, 9, 0, 0)},           // beyond the range, ninth blank
	    {0x41, 0x87, 0, dots(0x41, 9, 0, 0)},           // blink bit with blinking off
	};
	for(size_t index = 0; index < cases.size(); ++index) {
		mda.cell(1, int(index))[0] = cases[index].code;
		mda.cell(1, int(index))[1] = cases[index].attribute;
	}
	const auto area = mda.frame(MDAFrame * 2);
	ASSERT_EQ(area.size(), 350u);
	ASSERT_EQ(area[0].size(), 720u);
	for(size_t index = 0; index < cases.size(); ++index) {
		EXPECT_EQ(mda_cell(area, 1, int(index), cases[index].line), cases[index].samples) << "case " << index;
	}
}

TEST(PCVideo, MDABlinkingCursorAndVideoOff) {
	VideoRig<MDA> mda(14, MDAText, MDAFrame);
	mda.video.write(0x3b8, 0x28); // video and blinking on
	for(int column = 0; column < 80; ++column) {
		mda.cell(0, column)[0] = 0x41;
		mda.cell(0, column)[1] = 0x07;
	}
	mda.cell(0, 1)[1] = 0x87;
	mda.cell(0, 2)[1] = 0x80;
	mda.cell(0, 3)[1] = 0x0f;
	for(const auto &[index, value] : {std::pair{10, 0x0b}, {15, 3}}) { // a steady cursor on cell 3, lines 11-12
		mda.video.write(0x3b4, uint8_t(index));
		mda.video.write(0x3b5, uint8_t(value));
	}

	// Blinking cells invert for 16 fields of every 32; the cursor stays.
	int blinking_fields = 0;
	for(int field = 0; field < 32; ++field) {
		const auto area = mda.frame(MDAFrame);
		ASSERT_EQ(area.size(), 350u);
		SCOPED_TRACE(field);
		const bool blink_phase = mda_cell(area, 0, 2, 0) == std::vector<uint32_t>(9, 9);
		if(!blink_phase) {
			EXPECT_EQ(mda_cell(area, 0, 2, 0), std::vector<uint32_t>(9, 0));
		}
		blinking_fields += blink_phase;
		EXPECT_EQ(mda_cell(area, 0, 1, 0), blink_phase ? dots(0xbe, 9, 0, 9) : dots(0x41, 9, 0, 0));
		EXPECT_EQ(mda_cell(area, 0, 0, 0), dots(0x41, 9, 0, 0));
		EXPECT_EQ(mda_cell(area, 0, 3, 11), std::vector<uint32_t>(9, 9)) << "the cursor is normal intensity";
		EXPECT_EQ(mda_cell(area, 0, 3, 10), dots(0x41 ^ 10, 13, 0, 0));
	}
	EXPECT_EQ(blinking_fields, 16);

	// Status: 0xF0 while characters show, bit 0 through each retrace, bit 3 in vertical sync.
	std::vector<uint8_t> seen;
	int retraces = 0;
	bool retracing = false;
	for(int clock = 0; clock < MDAFrame; ++clock) {
		mda.video.crtc().run_for(Cycles(1));
		const uint8_t status = mda.video.read(0x3ba);
		if(std::find(seen.begin(), seen.end(), status) == seen.end()) seen.push_back(status);
		retraces += (status & 0x01) && !retracing;
		retracing = status & 0x01;
	}
	std::sort(seen.begin(), seen.end());
	EXPECT_EQ(seen, (std::vector<uint8_t>{0xf0, 0xf1, 0xf9}));
	EXPECT_NEAR(retraces, 350, 1) << "a retrace after each of the 350 lines";

	// With video off nothing of memory, nor the cursor, is shown.
	mda.video.write(0x3b8, 0x20);
	mda.frame(MDAFrame);
	mda.capture.requests = 0;
	mda.frame(MDAFrame * 2);
	EXPECT_EQ(mda.capture.requests, 0);
}

TEST(PCVideo, CGATextColoursBlinkAndBrownRule) {
	VideoRig<CGA> cga(8, CGAText80, CGATextFrame);
	struct Case {
		uint8_t mode, attribute;
		bool composite, blink_phase;
		uint32_t foreground, background;
	};
	const Case cases[] = {
	    {0x09, 0x1f, false, false, 0x3f, 0x02}, {0x09, 0x9f, false, false, 0x3f, 0x03},
	    {0x09, 0x06, false, false, 0x24, 0x00}, {0x09, 0x06, true, false, 0x28, 0x00},
	    {0x09, 0x60, false, false, 0x00, 0x24}, {0x09, 0x8e, false, false, 0x3c, 0x00},
	    {0x29, 0x9f, false, false, 0x3f, 0x02}, {0x29, 0x9f, false, true, 0x00, 0x00},
	    {0x29, 0x1f, false, true, 0x3f, 0x02},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(testing::Message() << "mode " << int(test.mode) << " attribute " << int(test.attribute));
		cga.video.write(0x3d8, test.mode);
		cga.video.set_display_type(test.composite ? Outputs::Display::DisplayType::CompositeColour
		                                          : Outputs::Display::DisplayType::RGB);
		cga.cell(0, 0)[0] = 0x5a;
		cga.cell(0, 0)[1] = test.attribute;
		std::vector<uint32_t> expected = dots(0x5a ^ 3, test.foreground, test.background, 0);
		expected.pop_back();
		// Blinking shows in 16 fields of every 32: within 32 fields the wanted phase appears.
		int matches = 0;
		for(int field = 0; field < 32; ++field) {
			const auto area = cga.frame(CGATextFrame);
			ASSERT_EQ(area.size(), 200u);
			ASSERT_EQ(area[0].size(), 640u);
			matches += std::vector<uint32_t>(area[3].begin(), area[3].begin() + 8) == expected;
		}
		EXPECT_EQ(matches, test.mode & 0x20 && test.attribute & 0x80 ? 16 : 32);
	}
}

TEST(PCVideo, CGAGraphicsPalettes) {
	VideoRig<CGA> cga(8, CGAGraphics, CGAGraphicsFrame);
	// Pixel values 0, 1, 2, 3 in each byte; the odd scan lines' bank holds 3, 2, 1, 0.
	for(size_t offset = 0; offset < 0x2000; ++offset) {
		cga.ram[0xb8000 + offset] = 0x1b;
		cga.ram[0xba000 + offset] = 0xe4;
	}
	struct Case {
		uint8_t mode, select;
		std::vector<uint32_t> colours; // of pixel values 0-3, or of a 0 and a 1 bit
		uint32_t border;
	};
	const Case cases[] = {
	    {0x0a, 0x00, {0x00, 0x08, 0x20, 0x24}, 0x00},
	    {0x0a, 0x01, {0x02, 0x08, 0x20, 0x24}, 0x02},
	    {0x0a, 0x30, {0x00, 0x0f, 0x33, 0x3f}, 0x00},
	    {0x0a, 0x10, {0x00, 0x0c, 0x30, 0x3c}, 0x00},
	    {0x0e, 0x20, {0x00, 0x0a, 0x20, 0x2a}, 0x00},
	    {0x0a, 0x0e, {0x3c, 0x08, 0x20, 0x24}, 0x3c},
	    {0x1e, 0x0f, {0x00, 0x3f}, 0x00},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(testing::Message() << "mode " << int(test.mode) << " select " << int(test.select));
		cga.video.write(0x3d8, test.mode);
		cga.video.write(0x3d9, test.select);
		const auto area = cga.frame(CGAGraphicsFrame * 2);
		ASSERT_EQ(area.size(), 200u);
		ASSERT_EQ(area[0].size(), 640u);
		std::vector<uint32_t> even, odd;
		if(test.colours.size() == 4) {
			// 320 dots, two cycles each.
			for(int pixel = 0; pixel < 4; ++pixel) {
				even.push_back(test.colours[size_t(pixel)]);
				odd.push_back(test.colours[size_t(3 - pixel)]);
			}
			for(size_t pixel = 0; pixel < 4; ++pixel) {
				EXPECT_EQ(area[0][pixel * 2], even[pixel]);
				EXPECT_EQ(area[0][pixel * 2 + 1], even[pixel]);
				EXPECT_EQ(area[1][pixel * 2], odd[pixel]);
			}
		} else {
			const uint8_t bits = 0x1b;
			for(int dot = 0; dot < 8; ++dot) {
				EXPECT_EQ(area[0][size_t(dot)], test.colours[(bits >> (7 - dot)) & 1]) << dot;
			}
		}
		const auto levels = cga.capture.level_values();
		EXPECT_EQ(levels, std::vector<uint32_t>{test.border});
	}

	// Turning composite on drops the brown rule from palette 0 at once.
	cga.video.write(0x3d8, 0x0a);
	cga.video.write(0x3d9, 0x00);
	cga.video.set_display_type(Outputs::Display::DisplayType::CompositeColour);
	EXPECT_EQ(cga.frame(CGAGraphicsFrame * 2)[0][6], 0x28u);
}

TEST(PCVideo, CGAStatusAndCursor) {
	VideoRig<CGA> cga(8, CGAText80, CGATextFrame);
	cga.video.write(0x3d8, 0x09);
	cga.video.write(0x3d4, 10); // a steady cursor on lines 6-7
	cga.video.write(0x3d5, 0x06);
	cga.video.write(0x3d4, 14);
	cga.video.write(0x3d5, 0);
	cga.video.write(0x3d4, 15);
	cga.video.write(0x3d5, 2);
	cga.cell(0, 2)[0] = 0x00;
	cga.cell(0, 2)[1] = 0x00;
	const auto area = cga.frame(CGATextFrame * 2);
	ASSERT_EQ(area.size(), 200u);
	EXPECT_EQ(area[5][16], 0x00u) << "above the cursor lines";
	EXPECT_EQ(area[6][16], 0x3fu) << "the cursor is white";
	EXPECT_EQ(area[7][23], 0x3fu);

	// 0x04 while pixels show, 0x05 in horizontal blanking, 0x0D in vertical sync.
	std::vector<uint8_t> seen;
	for(int clock = 0; clock < CGATextFrame; ++clock) {
		cga.video.crtc().run_for(Cycles(1));
		const uint8_t status = cga.video.read(0x3da);
		if(std::find(seen.begin(), seen.end(), status) == seen.end()) seen.push_back(status);
	}
	std::sort(seen.begin(), seen.end());
	EXPECT_EQ(seen, (std::vector<uint8_t>{0x04, 0x05, 0x0d}));
	EXPECT_EQ(cga.video.read(0x3d8), 0xff);
	EXPECT_EQ(cga.video.read(0x3d5), 0xff);
}
