// The IIgs video on its own: pictures drawn from the contents of banks E0 and E1, read back from the
// CRT as each row's run of samples, and the counters and interrupts at known raster positions.

#include "machines/appleiigs/Video.hpp"

#include "tests/machines/PictureCapture.hpp"
#include "utility/JustInTimeActor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Video = Apple::IIgs::Video::Video;
constexpr int Frame = Video::CyclesPerFrame;
constexpr int Line = Video::CyclesPerLine;

// Keeps the pixel runs, and the border's level spans in order.
struct Capture : public PixelRuns::Capture<uint16_t> {
	std::vector<uint16_t> levels;

	uint8_t *begin_data(size_t required, size_t alignment) override {
		level_ = PixelRuns::Capture<uint16_t>::begin_data(required, alignment);
		return level_;
	}
	void end_data(size_t length) override {
		if(length == 1) {
			uint16_t value;
			std::memcpy(&value, level_, 2);
			levels.push_back(value);
		}
		PixelRuns::Capture<uint16_t>::end_data(length);
	}

private:
	uint8_t *level_ = nullptr;
};

struct Fixture {
	Video video;
	std::vector<uint8_t> ram = std::vector<uint8_t>(0x20000);
	Capture capture;

	Fixture() {
		// Glyph rows that differ by code and row, so that any mix-up of either shows.
		auto &rom = video.character_rom();
		rom.resize(256 * 8);
		for(size_t index = 0; index < rom.size(); index++)
			rom[index] = uint8_t((index * 37 + (index >> 3) * 11) & 0x7f);
		video.set_internal_ram(ram.data());
		video.set_scan_target(&capture);
	}

	// Runs whole frames from wherever the raster is; three let the CRT lock and complete a frame.
	void run_frames(int frames = 3) {
		for(int frame = 0; frame < frames; frame++)
			video.run_for(Cycles(Frame));
	}
	void run_to(int position) {
		const int now = video.cycles_into_frame();
		video.run_for(Cycles(position >= now ? position - now : position + Frame - now));
	}
	const std::vector<std::vector<uint16_t>> &rows() const { return capture.frame; }
};

// The classic Apple II address of text line `line`'s first byte on page 1.
size_t text_address(int line) { return size_t(0x400 + 0x80 * (line % 8) + 40 * (line / 8)); }
size_t hires_address(int row) { return size_t(0x2000 + 0x400 * (row % 8) + text_address(row / 8) - 0x400); }

// A IIgs colour word (0x0RGB) as the CRT's sample: green and blue high, red low.
uint16_t sample_of(uint16_t colour) { return uint16_t(((colour & 0xff) << 8) | (colour >> 8)); }

} // namespace

// MARK: - Geometry of every mode.

TEST(IIgsVideo, EachModeDrawsOneRunPerRowOfItsLength) {
	struct Case {
		const char *name;
		void (*setup)(Video &);
		size_t rows, samples;
	};
	const Case cases[] = {
	    {"40-column text", [](Video &) {}, 192, 7 + 40 * 7},
	    {"80-column text", [](Video &video) { video.set_80_columns(true); }, 192, 7 + 40 * 14},
	    {"high resolution",
	     [](Video &video) {
		     video.set_text(false);
		     video.set_high_resolution(true);
	     },
	     192, 14 + 40 * 14 + 14},
	    {"double high resolution",
	     [](Video &video) {
		     video.set_text(false);
		     video.set_high_resolution(true);
		     video.set_80_columns(true);
		     video.set_annunciator_3(true);
	     },
	     192, 7 + 39 * 14 + 14},
	    {"low resolution", [](Video &video) { video.set_text(false); }, 192, 14 + 40 * 14 + 14},
	    {"super hires 320", [](Video &video) { video.set_new_video(0x81); }, 200, 8 + 320},
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		Fixture fixture;
		test.setup(fixture.video);
		fixture.run_frames();
		ASSERT_EQ(fixture.rows().size(), test.rows);
		for(const auto &row : fixture.rows())
			ASSERT_EQ(row.size(), test.samples);
	}

	// 640 mode is chosen per row, by the scan-line control byte.
	Fixture fixture;
	fixture.video.set_new_video(0x81);
	fixture.ram[0x19d00 + 7] = 0x80;
	fixture.run_frames();
	ASSERT_EQ(fixture.rows().size(), 200u);
	EXPECT_EQ(fixture.rows()[6].size(), 328u);
	EXPECT_EQ(fixture.rows()[7].size(), 656u);
}

