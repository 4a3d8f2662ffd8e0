// The gate array's video: field timing, interrupts, access costs, palette and every mode's pixels.

#include "machines/electron/Video.hpp"

#include "outputs/RecordingScanTarget.hpp"

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <memory>
#include <vector>

using Electron::VideoOutput;

namespace {

// Keeps every pixel buffer the video asks for, in order.
class PixelCapture : public RecordingScanTarget {
public:
	std::list<std::vector<uint8_t>> buffers;
	uint8_t *begin_data(size_t length, size_t) override {
		buffers.emplace_back(length, 0xee);
		return buffers.back().data();
	}
};

struct Fixture {
	std::array<uint8_t, 32768> ram{};
	std::unique_ptr<VideoOutput> video = std::make_unique<VideoOutput>(ram.data());

	void set_mode(int mode) { video->write(0xfe07, uint8_t(mode << 3)); }

	// Runs to the start of the step at (line, position).
	void run_to(int line, int position) {
		for(int c = 0; c < 2 * 313 * 128 && !(video->line() == line && video->position() == position); ++c)
			video->run_for(1);
		ASSERT_EQ(video->line(), line);
		ASSERT_EQ(video->position(), position);
	}

	// Runs to the first step of a field, then through one whole field.
	void run_field() {
		run_to(0, 0);
		video->run_for(128);
		while(video->line() || video->position())
			video->run_for(1);
	}
};

} // namespace

TEST(ElectronVideo, FieldsAlternate313And312LinesWithOneClockInterruptEach) {
	Fixture f;
	f.run_to(0, 0);
	std::vector<std::pair<int, int>> clock_steps; // step index, and the line it fell on
	std::vector<bool> long_fields;
	int64_t step = 0;
	while(clock_steps.size() < 4) {
		const bool was_long = f.video->is_long_field();
		const int line = f.video->line(), position = f.video->position();
		if(f.video->run_for(1) & Electron::Interrupt::RealTimeClock) {
			clock_steps.emplace_back(int(step), line);
			long_fields.push_back(was_long);
			EXPECT_EQ(line, 99);
			EXPECT_EQ(position, was_long ? 512 : 0);
		}
		++step;
	}
	for(size_t c = 1; c < clock_steps.size(); ++c) {
		const int distance = clock_steps[c].first - clock_steps[c - 1].first;
		// From mid-line 99 of a long field to the start of line 99 of the short one is 313 lines less half
		// a line; back again, 312 and a half.
		EXPECT_EQ(distance, long_fields[c - 1] ? 313 * 128 - 64 : 312 * 128 + 64);
		EXPECT_NE(long_fields[c], long_fields[c - 1]);
	}
}

TEST(ElectronVideo, DisplayEndIsAtTheLastDisplayLinesHorizontalSync) {
	for(int mode = 0; mode < 8; ++mode) {
		SCOPED_TRACE(mode);
		Fixture f;
		f.set_mode(mode);
		f.run_to(0, 0);
		int found_line = -1, found_position = -1;
		for(int c = 0; c < 313 * 128 && found_line < 0; ++c) {
			const int line = f.video->line(), position = f.video->position();
			if(f.video->run_for(1) & Electron::Interrupt::DisplayEnd) {
				found_line = line;
				found_position = position;
			}
		}
		EXPECT_EQ(found_line, (mode == 3 || mode == 6) ? 249 : 255);
		EXPECT_EQ(found_position, 768);
	}
}

TEST(ElectronVideo, ProcessorAccessCosts) {
	struct Case {
		int mode, line, position;
		bool is_ram;
		int64_t steps;
	};
	const Case cases[] = {
	    {0, 10, 0, true, 81},  // an 80-byte mode holds RAM to the end of the pixel area
	    {0, 10, 8, true, 80},  // from an odd position, one step to even first
	    {0, 10, 632, true, 2}, // the last pixel step
	    {0, 10, 640, true, 1}, // past the pixel area
	    {0, 300, 0, true, 1},  // a line outside the display
	    {0, 300, 8, true, 2},  //
	    {4, 10, 0, true, 3},   // forty-byte modes run RAM at 1 MHz
	    {4, 10, 8, true, 2},   //
	    {0, 10, 0, false, 3},  // the gate array's own page is at 1 MHz in every mode
	    {0, 10, 8, false, 2},  //
	    {3, 10, 0, true, 81},  // mode 3: lines 0..7 of a row are fetched
	    {3, 8, 0, true, 1},    // the blank ninth and tenth lines are not
	    {3, 9, 8, true, 2},    //
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "mode " << c.mode << " line " << c.line << " position " << c.position);
		Fixture f;
		f.set_mode(c.mode);
		f.run_to(0, 0);
		f.run_to(c.line, c.position);
		const auto access = c.is_ram ? f.video->ram_access() : f.video->one_mhz_access();
		EXPECT_EQ(access.steps, c.steps);
	}
}

