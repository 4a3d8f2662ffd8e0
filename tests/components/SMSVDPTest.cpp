// The Master System VDPs: mode 4 tiles, scrolling and sprites, the colour memory and its dot, the line
// interrupt counter and the V and H counters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VDPFixture.hpp"

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace SMSVDPTest {

using namespace VDPTest;

namespace {

template <Personality personality> struct Chip {
	TMS9918<personality> vdp;
	CaptureScanTarget target;
	Chip() { vdp.set_scan_target(&target); }
	~Chip() { vdp.set_scan_target(nullptr); }
};
using SMS = Chip<Personality::SMSVDP>;

template <Personality personality>
void write_cram(TMS9918<personality> &vdp, int entry, const std::vector<uint8_t> &values) {
	vdp.write(1, uint8_t(entry));
	vdp.write(1, 0xC0);
	for(const uint8_t value : values) {
		vdp.write(0, value);
		vdp.run_for(HalfCycles(HalfCyclesPerLine));
	}
}

// Black, red, green, blue and white in the colour memory's format.
constexpr uint8_t Black = 0x00, Red = 0x03, Green = 0x0C, Blue = 0x30, White = 0x3F;

char sms_colour(uint32_t colour) {
	switch(colour) {
	case 0x000000:
		return '.';
	case 0x0000FF:
		return 'R';
	case 0x00FF00:
		return 'G';
	case 0xFF0000:
		return 'B';
	case 0xFFFFFF:
		return 'W';
	default:
		return '?';
	}
}

// Mode 4, 192 lines: names at 0x3800, sprite attributes at 0x3F00, sprite patterns at 0x2000. Tile 1 has a
// red left half on row 0 and is green on row 1; tile palette 0 black, 1 red, 3 green; sprite palette 0 blue,
// 1 white.
template <Personality personality> void mode4_screen(Chip<personality> &chip) {
	auto &vdp = chip.vdp;
	fill(vdp, 0, 0x4000, 0);
	set_register(vdp, 0, 0x04);
	set_register(vdp, 1, 0x40);
	set_register(vdp, 2, 0xFF);
	set_register(vdp, 5, 0xFF);
	set_register(vdp, 6, 0xFF);
	set_register(vdp, 7, 0x00);
	set_register(vdp, 10, 0xFF);
	write_cram(vdp, 0, {Black, Red, Black, Green});
	write_cram(vdp, 16, {Blue, White});
	load(vdp, 0x0020, {0xF0, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00});
	fill(vdp, 0x3F00, 64, 0xE0); // No sprite on screen.
}

} // namespace

// MARK: - Mode 4 tiles.

TEST(SMSVDPPicture, TilesFlipsAndPalettes) {
	SMS chip;
	mode4_screen(chip);
	// Row 0: tile 1 plain, horizontally flipped, from the sprite palette, vertically flipped.
	load(chip.vdp, 0x3800, {1, 0x00, 1, 0x02, 1, 0x08, 1, 0x04});
	const auto lines = capture_frame(chip.vdp, chip.target);
	ASSERT_EQ(lines.size(), 192u);
	EXPECT_EQ(picture_row(lines[0], 0, 32, sms_colour), "RRRR........RRRRWWWWBBBB........");
	EXPECT_EQ(picture_row(lines[1], 0, 32, sms_colour), "GGGGGGGGGGGGGGGG................");
	EXPECT_EQ(picture_row(lines[7], 24, 8, sms_colour), "RRRR....");
	// The border is sprite-palette entry 16 + backdrop.
	for(const uint32_t level : chip.target.levels)
		ASSERT_EQ(sms_colour(level), 'B');
}

TEST(SMSVDPPicture, Scrolling) {
	struct Case {
		const char *name;
		uint8_t register0, horizontal, vertical;
		int line;
		std::string expected; // Pixels 0..31.
	};
	const Case cases[] = {
	    {"fine horizontal scroll", 0x04, 3, 0, 16, "BBBRRRR........................."},
	    {"coarse horizontal scroll", 0x04, 24, 0, 16, "........................RRRR...."},
	    {"horizontal lock holds rows 0..15", 0x44, 3, 0, 8, "RRRR............................"},
	    {"horizontal lock ends at row 16", 0x44, 3, 0, 16, "BBBRRRR........................."},
	    {"vertical scroll", 0x04, 0, 16, 0, "RRRR............................"},
	    {"left column blank", 0x24, 0, 0, 16, "BBBBBBBB........................"},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		SMS chip;
		mode4_screen(chip);
		set_register(chip.vdp, 0, test.register0);
		set_register(chip.vdp, 8, test.horizontal);
		set_register(chip.vdp, 9, test.vertical);
		// Tile 1 in column 0 of rows 0, 1 and 2; 'R' marks its row 0.
		for(const uint32_t row : {0u, 1u, 2u})
			load(chip.vdp, 0x3800 + row * 64, {1, 0});
		const auto lines = capture_frame(chip.vdp, chip.target);
		ASSERT_EQ(lines.size(), 192u);
		EXPECT_EQ(picture_row(lines[size_t(test.line)], 0, 32, sms_colour), test.expected);
	}
}

TEST(SMSVDPPicture, VerticalScrollLockHoldsTheRightColumns) {
	SMS chip;
	mode4_screen(chip);
	set_register(chip.vdp, 0, 0x84);
	set_register(chip.vdp, 9, 16);
	load(chip.vdp, 0x3800 + 2 * 64, {1, 0});      // Row 2, column 0: scrolled up to line 0.
	load(chip.vdp, 0x3800 + 24 * 2, {1, 0});      // Row 0, column 24: held at line 0.
	load(chip.vdp, 0x3800 + 2 * 64 + 48, {1, 0}); // Row 2, column 24: held at line 16.
	const auto lines = capture_frame(chip.vdp, chip.target);
	EXPECT_EQ(picture_row(lines[0], 0, 4, sms_colour), "RRRR");
	EXPECT_EQ(picture_row(lines[0], 192, 8, sms_colour), "RRRR....");
	EXPECT_EQ(picture_row(lines[16], 192, 8, sms_colour), "RRRR....");
	EXPECT_EQ(picture_row(lines[16], 0, 4, sms_colour), "....");
}

TEST(SMSVDPPicture, AScrollWrittenMidFrameTakesTheWholeOfTheNextLine) {
	SMS chip;
	auto &vdp = chip.vdp;
	mode4_screen(chip);
	// Tile 1 in column 0 of tile rows 12 and 13, whose first pixel rows are lines 96 and 104.
	load(vdp, 0x3800 + 12 * 64, {1, 0});
	load(vdp, 0x3800 + 13 * 64, {1, 0});
	capture_frame(vdp, chip.target);

	// A raster split: one tile to the right from line 104, written late in line 103.
	chip.target.clear();
	run_to_fetch_position(vdp, 103, 200);
	set_register(vdp, 8, 8);
	vdp.run_for(HalfCycles(262 * HalfCyclesPerLine));
	ASSERT_GE(chip.target.pixel_lines.size(), 192u);
	EXPECT_EQ(picture_row(chip.target.pixel_lines[96], 0, 16, sms_colour), "RRRR............");
	EXPECT_EQ(picture_row(chip.target.pixel_lines[104], 0, 16, sms_colour), "........RRRR....");
}

TEST(SMSVDPPicture, NameTableMirrorDiffersByModel) {
	const auto draw = [](auto &chip) {
		mode4_screen(chip);
		set_register(chip.vdp, 2, 0x0E);
		load(chip.vdp, 0x3C00, {1, 0}); // Row 16, column 0.
		const auto lines = capture_frame(chip.vdp, chip.target);
		return picture_row(lines[128], 0, 8, sms_colour);
	};
	SMS first;
	Chip<Personality::SMS2VDP> second;
	EXPECT_EQ(draw(first), "........"); // Rows 16.. repeat rows 0.. on the first model.
	EXPECT_EQ(draw(second), "RRRR....");
}

TEST(SMSVDPPicture, TwoHundredAndFortyLines) {
	SMS chip;
	mode4_screen(chip);
	set_register(chip.vdp, 0, 0x06);
	set_register(chip.vdp, 1, 0x68);
	const auto lines = capture_frame(chip.vdp, chip.target);
	EXPECT_EQ(lines.size(), 240u);
	EXPECT_EQ(chip.vdp.peek_pixel_lines(), 240);

	// The frame interrupt comes at row 241.
	chip.vdp.read(1);
	chip.vdp.run_for(chip.vdp.get_next_sequence_point());
	EXPECT_TRUE(chip.vdp.get_interrupt_line());
	EXPECT_EQ(chip.vdp.peek_fetch_position().row, 241);
	EXPECT_EQ(chip.vdp.peek_fetch_position().column, 24);
}

TEST(SMSVDPPicture, TMSModesUseTheFixedPalette) {
	SMS chip;
	auto &vdp = chip.vdp;
	fill(vdp, 0, 0x4000, 0);
	write_cram(vdp, 16, {Blue, White});
	set_register(vdp, 1, 0x40);
	set_register(vdp, 2, 0x06);
	set_register(vdp, 3, 0x80);
	set_register(vdp, 4, 0x00);
	set_register(vdp, 7, 0x01);
	load(vdp, 0x08, {0xFF});
	load(vdp, 0x2000, {0xF0});
	load(vdp, 0x1800, {1});
	const auto lines = capture_frame(vdp, chip.target);
	ASSERT_EQ(lines.size(), 192u);
	EXPECT_EQ(picture_row(lines[0], 0, 12, tms_colour), "FFFFFFFF....");
	// The border still comes from the colour memory.
	for(const uint32_t level : chip.target.levels)
		ASSERT_EQ(sms_colour(level), 'W');
}

// MARK: - Mode 4 sprites.

TEST(SMSVDPSprites, EightALinePriorityAndCollision) {
	SMS chip;
	mode4_screen(chip);
	load(chip.vdp, 0x2000, std::vector<uint8_t>(32, 0));
	for(uint32_t row = 0; row < 8; row++)
		chip.vdp.memory(0x2000 + row * 4) = 0xFF; // Sprite 0: colour 1.

	// Nine sprites on lines 10..17, then the terminator.
	for(uint32_t n = 0; n < 9; n++) {
		chip.vdp.memory(0x3F00 + n) = 9;
		load(chip.vdp, 0x3F80 + 2 * n, {uint8_t(16 * n), 0});
	}
	chip.vdp.memory(0x3F09) = 0xD0;
	// Under sprite 1, a tile whose left half is red and in front of sprites.
	load(chip.vdp, 0x3800 + 64 + 4, {1, 0x10});
	load(chip.vdp, 0x0020 + 4 * 2, {0xF0});

	// Sprites 0..7 show; the ninth, at 128, does not.
	std::string expected;
	for(int n = 0; n < 9; n++)
		expected += n == 8 ? "................" : "WWWWWWWW........";
	expected.replace(16, 4, "RRRR");
	const auto lines = capture_frame(chip.vdp, chip.target);
	EXPECT_EQ(picture_row(lines[10], 0, 144, sms_colour), expected);
	EXPECT_EQ(chip.vdp.peek_status() & 0x7F, 0x48);

	// Overlap two sprites: a collision.
	chip.vdp.read(1);
	chip.vdp.memory(0x3F82) = 4;
	capture_frame(chip.vdp, chip.target);
	EXPECT_EQ(chip.vdp.peek_status() & 0x20, 0x20);
}

TEST(SMSVDPSprites, ZoomTallAndShift) {
	SMS chip;
	mode4_screen(chip);
	load(chip.vdp, 0x2000, std::vector<uint8_t>(64, 0));
	chip.vdp.memory(0x2000) = 0x81;      // Name 0, row 0: the outermost pixels.
	chip.vdp.memory(0x2000 + 32) = 0x80; // Name 1, row 0: used for row 8 of a tall sprite.
	set_register(chip.vdp, 1, 0x43);     // Tall and zoomed: 16 x 32 on screen.
	load(chip.vdp, 0x3F00, {9, 0xD0});
	load(chip.vdp, 0x3F80, {100, 1}); // Name 1: its bit 0 is ignored when tall.
	const auto lines = capture_frame(chip.vdp, chip.target);
	EXPECT_EQ(picture_row(lines[10], 100, 18, sms_colour), "WW............WW..");
	EXPECT_EQ(picture_row(lines[11], 100, 18, sms_colour), "WW............WW..");
	EXPECT_EQ(picture_row(lines[26], 100, 4, sms_colour), "WW..");
	EXPECT_EQ(picture_row(lines[28], 100, 4, sms_colour), "....");

	// Sprite shift moves every sprite 8 pixels left: at 5 it starts at -3, unzoomed, with its fourth pixel.
	set_register(chip.vdp, 1, 0x40);
	set_register(chip.vdp, 0, 0x0C);
	chip.vdp.memory(0x2000) = 0x11;
	load(chip.vdp, 0x3F80, {5, 0});
	const auto shifted = capture_frame(chip.vdp, chip.target);
	EXPECT_EQ(picture_row(shifted[10], 0, 6, sms_colour), "W...W.");
}

TEST(SMSVDPSprites, TerminatorOnlyInTheShortestFrame) {
	struct Case {
		const char *name;
		uint8_t register0, register1;
		size_t lines;
		std::string expected; // Line 101, pixels 0..47.
	};
	const Case cases[] = {
	    {"192 lines", 0x04, 0x40, 192, "WWWWWWWW........................................"},
	    {"224 lines", 0x06, 0x50, 224, "WWWWWWWW................................WWWWWWWW"},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		SMS chip;
		mode4_screen(chip);
		set_register(chip.vdp, 0, test.register0);
		set_register(chip.vdp, 1, test.register1);
		fill(chip.vdp, 0x2000, 32, 0);
		for(uint32_t row = 0; row < 8; row++)
			chip.vdp.memory(0x2000 + row * 4) = 0xFF;
		// Sprite 1 has the terminator's Y; sprite 2 follows it.
		load(chip.vdp, 0x3F00, {100, 208, 100});
		load(chip.vdp, 0x3F80, {0, 0, 200, 0, 40, 0});
		const auto lines = capture_frame(chip.vdp, chip.target);
		ASSERT_EQ(lines.size(), test.lines);
		EXPECT_EQ(picture_row(lines[101], 0, 48, sms_colour), test.expected);
	}
}

// MARK: - Colour memory.

TEST(SMSVDPColourMemory, ConsecutiveWritesAndLevels) {
	SMS chip;
	auto &vdp = chip.vdp;
	set_register(vdp, 1, 0x00); // Blanked: the whole frame is border.
	write_cram(vdp, 16, {0x3F, 0x15, 0xC0});
	const auto colour_of = [&](uint8_t backdrop) {
		set_register(vdp, 7, backdrop);
		capture_frame(vdp, chip.target);
		return chip.target.levels.at(chip.target.levels.size() / 2);
	};
	EXPECT_EQ(colour_of(0), 0xFFFFFFu);
	EXPECT_EQ(colour_of(1), 85u | (85u << 8) | (104u << 16)); // Blue's second level is brighter.
	EXPECT_EQ(colour_of(2), 0u);                              // Bits 7 and 6 are ignored.
}

TEST(SMSVDPColourMemory, AWriteShowsAsADotWhereItLands) {
	SMS chip;
	auto &vdp = chip.vdp;
	set_register(vdp, 1, 0x00);
	write_cram(vdp, 16, {Black});
	capture_frame(vdp, chip.target);

	run_to_fetch_position(vdp, 100, 200);
	chip.target.clear();
	vdp.write(1, 5);
	vdp.write(1, 0xC0);
	vdp.write(0, Red);
	vdp.run_for(HalfCycles(HalfCyclesPerLine));

	// One sample of the written colour amid the black border; the border itself stays black.
	int red = 0;
	for(const uint32_t level : chip.target.levels) {
		if(sms_colour(level) == 'R')
			++red;
		else
			EXPECT_EQ(sms_colour(level), '.');
	}
	EXPECT_EQ(red, 1);
}

TEST(SMSVDPColourMemory, AWriteMidLineRecoloursTheLineWhereItsDotShows) {
	// Lines 99 to 101 of a screen of tile 0, colour 0, red, with green written to colour `entry` late in line 100.
	const auto lines_around_write = [](int entry, uint8_t register0 = 0x04) {
		SMS chip;
		auto &vdp = chip.vdp;
		mode4_screen(chip);
		set_register(vdp, 0, register0);
		write_cram(vdp, 0, {Red});
		capture_frame(vdp, chip.target);
		chip.target.clear();
		run_to_fetch_position(vdp, 100, 200);
		vdp.write(1, uint8_t(entry));
		vdp.write(1, 0xC0);
		vdp.write(0, Green);
		vdp.run_for(HalfCycles(262 * HalfCyclesPerLine));
		std::vector<std::string> rows;
		for(const size_t line : {99, 100, 101})
			rows.push_back(picture_row(chip.target.pixel_lines.at(line), 0, 256, sms_colour));
		return rows;
	};

	// Written to the backdrop's entry, the write shows only as its dot, red and green together, on the tiles.
	const auto backdrop = lines_around_write(16);
	const size_t dot = backdrop[1].find('?');
	ASSERT_NE(dot, std::string::npos) << backdrop[1];
	EXPECT_EQ(backdrop[1], std::string(dot, 'R') + "?" + std::string(255 - dot, 'R'));

	// Written to the tiles' entry, it recolours the line from that very pixel on.
	const auto tiles = lines_around_write(0);
	EXPECT_EQ(tiles[0], std::string(256, 'R'));
	EXPECT_EQ(tiles[1], std::string(dot, 'R') + std::string(256 - dot, 'G'));
	EXPECT_EQ(tiles[2], std::string(256, 'G'));

	// The hidden left column, drawn before the write, keeps the backdrop's old colour, blue.
	const auto hidden = lines_around_write(16, 0x24);
	EXPECT_EQ(hidden[1], std::string(8, 'B') + std::string(dot - 8, 'R') + "?" + std::string(255 - dot, 'R'));
	EXPECT_EQ(hidden[2], std::string(8, 'G') + std::string(248, 'R'));
}

// MARK: - Line interrupts and counters.

namespace {

// The fetch rows at which line interrupts arrive during one frame, the chip acknowledging each.
std::vector<int> line_interrupt_rows(TMS9918<Personality::SMSVDP> &vdp) {
	std::vector<int> rows;
	int64_t left = 262 * HalfCyclesPerLine;
	while(true) {
		const HalfCycles until = vdp.get_next_sequence_point();
		if(until.as_integral() > left) break;
		vdp.run_for(until);
		left -= until.as_integral();
		EXPECT_TRUE(vdp.get_interrupt_line());
		EXPECT_EQ(vdp.peek_fetch_position().column, 25);
		rows.push_back(vdp.peek_fetch_position().row);
		vdp.read(1);
		EXPECT_FALSE(vdp.get_interrupt_line());
	}
	vdp.run_for(HalfCycles(left));
	return rows;
}

} // namespace

TEST(SMSVDPInterrupts, LineCounter) {
	struct Case {
		uint8_t reload;
		std::vector<int> rows;
	};
	std::vector<int> every_line;
	for(int row = 0; row <= 192; row++)
		every_line.push_back(row);
	std::vector<int> every_eleventh;
	for(int row = 10; row <= 192; row += 11)
		every_eleventh.push_back(row);
	const Case cases[] = {{0, every_line}, {10, every_eleventh}, {192, {192}}, {193, {}}, {255, {}}};

	for(const auto &test : cases) {
		SCOPED_TRACE(int(test.reload));
		SMS chip;
		mode4_screen(chip);
		set_register(chip.vdp, 0, 0x14);
		set_register(chip.vdp, 10, test.reload);
		chip.vdp.run_for(HalfCycles(262 * HalfCyclesPerLine));
		run_to_fetch_position(chip.vdp, 0, 0);
		chip.vdp.read(1);
		EXPECT_EQ(line_interrupt_rows(chip.vdp), test.rows);
		if(test.rows.empty()) {
			EXPECT_EQ(chip.vdp.get_next_sequence_point(), HalfCycles::max());
		}
	}
}

TEST(SMSVDPInterrupts, FrameAndLineInterruptsTogether) {
	SMS chip;
	mode4_screen(chip);
	set_register(chip.vdp, 0, 0x14);
	set_register(chip.vdp, 1, 0x60);
	set_register(chip.vdp, 10, 100);
	run_to_fetch_position(chip.vdp, 150, 0);
	// The line interrupt of row 100 has passed; the frame interrupt at row 193 comes next.
	chip.vdp.read(1);
	chip.vdp.run_for(chip.vdp.get_next_sequence_point());
	EXPECT_EQ(chip.vdp.peek_fetch_position().row, 193);
	EXPECT_EQ(chip.vdp.peek_status() & 0x80, 0x80);
	// Reading the status clears both flags.
	chip.vdp.read(1);
	EXPECT_FALSE(chip.vdp.get_interrupt_line());
}

TEST(SMSVDPCounters, VerticalAndHorizontal) {
	struct VCase {
		TVStandard standard;
		int row, column, expected;
	};
	const VCase vertical[] = {
	    {TVStandard::NTSC, 100, 20, 99},   {TVStandard::NTSC, 100, 31, 100},  {TVStandard::NTSC, 218, 100, 218},
	    {TVStandard::NTSC, 219, 100, 213}, {TVStandard::NTSC, 261, 100, 255}, {TVStandard::PAL, 242, 100, 242},
	    {TVStandard::PAL, 243, 100, 186},  {TVStandard::PAL, 312, 100, 255},
	};
	for(const auto &test : vertical) {
		SCOPED_TRACE(testing::Message() << test.row << ", " << test.column);
		SMS chip;
		chip.vdp.set_tv_standard(test.standard);
		run_to_fetch_position(chip.vdp, test.row, test.column);
		EXPECT_EQ(chip.vdp.get_current_line(), test.expected);
	}

	const std::pair<int, int> horizontal[] = {{0, 139}, {16, 147}, {17, 233}, {62, 255}, {63, 0}, {341, 139}};
	SMS chip;
	for(const auto &[column, expected] : horizontal) {
		run_to_fetch_position(chip.vdp, 5, column);
		chip.vdp.latch_horizontal_counter();
		EXPECT_EQ(chip.vdp.get_latched_horizontal_counter(), expected) << column;
	}
}

TEST(SMSVDPCounters, TimeUntilLine) {
	SMS chip;
	run_to_fetch_position(chip.vdp, 10, 100);
	const HalfCycles until = chip.vdp.get_time_until_line(20);
	chip.vdp.run_for(until);
	EXPECT_EQ(chip.vdp.peek_fetch_position().row, 20);
	EXPECT_EQ(chip.vdp.peek_fetch_position().column, 25);
	// -1 is the frame's last line.
	chip.vdp.run_for(chip.vdp.get_time_until_line(-1));
	EXPECT_EQ(chip.vdp.peek_fetch_position().row, 261);
}

} // namespace SMSVDPTest