// MARK: - Pictures.

TEST(IIgsVideo, TextRowsShowTheirGlyphsInTheTextColours) {
	Fixture fixture;
	for(int column = 0; column < 40; column++) {
		for(int line = 0; line < 24; line++) {
			fixture.ram[text_address(line) + size_t(column)] = uint8_t(0x80 + line * 3 + column); // main
			fixture.ram[0x10000 + text_address(line) + size_t(column)] = uint8_t(0xc0 + column);  // auxiliary
		}
	}
	fixture.video.set_text_colour(0x1e); // red on aqua
	fixture.video.set_border_colour(0x02);
	const uint16_t foreground = Video::standard_colour(1), background = Video::standard_colour(14);

	// Codes 0x80..0xFF use the glyph of their own code, inverted, on the IIe's character set.
	const auto expected_row = [&](int row, bool eighty) {
		std::vector<uint16_t> samples(7, Video::standard_colour(2));
		for(int column = 0; column < 40; column++) {
			for(const size_t bank : eighty ? std::vector<size_t>{0x10000, 0} : std::vector<size_t>{0}) {
				const uint8_t code = fixture.ram[bank + text_address(row / 8) + size_t(column)];
				const uint8_t dots = uint8_t(~fixture.video.character_rom()[size_t(code) * 8 + size_t(row % 8)]);
				for(int bit = 6; bit >= 0; bit--)
					samples.push_back((dots >> bit) & 1 ? foreground : background);
			}
		}
		return samples;
	};

	fixture.run_frames();
	ASSERT_EQ(fixture.rows().size(), 192u);
	for(int row = 0; row < 192; row++)
		ASSERT_EQ(fixture.rows()[size_t(row)], expected_row(row, false)) << "40 columns, row " << row;

	fixture.video.set_80_columns(true);
	fixture.run_frames();
	for(int row = 0; row < 192; row++)
		ASSERT_EQ(fixture.rows()[size_t(row)], expected_row(row, true)) << "80 columns, row " << row;
}

TEST(IIgsVideo, SuperHiresPixelsComeFromTheRowsPalette) {
	Fixture fixture;
	fixture.video.set_new_video(0xc1);
	fixture.video.set_border_colour(0x05);
	// Palettes 0 and 3, sixteen distinct colours each, as 0x0RGB words stored low byte first.
	const auto colour = [](int palette, int entry) { return uint16_t((palette * 0x111 + entry * 0x0f1) & 0x0fff); };
	for(int palette : {0, 3}) {
		for(int entry = 0; entry < 16; entry++) {
			const size_t address = 0x19e00 + size_t(palette * 32 + entry * 2);
			fixture.ram[address] = uint8_t(colour(palette, entry));
			fixture.ram[address + 1] = uint8_t(colour(palette, entry) >> 8);
		}
	}
	for(int row = 0; row < 200; row++) {
		fixture.ram[0x19d00 + size_t(row)] = uint8_t((row & 1) ? 0x83 : 0x00); // odd rows: 640, palette 3
		for(int byte = 0; byte < 160; byte++)
			fixture.ram[0x12000 + size_t(row * 160 + byte)] = uint8_t(row * 7 + byte * 13);
	}
	fixture.run_frames();
	ASSERT_EQ(fixture.rows().size(), 200u);

	const uint16_t border = Video::standard_colour(5);
	for(int row = 0; row < 200; row++) {
		std::vector<uint16_t> expected;
		const bool wide = row & 1;
		expected.assign(wide ? 16 : 8, border);
		for(int byte = 0; byte < 160; byte++) {
			const uint8_t value = uint8_t(row * 7 + byte * 13);
			if(wide) {
				for(const int entry : {8 + (value >> 6), 12 + ((value >> 4) & 3), (value >> 2) & 3, 4 + (value & 3)})
					expected.push_back(sample_of(colour(3, entry)));
			} else {
				expected.push_back(sample_of(colour(0, value >> 4)));
				expected.push_back(sample_of(colour(0, value & 15)));
			}
		}
		ASSERT_EQ(fixture.rows()[size_t(row)], expected) << "row " << row;
	}
}