TEST(ElectronVideo, PaletteRegistersDriveTheirEntries) {
	struct Case {
		uint16_t even_register;
		uint8_t even, odd;
		std::array<int, 4> entries;
		std::array<uint8_t, 4> colours;
	};
	const Case cases[] = {
	    {0xfe08, 0xff, 0xff, {0, 2, 8, 10}, {0, 0, 0, 0}},  {0xfe08, 0x00, 0x00, {0, 2, 8, 10}, {7, 7, 7, 7}},
	    {0xfe0a, 0xef, 0xff, {4, 6, 12, 14}, {1, 0, 0, 0}}, // even bit 4: blue of the first
	    {0xfe0c, 0xff, 0xfe, {5, 7, 13, 15}, {4, 0, 0, 0}}, // odd bit 0: red of the first
	    {0xfe0e, 0xfb, 0xef, {1, 3, 9, 11}, {2, 0, 2, 0}},  // odd bit 4: green of the first; even bit 2: of the third
	    {0xfe08, 0x7f, 0xf7, {0, 2, 8, 10}, {0, 0, 0, 5}},  // the fourth: odd bit 3 red, even bit 7 blue
	    {0xfe08, 0xdf, 0xdd, {0, 2, 8, 10}, {0, 7, 0, 0}},  // the second: odd bits 1, 5 and even bit 5
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << c.even_register << " " << int(c.even) << " " << int(c.odd));
		Fixture f;
		f.video->write(c.even_register, c.even);
		f.video->write(uint16_t(c.even_register + 1), c.odd);
		for(size_t k = 0; k < 4; ++k)
			EXPECT_EQ(f.video->palette_entry(c.entries[k]), c.colours[k]) << "entry " << c.entries[k];
	}
}

TEST(ElectronVideo, EveryModesPixelsLinesAndWrap) {
	struct Case {
		int mode;
		size_t samples_per_line;
		int lines; // with pixels: 32 rows of 8, or 25 rows of 8 and 2 blank
		uint16_t wrap_base;
	};
	const Case cases[] = {
	    {0, 640, 256, 0x3000}, {1, 320, 256, 0x3000}, {2, 160, 256, 0x3000}, {3, 640, 200, 0x4000},
	    {4, 320, 256, 0x5800}, {5, 160, 256, 0x5800}, {6, 320, 200, 0x6000}, {7, 320, 256, 0x5800},
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.mode);
		Fixture f;
		// Palette: 0 black, 2 red, 8 green, 10 white in the first pair; everything else blue.
		f.video->write(0xfe08, 0x73);
		f.video->write(0xfe09, 0xf5);
		for(uint16_t r = 0xfe0a; r <= 0xfe0f; ++r)
			f.video->write(r, (r & 1) ? 0xff : 0x0f);
		ASSERT_EQ(f.video->palette_entry(0), 0);
		ASSERT_EQ(f.video->palette_entry(2), 4);
		ASSERT_EQ(f.video->palette_entry(8), 2);
		ASSERT_EQ(f.video->palette_entry(10), 7);

		// Start the screen 0x100 bytes before the top of RAM: the first 32 cells of the first row are
		// there, the rest continue at the wrap base.
		f.set_mode(c.mode);
		f.video->write(0xfe02, 0x80); // bits 6..8: 0x100 >> 6 = 4, in value bits 5..7
		f.video->write(0xfe03, 0x3f); // bits 9..14: all set, 0x7e00
		ASSERT_EQ(f.video->start_address(), 0x7f00);
		f.ram[0x7f00] = 0xa5;          // first cell, first line
		f.ram[0x7f00 + 1] = 0x3c;      // first cell, second line
		f.ram[c.wrap_base] = 0xff;     // cell 32
		f.ram[c.wrap_base + 8] = 0x0f; // cell 33

		PixelCapture capture;
		f.run_to(0, 0);
		f.video->set_scan_target(&capture);
		f.run_field();
		f.video->set_scan_target(nullptr);

		ASSERT_EQ(capture.buffers.size(), size_t(c.lines));
		for(const auto &buffer : capture.buffers)
			ASSERT_EQ(buffer.size(), c.samples_per_line);

		const auto &first = capture.buffers.front();
		const auto &second = *std::next(capture.buffers.begin());
		const int bits = c.mode == 2 ? 4 : (c.mode == 1 || c.mode == 5) ? 2 : 1;
		const size_t per_byte = size_t(8 / bits);

		// The palette index of pixel k of byte b, as the gate array reads it.
		const auto index_of = [&](uint8_t b, int k) {
			switch(bits) {
			case 1:
				return ((b >> (7 - k)) & 1) << 3;
			case 2:
				return (((b >> (7 - k)) & 1) << 3) | (((b >> (3 - k)) & 1) << 1);
			default:
				return k ? (((b >> 6) & 1) << 3) | (((b >> 4) & 1) << 2) | (((b >> 2) & 1) << 1) | (b & 1)
				         : (((b >> 7) & 1) << 3) | (((b >> 5) & 1) << 2) | (((b >> 3) & 1) << 1) | ((b >> 1) & 1);
			}
		};
		for(size_t k = 0; k < per_byte; ++k) {
			EXPECT_EQ(first[k], f.video->palette_entry(index_of(0xa5, int(k)))) << "pixel " << k;
			EXPECT_EQ(second[k], f.video->palette_entry(index_of(0x3c, int(k)))) << "second line, pixel " << k;
			EXPECT_EQ(first[32 * per_byte + k], f.video->palette_entry(index_of(0xff, int(k)))) << "cell 32";
			EXPECT_EQ(first[33 * per_byte + k], f.video->palette_entry(index_of(0x0f, int(k)))) << "cell 33";
		}
	}
}

TEST(ElectronVideo, AStartAddressWrittenMidFieldShowsFromTheNextField) {
	Fixture f;
	f.set_mode(4);
	f.run_to(100, 0);
	f.video->write(0xfe03, 0x2c); // 0x5800
	f.run_to(200, 0);
	EXPECT_NE(f.video->current_address() & 0x7800, 0x5800 & 0x7800);
	f.run_to(0, 8);
	EXPECT_EQ(f.video->current_address(), 0x5800);
}