// Fill mode: a zero pixel repeats the colour to its left; at a row's start it shows entry 0 as loaded.
TEST(IIgsVideo, SuperHiresFillModeRepeatsTheColourToTheLeft) {
	Fixture fixture;
	fixture.video.set_new_video(0xc1);
	for(int entry = 0; entry < 16; entry++) {
		fixture.ram[0x19e00 + size_t(entry * 2)] = uint8_t(entry * 0x11);
		fixture.ram[0x19e00 + size_t(entry * 2 + 1)] = uint8_t(entry);
	}
	const auto entry_sample = [](int entry) { return uint16_t((entry * 0x11) << 8 | entry); };
	fixture.ram[0x19d00 + 0] = 0x20;                   // 320, fill
	fixture.ram[0x19d00 + 1] = 0xa0;                   // 640, fill
	fixture.ram[0x19d00 + 2] = 0x00;                   // 320, no fill
	const uint8_t pixels[] = {0x00, 0x50, 0x07, 0x00}; // row 0's first four bytes
	for(int row = 0; row < 3; row++)
		std::copy(std::begin(pixels), std::end(pixels), &fixture.ram[0x12000 + size_t(row) * 160]);
	fixture.run_frames();
	ASSERT_GE(fixture.rows().size(), 3u);

	const auto &fill320 = fixture.rows()[0];
	const std::vector<uint16_t> expected320{entry_sample(0), entry_sample(0), entry_sample(5), entry_sample(5),
	                                        entry_sample(5), entry_sample(7), entry_sample(7), entry_sample(7)};
	EXPECT_EQ(std::vector<uint16_t>(fill320.begin() + 8, fill320.begin() + 16), expected320);

	const auto &plain = fixture.rows()[2];
	const std::vector<uint16_t> expected_plain{entry_sample(0), entry_sample(0), entry_sample(5), entry_sample(0),
	                                           entry_sample(0), entry_sample(7), entry_sample(0), entry_sample(0)};
	EXPECT_EQ(std::vector<uint16_t>(plain.begin() + 8, plain.begin() + 16), expected_plain);

	// 640 fill works within each pixel's group of four entries: byte 0x50 is pixels 1, 1, 0, 0 from groups
	// 8, 12, 0, 4: entries 9 and 13, then the two zeros repeat 13.
	const auto &fill640 = fixture.rows()[1];
	const std::vector<uint16_t> expected640{entry_sample(8),  entry_sample(8),  entry_sample(8),  entry_sample(8),
	                                        entry_sample(9),  entry_sample(13), entry_sample(13), entry_sample(13),
	                                        entry_sample(13), entry_sample(13), entry_sample(1),  entry_sample(7)};
	EXPECT_EQ(std::vector<uint16_t>(fill640.begin() + 16, fill640.begin() + 28), expected640);
}

// The sixteen low-resolution colours decode to the sixteen standard colours (away from the row's ends,
// where the decoder is still finding or losing the colour).
TEST(IIgsVideo, LowResolutionBlocksShowTheStandardColours) {
	for(int colour = 0; colour < 16; colour++) {
		SCOPED_TRACE(colour);
		Fixture fixture;
		fixture.video.set_text(false);
		for(size_t address = 0x400; address < 0x800; address++)
			fixture.ram[address] = uint8_t(colour * 0x11);
		fixture.run_frames();
		ASSERT_EQ(fixture.rows().size(), 192u);
		const auto &row = fixture.rows()[100];
		for(size_t sample = 42; sample < row.size() - 42; sample++)
			ASSERT_EQ(row[sample], Video::standard_colour(colour)) << "sample " << sample;
	}
}

// High-resolution colour: which dots are lit gives violet or green; bit 7 shifts them half a dot to blue
// or orange, unless annunciator 3 has turned the delay off. Double high resolution ignores bit 7.
TEST(IIgsVideo, HighResolutionColours) {
	struct Case {
		const char *name;
		uint8_t even, odd;
		bool double_high, annunciator_3;
		int colour;
	};
	const Case cases[] = {
	    {"white", 0x7f, 0x7f, false, false, 15},
	    {"black", 0x00, 0x00, false, false, 0},
	    {"violet", 0x55, 0x2a, false, false, 3},
	    {"green", 0x2a, 0x55, false, false, 12},
	    {"blue", 0xd5, 0xaa, false, false, 6},
	    {"orange", 0xaa, 0xd5, false, false, 9},
	    {"no delay with annunciator 3", 0xd5, 0xaa, false, true, 3},
	    {"double, white", 0x7f, 0x7f, true, true, 15},
	    {"double, bit 7 ignored", 0xff, 0xff, true, true, 15},
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		Fixture fixture;
		fixture.video.set_text(false);
		fixture.video.set_high_resolution(true);
		fixture.video.set_annunciator_3(test.annunciator_3);
		fixture.video.set_80_columns(test.double_high);
		for(int row = 0; row < 192; row++) {
			for(size_t column = 0; column < 40; column++) {
				const uint8_t byte = (column & 1) ? test.odd : test.even;
				fixture.ram[hires_address(row) + column] = byte;
				fixture.ram[0x10000 + hires_address(row) + column] = byte;
			}
		}
		fixture.run_frames();
		ASSERT_EQ(fixture.rows().size(), 192u);
		const auto &row = fixture.rows()[77];
		for(size_t sample = 42; sample < row.size() - 42; sample++)
			ASSERT_EQ(row[sample], Video::standard_colour(test.colour)) << "sample " << sample;
	}
}

TEST(IIgsVideo, MonochromeDoubleHighResolutionShowsEachBit) {
	Fixture fixture;
	fixture.video.set_new_video(0x21);
	fixture.video.set_text(false);
	fixture.video.set_high_resolution(true);
	fixture.video.set_annunciator_3(true);
	fixture.video.set_80_columns(true);
	fixture.ram[0x10000 + 0x2000] = 0x05; // auxiliary, column 0, row 0
	fixture.ram[0x2000] = 0x40;           // main
	fixture.run_frames();
	const auto &row = fixture.rows()[0];
	ASSERT_EQ(row.size(), 7u + 40 * 14);
	const std::vector<uint16_t> expected{0xffff, 0, 0xffff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xffff};
	EXPECT_EQ(std::vector<uint16_t>(row.begin() + 7, row.begin() + 21), expected);
}

// Mixed mode puts text on rows 160..191; PAGE2 moves the picture to page 2 unless 80STORE is on.
TEST(IIgsVideo, MixedModeAndPages) {
	Fixture fixture;
	fixture.video.set_text(false);
	fixture.video.set_mixed(true);
	fixture.run_frames();
	EXPECT_EQ(fixture.rows()[159].size(), 14u + 40 * 14 + 14);
	EXPECT_EQ(fixture.rows()[160].size(), 7u + 40 * 7);

	fixture.video.set_mixed(false);
	for(size_t address = 0x800; address < 0xc00; address++)
		fixture.ram[address] = 0xdd; // page 2: yellow
	fixture.video.set_page_2(true);
	fixture.run_frames();
	EXPECT_EQ(fixture.rows()[50][100], Video::standard_colour(13));
	fixture.video.set_80_store(true);
	fixture.run_frames();
	EXPECT_EQ(fixture.rows()[50][100], Video::standard_colour(0));
}

// A mode change mid-row keeps the row's run when the pixel class stays, and splits it when it changes.
TEST(IIgsVideo, MidRowModeChanges) {
	Fixture fixture;
	fixture.video.set_text(false);
	fixture.video.set_high_resolution(true);
	fixture.run_frames();
	fixture.run_to(50 * Line + 30 * 7);
	fixture.video.set_high_resolution(false); // to low resolution: the same class
	fixture.run_to(51 * Line + 30 * 7);
	fixture.video.set_text(true); // to text: another class
	fixture.run_to(52 * Line);
	fixture.run_frames(2);

	const auto &runs = fixture.capture.runs;
	// The last two frames' worth of runs, from row 52 on, are text; the three before them are rows 50
	// and 51.
	const size_t text_frames = 2 * 192;
	ASSERT_GT(runs.size(), text_frames + 2);
	const size_t row52 = runs.size() - text_frames;
	EXPECT_EQ(runs[row52 - 3].size(), 14u + 40 * 14 + 14) << "row 50: one run, high then low resolution";
	EXPECT_EQ(runs[row52 - 2].size(), 14u + 17 * 14) << "row 51 up to the change";
	EXPECT_EQ(runs[row52 - 1].size(), 23u * 7) << "row 51 from the change";
	EXPECT_EQ(runs[row52].size(), 7u + 40 * 7) << "row 52: text";
}

// The left border of a pixel row is blanked, not drawn, while the border is black.
TEST(IIgsVideo, BorderColourAndBlackBorder) {
	Fixture fixture;
	fixture.video.set_border_colour(0x0b);
	EXPECT_EQ(fixture.video.get_border_colour(), 0x0b);
	fixture.run_frames(1);
	// One frame's level spans: both borders of the 192 pixel rows, and the 67 border rows outside sync.
	fixture.capture.levels.clear();
	fixture.run_frames(1);
	EXPECT_EQ(fixture.capture.levels.size(), 192u * 2 + 67);
	EXPECT_TRUE(std::all_of(fixture.capture.levels.begin(), fixture.capture.levels.end(),
	                        [](uint16_t level) { return level == Video::standard_colour(11); }));

	fixture.video.set_border_colour(0x00);
	fixture.capture.levels.clear();
	fixture.run_frames(1);
	EXPECT_EQ(fixture.capture.levels.size(), 192u + 67) << "the left border of pixel rows is blank";
}

// MARK: - Counters and interrupts.

TEST(IIgsVideo, CountersAndVerticalBlankAtKnownPositions) {
	struct Case {
		int position;
		uint8_t vertical, horizontal;
		bool blank;
	};
	// The counters run 12 cycles ahead of the raster position.
	const Case cases[] = {
	    {0, 0x80, 0x41, false},
	    {Line - 12 - 1, 0x80, 0x81, false},        // the line's last cycle: column 65
	    {Line - 12, 0x80, 0x80, false},            // line 1, first seven cycles: 0 with bit 7 from V
	    {Line - 12 + 7, 0x80, 0xc1, false},        // then 0x41 upwards
	    {255 * Line + 100 - 12, 0xff, 0xce, true}, // line 255
	    {256 * Line - 12, 0x7d, 0x00, true},       // line 256 counts as 0xFA
	    {261 * Line - 12, 0x7f, 0x80, true},       // the last line, 0xFF
	    {192 * Line - 1, 0xe0, 0x41, false},       // just before blanking
	    {192 * Line, 0xe0, 0x41, true},
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.position);
		// Once with the time pending as an offset, once with the raster run there.
		Fixture fixture;
		EXPECT_EQ(fixture.video.get_vertical_counter(Cycles(test.position)), test.vertical);
		EXPECT_EQ(fixture.video.get_horizontal_counter(Cycles(test.position)), test.horizontal);
		EXPECT_EQ(fixture.video.get_is_vertical_blank(Cycles(test.position)), test.blank);
		fixture.video.run_for(Cycles(Frame + test.position));
		EXPECT_EQ(fixture.video.get_vertical_counter(Cycles(0)), test.vertical);
		EXPECT_EQ(fixture.video.get_horizontal_counter(Cycles(0)), test.horizontal);
		EXPECT_EQ(fixture.video.get_is_vertical_blank(Cycles(0)), test.blank);
	}
}

// A scan-line control byte with bit 6 raises the scan-line status at column 12 of its row, in any mode;
// it reaches the interrupt line only while enabled. A zero written through C032 clears it.
TEST(IIgsVideo, ScanLineInterrupt) {
	for(const bool enabled : {false, true}) {
		SCOPED_TRACE(enabled);
		Fixture fixture;
		fixture.ram[0x19d00 + 10] = 0x40;
		fixture.video.set_interrupt_register(enabled ? 0xff : 0x00);
		EXPECT_EQ(fixture.video.get_interrupt_register(), enabled ? 0x06 : 0x00);

		// The machine runs the video at its sequence points: the scan-line points are cycle 91.
		while(fixture.video.cycles_into_frame() < 10 * Line + 91) {
			EXPECT_EQ(fixture.video.get_interrupt_register() & 0x20, 0);
			fixture.video.run_for(fixture.video.get_next_sequence_point());
		}
		EXPECT_EQ(fixture.video.cycles_into_frame(), 10 * Line + 91);
		EXPECT_EQ(fixture.video.get_interrupt_register() & 0xa0, enabled ? 0xa0 : 0x20);
		EXPECT_EQ(fixture.video.get_interrupt_line(), enabled);

		fixture.video.clear_interrupts(0xff); // ones leave it
		EXPECT_EQ(fixture.video.get_interrupt_register() & 0x20, 0x20);
		fixture.video.clear_interrupts(0x00);
		EXPECT_EQ(fixture.video.get_interrupt_register() & 0xa0, 0x00);
		EXPECT_FALSE(fixture.video.get_interrupt_line());
	}
}

TEST(IIgsVideo, OneSecondInterrupt) {
	Fixture fixture;
	fixture.video.notify_clock_tick();
	EXPECT_EQ(fixture.video.get_interrupt_register(), 0x40);
	EXPECT_FALSE(fixture.video.get_interrupt_line());
	fixture.video.set_interrupt_register(0x04);
	EXPECT_EQ(fixture.video.get_interrupt_register(), 0xc4);
	EXPECT_TRUE(fixture.video.get_interrupt_line());
	fixture.video.clear_interrupts(0x00);
	EXPECT_FALSE(fixture.video.get_interrupt_line());
}

// The Mega II's vertical blank comes at line 191 cycle 349, a sequence point while it is enabled; every
// sixteenth also raises the quarter second. Both stay until C047 is accessed.
TEST(IIgsVideo, MegaIIVerticalBlankAndQuarterSecond) {
	Fixture fixture;
	fixture.video.set_megaii_interrupt_mask(0x08);
	fixture.video.set_annunciator_3(true);
	EXPECT_EQ(fixture.video.get_megaii_interrupt_status(), 0x20) << "annunciator 3 shows as soon as written";

	int blanks = 0;
	for(int frame = 0; frame < 16; frame++) {
		while(!(fixture.video.get_megaii_interrupt_status() & 0x08)) {
			fixture.video.run_for(fixture.video.get_next_sequence_point());
		}
		++blanks;
		EXPECT_EQ(fixture.video.cycles_into_frame(), Video::VerticalBlankInterruptPoint);
		EXPECT_TRUE(fixture.video.get_interrupt_line());
		EXPECT_EQ(bool(fixture.video.get_megaii_interrupt_status() & 0x10), blanks == 16) << blanks;
		fixture.video.clear_megaii_interrupts();
		EXPECT_FALSE(fixture.video.get_interrupt_line());
		fixture.video.run_for(Cycles(1));
	}

	// Disabled, the flag is still raised but the line stays low; a run from beyond the vertical-blank
	// point to beyond the next one passes it too.
	fixture.video.set_megaii_interrupt_mask(0x00);
	fixture.run_frames(1);
	EXPECT_EQ(fixture.video.get_megaii_interrupt_status() & 0x08, 0x08);
	EXPECT_FALSE(fixture.video.get_interrupt_line());
}

// As the machine holds the video: master ticks go in, half as many video cycles come out, and the
// sequence points run the video by themselves where an interrupt can arise, so the interrupt line is
// right after every bus cycle without the video being run on each.
TEST(IIgsVideo, ScanLineAndVerticalBlankThroughTheMachinesActor) {
	JustInTimeActor<Video, Cycles, 1, 2> video;
	std::vector<uint8_t> ram(0x20000);
	ram[0x19d00 + 3] = 0x40;
	video->set_internal_ram(ram.data());
	video->set_interrupt_register(0x02);
	video->set_megaii_interrupt_mask(0x08);
	video.refresh_sequence_point();

	// Fast cycles of five master ticks, as the 65C816 runs: the line rises within a cycle of the point (and the odd
	// master tick the actor carries).
	int64_t ticks = 0;
	while(!video.peek().get_interrupt_line()) {
		video.advance(Cycles(5));
		ticks += 5;
	}
	EXPECT_LE(ticks - 2 * (3 * Line + 91), 5) << "the scan-line interrupt of row 3";
	EXPECT_EQ(video.peek().get_interrupt_register() & 0xa0, 0xa0);
	video->clear_interrupts(0x00);

	while(!video.peek().get_interrupt_line()) {
		video.advance(Cycles(5));
		ticks += 5;
	}
	EXPECT_LE(ticks - 2 * Video::VerticalBlankInterruptPoint, 5) << "the Mega II's vertical blank";
	EXPECT_EQ(video.peek().get_megaii_interrupt_status() & 0x08, 0x08);
	EXPECT_GE(ticks - 2 * Video::VerticalBlankInterruptPoint, 0);
	EXPECT_TRUE(video.peek().get_is_vertical_blank(Cycles(video.time_since_update() / 2)) == false)
	    << "C019 reports blank only from line 192";
}
