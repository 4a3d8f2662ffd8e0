// The Yamaha V9938: its ports, palette and status registers, every screen mode drawn from a VRAM image
// through the real CRT, sprite mode 2, blinking text, the line interrupt and the vertical scroll.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "VDPFixture.hpp"
#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace V9938Test {

using namespace VDPTest;

namespace {

constexpr int LineCycles = 1368;
constexpr int FrameHalfCycles = 262 * HalfCyclesPerLine;

// Runs long enough for any queued access to be served.
void settle(V9938 &vdp) { vdp.run_for(HalfCycles(2 * HalfCyclesPerLine)); }

uint32_t rgb(uint32_t red, uint32_t green, uint32_t blue) { return red | (green << 8) | (blue << 16); }

// FNV-1a over every pixel of a frame.
uint32_t checksum(const std::vector<std::vector<uint32_t>> &lines) {
	uint32_t hash = 2166136261u;
	for(const auto &line : lines) {
		for(const uint32_t pixel : line) {
			hash = (hash ^ pixel) * 16777619u;
		}
	}
	return hash;
}

} // namespace

// MARK: - Ports.

TEST(V9938Ports, AddressRegister) {
	V9938 vdp;
	fill(vdp, 0, 0x20000, 0);

	// The first control byte alone doesn't move the address; the second completes it, and register 14
	// gives bits 16..14.
	vdp.write(1, 0x00);
	vdp.write(1, 0x40);
	set_register(vdp, 14, 0x05);
	vdp.write(1, 0x34);
	vdp.write(0, 0x11);
	settle(vdp);
	EXPECT_EQ(vdp.memory(0x14000), 0x11);
	vdp.write(1, 0x12);
	vdp.write(1, 0x40 | 0x01);
	vdp.write(0, 0x22);
	settle(vdp);
	EXPECT_EQ(vdp.memory(0x14112), 0x22);

	// Reading: a read set-up fetches ahead; each data read queues the next.
	load(vdp, 0x14200, {0xA1, 0xA2});
	vdp.write(1, 0x00);
	vdp.write(1, 0x02);
	settle(vdp);
	EXPECT_EQ(vdp.read(0), 0xA1);
	settle(vdp);
	EXPECT_EQ(vdp.read(0), 0xA2);

	// Ports 2 and 3 read as 0xFF.
	EXPECT_EQ(vdp.read(2), 0xFF);
	EXPECT_EQ(vdp.read(3), 0xFF);
}

TEST(V9938Ports, AddressCountingByMode) {
	struct Case {
		const char *name;
		uint8_t register0, register1;
		uint32_t start;
		std::vector<uint32_t> written; // Where three consecutive writes land.
	};
	const Case cases[] = {
	    // The TMS9918A's modes count within the 16 KB block that register 14 chose.
	    {"Graphics 1", 0x00, 0x40, 0x07FFF, {0x07FFF, 0x04000, 0x04001}},
	    {"Graphics 4", 0x06, 0x40, 0x07FFF, {0x07FFF, 0x08000, 0x08001}},
	    // Graphics 6 and 7 interleave the banks: address bit 0 chooses the bank.
	    {"Graphics 7", 0x0E, 0x40, 0x00000, {0x00000, 0x10000, 0x00001}},
	    {"Graphics 6", 0x0A, 0x00, 0x1FFFF, {0x1FFFF, 0x00000, 0x10000}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		V9938 vdp;
		fill(vdp, 0, 0x20000, 0);
		set_register(vdp, 0, test.register0);
		set_register(vdp, 1, test.register1);
		settle(vdp);

		set_register(vdp, 14, uint8_t(test.start >> 14));
		vdp.write(1, uint8_t(test.start));
		vdp.write(1, uint8_t(0x40 | ((test.start >> 8) & 0x3F)));
		for(int c = 0; c < 3; c++) {
			vdp.write(0, uint8_t(0x51 + c));
			settle(vdp);
		}
		for(int c = 0; c < 3; c++) {
			EXPECT_EQ(vdp.memory(test.written[size_t(c)]), 0x51 + c) << c;
		}
	}
}

TEST(V9938Ports, ExpansionMemoryThroughTheCPUPort) {
	V9938 vdp;
	fill(vdp, 0, 0x20000, 0);
	set_register(vdp, 45, 0x40); // MXC.
	vdp.write(1, 0x10);
	vdp.write(1, 0x42);
	vdp.write(0, 0x99);
	settle(vdp);
	EXPECT_EQ(vdp.expansion_memory(0x0210), 0x99);
	EXPECT_EQ(vdp.memory(0x0210), 0x00);
}

TEST(V9938Ports, IndirectRegisterPort) {
	V9938 vdp;
	fill(vdp, 0, 0x20000, 0);

	// Register 17 = 0x8F: port 3 writes register 15 again and again.
	set_register(vdp, 17, 0x8F);
	vdp.write(3, 2);
	vdp.write(3, 1);
	vdp.write(3, 2);
	EXPECT_EQ(vdp.read(1) & 0x41, 0x40); // Status register 2: the vertical border, no command.

	// Register 17 = 14, incrementing: register 14, then 15.
	set_register(vdp, 17, 14);
	vdp.write(3, 0x02);
	vdp.write(3, 0x09);
	EXPECT_EQ(vdp.read(1), 0xFE); // Status register 9.
	vdp.write(1, 0x00);
	vdp.write(1, 0x40);
	vdp.write(0, 0x77);
	settle(vdp);
	EXPECT_EQ(vdp.memory(0x8000), 0x77);

	// The port never writes register 17 itself: from 16, the write after next goes to 18.
	set_register(vdp, 15, 0);
	set_register(vdp, 17, 16);
	vdp.write(3, 0x00);
	vdp.write(3, 0x8F); // Register 17 would point the port at register 15 for good...
	vdp.write(3, 0x00); // ...which these two would write.
	vdp.write(3, 0x09);
	EXPECT_EQ(vdp.read(1), 0x00);
}

// MARK: - The memory schedule.

TEST(V9938Schedule, CPUSlotsOfEachKindOfLine) {
	// A CPU access may be served from 16 cycles after the port write, in the first external slot from
	// then on. Each case queues a write where the next slot is far off.
	struct Case {
		const char *name;
		uint8_t register0, register1, register8;
		int column;      // Of the write, on row 20.
		int row, served; // Where the slot that serves it lies.
	};
	const Case cases[] = {
	    {"border or blank line", 0x06, 0x00, 0x00, 107, 20, 164},
	    {"text", 0x00, 0x50, 0x00, 209, 20, 312},
	    {"character", 0x00, 0x40, 0x00, 1262, 20, 1334},
	    {"bitmap with sprites", 0x06, 0x40, 0x00, 1250, 20, 1330},
	    {"bitmap without sprites", 0x06, 0x40, 0x02, 1250, 20, 1274},
	    {"into the next line", 0x06, 0x40, 0x00, 1361, 21, 28},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		V9938 vdp;
		set_register(vdp, 0, test.register0);
		set_register(vdp, 1, test.register1);
		set_register(vdp, 8, test.register8);
		vdp.run_for(HalfCycles(FrameHalfCycles));
		run_to_fetch_position(vdp, 20, test.column);
		vdp.write(0, 0x5A);
		while(vdp.peek_access_pending())
			vdp.run_for(HalfCycles(1));
		// The fetch side moves three cycles a half cycle: the slot lies in the last of them.
		const auto position = vdp.peek_fetch_position();
		EXPECT_EQ(position.row, test.row);
		EXPECT_GT(position.column, test.served);
		EXPECT_LE(position.column, test.served + 3);
	}
}

// MARK: - Palette.

TEST(V9938Palette, WritesAndTheBackdropTable) {
	YamahaChip chip;
	V9938 &vdp = chip.vdp;
	fill(vdp, 0, 0x20000, 0);
	set_register(vdp, 0, 0x06); // Graphics 4.
	set_register(vdp, 1, 0x40);
	set_register(vdp, 2, 0x1F);

	// Entry 0 white (0x77, 0x07), entry 1 red alone (0x70, 0x00); the index advances by itself.
	set_register(vdp, 16, 0);
	for(const uint8_t value : {0x77, 0x07, 0x70, 0x00, 0x03, 0x04})
		vdp.write(2, value);
	vdp.memory(0) = 0x01; // Pixels 0 and 1: colours 0 and 1.
	vdp.memory(1) = 0x22;

	struct Case {
		uint8_t register7, register8;
		uint32_t colour0, border;
	};
	const uint32_t white = rgb(255, 255, 255), red = rgb(255, 0, 0), entry2 = rgb(0, 145, 109);
	const Case cases[] = {
	    // TP set: colour 0 is entry 0; the border is the backdrop's entry.
	    {0x02, 0x20, white, entry2},
	    // TP clear: colour 0 shows the backdrop, and writing register 7 moves it at once.
	    {0x02, 0x00, entry2, entry2},
	    {0x01, 0x00, red, red},
	};
	for(const auto &test : cases) {
		set_register(vdp, 7, test.register7);
		set_register(vdp, 8, test.register8);
		const auto lines = capture_frame(vdp, chip.target);
		ASSERT_EQ(lines.size(), 192u);
		EXPECT_EQ(lines[0][0], test.colour0);
		EXPECT_EQ(lines[0][1], red);
		EXPECT_EQ(lines[0][2], entry2);
		EXPECT_EQ(chip.target.levels.front(), test.border);
	}
}

// MARK: - Status registers.

TEST(V9938Status, BordersAndCollisionRegisters) {
	V9938 vdp;
	set_register(vdp, 1, 0x40);
	vdp.run_for(HalfCycles(FrameHalfCycles));

	struct Case {
		int row, column;
		uint8_t bits; // Bits 6 (vertical border) and 5 (horizontal border) of status register 2.
	};
	// Columns that the fetch side lands on when stepped a half cycle (three master cycles) at a time.
	const Case cases[] = {
	    {10, 200, 0x20}, {10, 203, 0x00}, {10, 1340, 0x00}, {11, 1343, 0x20}, {200, 500, 0x40}, {201, 101, 0x60},
	};
	for(const auto &test : cases) {
		run_to_fetch_position(vdp, test.row, test.column);
		ASSERT_EQ(vdp.peek_fetch_position().column, test.column);
		EXPECT_EQ(status_register(vdp, 2) & 0x60, test.bits) << test.row << ", " << test.column;
	}

	// No collision yet: the coordinate registers read zero with their upper bits set; so do the border's.
	EXPECT_EQ(status_register(vdp, 3), 0x00);
	EXPECT_EQ(status_register(vdp, 4), 0xFE);
	EXPECT_EQ(status_register(vdp, 5), 0x00);
	EXPECT_EQ(status_register(vdp, 6), 0xFC);
	EXPECT_EQ(status_register(vdp, 8), 0x00);
	EXPECT_EQ(status_register(vdp, 9), 0xFE);
	// Pointers 10 to 15 read status register 0, which reading clears down to bits 4..0.
	EXPECT_EQ(status_register(vdp, 12) & 0x80, 0x80);
	EXPECT_EQ(status_register(vdp, 0) & 0x80, 0x00);
}

namespace {

// Graphics 4 on a blank screen of colour 0, backdrop 4; sprites at 0x7A00, colours 0x7800, patterns 0x7000,
// pattern 0 a solid 8x8 square.
void sprite_screen(YamahaChip &chip, uint8_t register8 = 0x00) {
	V9938 &vdp = chip.vdp;
	fill(vdp, 0, 0x20000, 0);
	program_palette(vdp);
	set_register(vdp, 0, 0x06);
	set_register(vdp, 1, 0x40);
	set_register(vdp, 2, 0x1F);
	set_register(vdp, 5, 0xF7);
	set_register(vdp, 11, 0x00);
	set_register(vdp, 6, 0x0E);
	set_register(vdp, 7, 0x04);
	set_register(vdp, 8, register8);
	fill(vdp, 0x7000, 8, 0xFF);
	vdp.memory(0x7A00) = 216;
}

// Sprite n at (x, y) with one colour byte for every row.
void place_sprite(V9938 &vdp, int n, uint8_t y, uint8_t x, uint8_t colour, uint8_t name = 0) {
	load(vdp, 0x7A00 + uint32_t(4 * n), {y, x, name, 0});
	fill(vdp, 0x7800 + uint32_t(16 * n), 16, colour);
}

} // namespace

// MARK: - Interrupts and vertical scroll.

TEST(V9938Interrupts, LineInterruptFollowsTheVerticalScroll) {
	struct Case {
		const char *name;
		uint8_t register0, register1;
		int column;
	};
	const Case cases[] = {
	    {"Graphics 4", 0x16, 0x40, 1282},
	    {"Text", 0x10, 0x50, 1254},
	    {"80-column text", 0x14, 0x50, 1254},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		V9938 vdp;
		set_register(vdp, 0, test.register0);
		set_register(vdp, 1, test.register1);
		set_register(vdp, 19, 100);
		set_register(vdp, 23, 10);
		vdp.run_for(HalfCycles(FrameHalfCycles));
		status_register(vdp, 1);
		ASSERT_FALSE(vdp.get_interrupt_line());

		// Register 19 names the scrolled line: raster row 90. The sequence point lands on it exactly.
		const HalfCycles until = vdp.get_next_sequence_point();
		vdp.run_for(until - HalfCycles(1));
		EXPECT_FALSE(vdp.get_interrupt_line());
		vdp.run_for(HalfCycles(1));
		EXPECT_TRUE(vdp.get_interrupt_line());
		EXPECT_EQ(vdp.peek_fetch_position().row, 90);
		EXPECT_GE(vdp.peek_fetch_position().column, test.column);
		EXPECT_LT(vdp.peek_fetch_position().column, test.column + 3);
		EXPECT_EQ(vdp.get_next_sequence_point(), HalfCycles::max());

		// Status register 1 reports it and reading clears it; the next is a frame later.
		EXPECT_EQ(status_register(vdp, 1), 0x01);
		EXPECT_FALSE(vdp.get_interrupt_line());
		EXPECT_EQ(status_register(vdp, 1), 0x00);
		const auto next = vdp.get_next_sequence_point().as_integral();
		EXPECT_GT(next, FrameHalfCycles - 2);
		EXPECT_LE(next, FrameHalfCycles);
	}
}

TEST(V9938Interrupts, FrameInterruptAfter212Lines) {
	for(const bool tall : {false, true}) {
		V9938 vdp;
		set_register(vdp, 1, 0x60);
		set_register(vdp, 9, tall ? 0x80 : 0x00);
		vdp.run_for(HalfCycles(FrameHalfCycles));
		vdp.read(1);
		vdp.run_for(vdp.get_next_sequence_point());
		EXPECT_TRUE(vdp.get_interrupt_line());
		EXPECT_EQ(vdp.peek_fetch_position().row, tall ? 213 : 193);
		EXPECT_GE(vdp.peek_fetch_position().column, 313);
		EXPECT_LT(vdp.peek_fetch_position().column, 316);
		EXPECT_EQ(vdp.peek_pixel_lines(), tall ? 212 : 192);
	}
}

TEST(V9938Interrupts, VerticalScrollMovesPictureAndSprites) {
	YamahaChip chip;
	V9938 &vdp = chip.vdp;
	sprite_screen(chip, 0x20);
	for(uint32_t row = 0; row < 256; row++)
		vdp.memory(row * 128) = uint8_t(row & 15); // Pixel 1 of each row: its row number's low nibble.
	// A one-pixel sprite at Y = 29, pixel 0 of row 30.
	place_sprite(vdp, 0, 29, 0, 0x0C);
	vdp.memory(0x7A04) = 216;
	fill(vdp, 0x7000, 8, 0x00);
	vdp.memory(0x7000) = 0x80;

	set_register(vdp, 23, 10);
	const auto lines = capture_frame(vdp, chip.target);
	ASSERT_EQ(lines.size(), 192u);
	EXPECT_EQ(picture_row(lines[0], 0, 2, yamaha_colour), "0A");
	EXPECT_EQ(picture_row(lines[5], 0, 2, yamaha_colour), "0F");
	EXPECT_EQ(picture_row(lines[6], 0, 2, yamaha_colour), "00");
	// Rows wrap at 256: line 191 shows row 201.
	EXPECT_EQ(picture_row(lines[191], 0, 2, yamaha_colour), "09");
	// The sprite moves with the picture: row 30 is now line 20.
	EXPECT_EQ(picture_row(lines[20], 0, 2, yamaha_colour), "CE");
	EXPECT_EQ(picture_row(lines[30], 0, 2, yamaha_colour), "08");
}

// MARK: - Pictures.

namespace {

struct ModePicture {
	const char *name;
	std::vector<std::pair<int, uint8_t>> registers;
	std::vector<std::pair<uint32_t, std::vector<uint8_t>>> vram;
	int width;
	PictureRows rows; // The pixels as palette digits.
	uint32_t checksum;
};

void build(V9938 &vdp, const ModePicture &picture) {
	fill(vdp, 0, 0x20000, 0);
	program_palette(vdp);
	// Sprite mode 2 tables, where the mode has them: attributes at 0x7A00 (terminated at once unless the
	// picture sets some), colours at 0x7800, patterns at 0x7000. Registers 10 and 11 hold the tables' top
	// bits.
	set_register(vdp, 10, 0x00);
	set_register(vdp, 11, 0x00);
	set_register(vdp, 5, 0xF7);
	set_register(vdp, 6, 0x0E);
	vdp.memory(0x7A00) = 216;
	for(const auto &[reg, value] : picture.registers)
		set_register(vdp, reg, value);
	for(const auto &[address, bytes] : picture.vram)
		load(vdp, address, bytes);
}

// Graphics 2's screen, also Graphics 3's: names at 0x3800, patterns and colours in thirds from 0 and 0x2000.
const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> graphics2_vram = {
    {0x3800, {5}},
    {0x3800 + 256, {5}},
    {0x0028, std::vector<uint8_t>(8, 0xFF)},
    {0x0828, std::vector<uint8_t>(8, 0x0F)},
    {0x2028, std::vector<uint8_t>(8, 0x2F)},
    {0x2828, std::vector<uint8_t>(8, 0x6A)},
};

const std::vector<ModePicture> &mode_pictures() {
	static const std::vector<ModePicture> pictures = {
	    {"Text",
	     {{0, 0x00}, {1, 0x50}, {2, 0x00}, {4, 0x01}, {7, 0xF4}, {8, 0x20}},
	     {{0x0000, {1, 2}}, {0x0808, {0xFC}}, {0x0810, {0xA8}}, {0x0028, {1}}, {0x0809, {0x84}}},
	     240,
	     {{0, 0, "FFFFFFF4F4F4444444"}, {1, 0, "F4444F444444"}, {8, 0, "FFFFFF444444"}},
	     0x2ba15783},
	    {"80-column text",
	     {{0, 0x04}, {1, 0x50}, {2, 0x03}, {3, 0x27}, {4, 0x02}, {7, 0xF4}, {8, 0x20}, {12, 0x1E}, {13, 0x00}},
	     {{0x0000, {1}}, {0x004F, {2}}, {0x0050, {1}}, {0x1008, {0xFC}}, {0x1010, {0xA8}}, {0x0800, {0x80}}},
	     480,
	     {{0, 0, "FFFFFF444444"}, {0, 474, "F4F4F4"}, {8, 0, "FFFFFF"}},
	     0x69b0fd93},
	    {"Multicolour",
	     {{0, 0x00}, {1, 0x48}, {2, 0x00}, {4, 0x01}, {7, 0x05}, {8, 0x00}},
	     {{0x0000, {3}}, {0x0818, {0x2A, 0xF0}}},
	     256,
	     {{0, 0, "2222AAAA5555"}, {3, 0, "2222AAAA"}, {4, 0, "FFFF5555"}, {8, 0, "55555555"}},
	     0x6f039935},
	    {"Graphics 1",
	     {{0, 0x00}, {1, 0x40}, {2, 0x06}, {3, 0x80}, {4, 0x00}, {7, 0x04}, {8, 0x00}},
	     {{0x0008, {0xF0, 0x0F, 0xAA, 0x55, 0x81, 0x42, 0x24, 0x18}},
	      {0x1800, {1}},
	      {0x1822, {1}},
	      {0x2000, {0xF0}},
	      {0x2001, {0x6D}},
	      {0x1803, {8}},
	      {0x0040, {0x0F}}},
	     256,
	     {{0, 0, "FFFF44444444444444444444DDDD6666"}, {3, 0, "4F4F4F4F44444444"}, {10, 16, "F4F4F4F4"}},
	     0xb4600795},
	    {"Graphics 2",
	     {{0, 0x02}, {1, 0x40}, {2, 0x0E}, {3, 0xFF}, {4, 0x03}, {7, 0x01}, {8, 0x00}},
	     graphics2_vram,
	     256,
	     {{0, 0, "2222222211111111"}, {64, 0, "AAAA666611111111"}, {63, 0, "11111111"}},
	     0x04a3d645},
	    // Graphics 3: Graphics 2's tiles with a sprite mode 2 sprite: eight pixels of colour C from line 10.
	    {"Graphics 3",
	     {{0, 0x04}, {1, 0x40}, {2, 0x0E}, {3, 0xFF}, {4, 0x03}, {7, 0x01}, {8, 0x00}},
	     [] {
		     auto vram = graphics2_vram;
		     vram.push_back({0x7A00, {9, 100, 0, 0, 216}});
		     vram.push_back({0x7000, {0xFF}});
		     vram.push_back({0x7800, std::vector<uint8_t>(16, 0x0C)});
		     return vram;
	     }(),
	     256,
	     {{0, 0, "22222222"}, {64, 0, "AAAA6666"}, {10, 98, "11CCCCCCCC11"}, {11, 98, "111111111111"}},
	     0x795ed58d},
	    {"Graphics 4",
	     {{0, 0x06}, {1, 0x40}, {2, 0x1F}, {7, 0x00}, {8, 0x20}},
	     {{0x0000, {0x12, 0x34}}, {100 * 128 + 64, {0xF0}}, {191 * 128 + 127, {0x9E}}},
	     256,
	     {{0, 0, "12340000"}, {100, 126, "00F000"}, {191, 252, "009E"}},
	     0x21cafec2},
	    {"Graphics 5",
	     {{0, 0x08}, {1, 0x40}, {2, 0x1F}, {7, 0x00}, {8, 0x20}},
	     {{0x0000, {0x1B}}, {0x007F, {0xE4}}, {0x0080, {0x40}}},
	     512,
	     {{0, 0, "01230000"}, {0, 504, "00003210"}, {1, 0, "1000"}},
	     0x465deff7},
	    {"Graphics 6",
	     {{0, 0x0A}, {1, 0x40}, {2, 0x1F}, {7, 0x00}, {8, 0x20}},
	     {{0x0000, {0x12, 0x56}}, {0x10000, {0x34}}, {0x0080, {0x9A}}, {0x1107F, {0xBC}}},
	     512,
	     {{0, 0, "12345600"}, {1, 0, "9A00"}, {32, 508, "00BC"}},
	     0x7dbbba65},
	};
	return pictures;
}

} // namespace

TEST(V9938Picture, EveryModeFromAVRAMImage) {
	for(const auto &picture : mode_pictures()) {
		SCOPED_TRACE(picture.name);
		YamahaChip chip;
		build(chip.vdp, picture);
		const auto lines = capture_frame(chip.vdp, chip.target);
		expect_picture(lines, picture.width, picture.rows, yamaha_colour);
		EXPECT_EQ(checksum(lines), picture.checksum) << std::hex << checksum(lines);

		// The border is the backdrop's palette entry.
		int backdrop = 0;
		for(const auto &[reg, value] : picture.registers) {
			if(reg == 7) backdrop = value & 15;
		}
		for(const uint32_t level : chip.target.levels)
			ASSERT_EQ(level, yamaha_entry(backdrop));
	}
}

TEST(V9938Picture, Graphics7DirectColourAndSpriteColours) {
	YamahaChip chip;
	V9938 &vdp = chip.vdp;
	build(vdp, {"Graphics 7", {{0, 0x0E}, {1, 0x40}, {2, 0x1F}, {8, 0x20}}, {}, 256, {}, 0});
	// Display bytes 0..3 alternate between the banks: white, red, green, blue.
	load(vdp, 0x00000, {0xFF, 0xE0});
	load(vdp, 0x10000, {0x1C, 0x03});
	vdp.memory(0x00080) = 0x49; // Row 1: green 2, red 2, blue 1.
	// A sprite of colour 8, which in this mode comes from a fixed table.
	load(vdp, 0x7A00, {9, 20, 0, 0, 216});
	vdp.memory(0x7000) = 0x80;
	fill(vdp, 0x7800, 16, 0x08);

	const auto lines = capture_frame(vdp, chip.target);
	ASSERT_EQ(lines.size(), 192u);
	EXPECT_EQ(lines[0][0], rgb(255, 255, 255));
	EXPECT_EQ(lines[0][1], rgb(255, 0, 0));
	EXPECT_EQ(lines[0][2], rgb(0, 255, 0));
	EXPECT_EQ(lines[0][3], rgb(0, 0, 255));
	EXPECT_EQ(lines[1][0], rgb(73, 73, 85));
	EXPECT_EQ(lines[10][20], rgb(146, 255, 73));
	EXPECT_EQ(lines[10][21], rgb(0, 0, 0));
}

TEST(V9938Picture, SoftwareRendererShowsTheScreen) {
	V9938 vdp;
	auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(640, 480, 1.0f, 1.0f);
	vdp.set_scan_target(renderer->scan_target());

	// Graphics 7, 212 lines, a red border around a black screen with a white block in the middle.
	fill(vdp, 0, 0x20000, 0);
	set_register(vdp, 0, 0x0E);
	set_register(vdp, 1, 0x40);
	set_register(vdp, 2, 0x1F);
	set_register(vdp, 8, 0x22);
	set_register(vdp, 9, 0x80);
	set_register(vdp, 7, 0x01);
	set_register(vdp, 16, 1);
	vdp.write(2, 0x70);
	vdp.write(2, 0x00);
	for(uint32_t row = 86; row < 126; row++) {
		for(uint32_t x = 108; x < 148; x++)
			vdp.memory(((row * 256 + x) >> 1) | ((x & 1) << 16)) = 0xFF;
	}

	std::vector<uint8_t> rgba;
	int width = 0, height = 0;
	double aspect = 0.0;
	for(int frame = 0; frame < 30; frame++) {
		vdp.run_for(HalfCycles(FrameHalfCycles));
		renderer->render_frame(rgba, &width, &height, &aspect);
	}
	vdp.set_scan_target(nullptr);
	ASSERT_GT(width, 0);
	ASSERT_EQ(rgba.size(), size_t(width) * size_t(height) * 4);

	const auto at = [&](int x, int y) { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; };
	const uint8_t *centre = at(width / 2, height / 2);
	EXPECT_GT(centre[0], 200);
	EXPECT_GT(centre[1], 200);
	EXPECT_GT(centre[2], 200);
	const uint8_t *inside = at(width / 4, height / 3);
	EXPECT_LT(inside[0], 60);
	const uint8_t *corner = at(width / 30, height / 30);
	EXPECT_GT(corner[0], 200);
	EXPECT_LT(corner[1], 60);
}

TEST(V9938Picture, SlicedRunsDrawTheSameFrame) {
	// Every mode but the two text modes with sprites across the left edge, and a magnified one.
	for(const auto &picture : mode_pictures()) {
		SCOPED_TRACE(picture.name);
		const auto draw = [&](int slice) {
			YamahaChip chip;
			build(chip.vdp, picture);
			// Sprite mode 1 tables at 0x3F00 and 0x3800, sprite mode 2 at 0x7A00 and 0x7000.
			const bool mode2 = picture.registers[0].second & 0x0C;
			set_register(chip.vdp, 5, mode2 ? 0xF7 : 0x7E);
			set_register(chip.vdp, 6, mode2 ? 0x0E : 0x07);
			set_register(chip.vdp, 1, uint8_t(picture.registers[1].second | 0x01));
			load(chip.vdp, mode2 ? 0x7A00 : 0x3F00,
			     {20, 28, 0, 0x89, 20, 250, 0, 0x0C, 40, 100, 0, 0x03, 216, 0, 0, 0});
			fill(chip.vdp, 0x7800, 48, 0x8B);
			fill(chip.vdp, mode2 ? 0x7000 : 0x3800, 8, 0xA5);
			capture_frame(chip.vdp, chip.target, 262, slice);
			return chip.target.pixel_lines;
		};
		const auto whole = draw(0);
		for(const int slice : {1, 5}) {
			const auto sliced = draw(slice);
			ASSERT_EQ(sliced.size(), whole.size()) << "slice " << slice;
			EXPECT_EQ(checksum(sliced), checksum(whole)) << "slice " << slice;
		}
	}
}

TEST(V9938Picture, BlinkingText) {
	YamahaChip chip;
	V9938 &vdp = chip.vdp;
	build(vdp, mode_pictures()[1]);
	// Character 0 blinks: blink text colour 1, blink backdrop E.
	const auto first_pixels = [&](const std::vector<std::vector<uint32_t>> &lines) {
		return picture_row(lines[0], 0, 8, yamaha_colour);
	};

	// With register 13 at 0 the phase stays off.
	set_register(vdp, 13, 0x00);
	for(int frame = 0; frame < 3; frame++)
		EXPECT_EQ(first_pixels(capture_frame(vdp, chip.target)), "FFFFFF44");

	// 0x11: once the counter's first period has run out, on and off alternate frame by frame.
	set_register(vdp, 13, 0x11);
	vdp.run_for(HalfCycles(300 * FrameHalfCycles));
	const std::string a = first_pixels(capture_frame(vdp, chip.target));
	chip.target.clear();
	vdp.run_for(HalfCycles(FrameHalfCycles));
	const std::string b = first_pixels(chip.target.pixel_lines);
	EXPECT_NE(a, b);
	EXPECT_TRUE((a == "FFFFFF44" && b == "11111144") || (b == "FFFFFF44" && a == "11111144")) << a << " " << b;
}

// MARK: - Sprite mode 2.

TEST(V9938Sprites, EightALineAndTheNinthSpriteFlag) {
	YamahaChip chip;
	sprite_screen(chip);
	for(int n = 0; n < 10; n++)
		place_sprite(chip.vdp, n, 9, uint8_t(20 * n), uint8_t(n + 1));
	chip.vdp.memory(0x7A00 + 40) = 216;

	const auto lines = capture_frame(chip.vdp, chip.target);
	for(int n = 0; n < 8; n++)
		EXPECT_EQ(picture_row(lines[10], 20 * n, 8, yamaha_colour), std::string(8, "0123456789ABCDEF"[n + 1])) << n;
	EXPECT_EQ(picture_row(lines[10], 160, 8, yamaha_colour), "44444444");
	EXPECT_EQ(chip.vdp.peek_status() & 0x5F, 0x48);

	// 216 ends the scan; 208 is an ordinary position in this sprite mode.
	chip.vdp.read(1);
	sprite_screen(chip);
	place_sprite(chip.vdp, 0, 208, 0, 5);
	place_sprite(chip.vdp, 1, 9, 30, 6);
	place_sprite(chip.vdp, 2, 216, 60, 7);
	place_sprite(chip.vdp, 3, 9, 90, 8);
	const auto terminated = capture_frame(chip.vdp, chip.target);
	EXPECT_EQ(picture_row(terminated[10], 30, 2, yamaha_colour), "66");
	EXPECT_EQ(picture_row(terminated[10], 90, 2, yamaha_colour), "44");
	// Without an overflow the status holds the last sprite tested, the terminator notwithstanding.
	EXPECT_EQ(chip.vdp.peek_status() & 0x5F, 31);
}

TEST(V9938Sprites, ColourZeroIsTransparentUnlessTPIsSet) {
	for(const bool tp : {false, true}) {
		YamahaChip chip;
		sprite_screen(chip, tp ? 0x20 : 0x00);
		chip.vdp.memory(10 * 128) = 0x77; // Background pixels 0 and 1 of line 10 in colour 7.
		place_sprite(chip.vdp, 0, 9, 0, 0x00);
		const auto lines = capture_frame(chip.vdp, chip.target);
		EXPECT_EQ(picture_row(lines[10], 0, 4, yamaha_colour), tp ? "0000" : "7744") << tp;
	}
}

TEST(V9938Sprites, CombinedColoursAndCollisions) {
	YamahaChip chip;
	sprite_screen(chip);
	// Sprite 1 combines with sprite 0 (CC): where they overlap the colours are ORed; alone it shows its own.
	place_sprite(chip.vdp, 0, 9, 100, 0x01);
	place_sprite(chip.vdp, 1, 9, 104, 0x42);
	// Sprite 2, with IC, overlaps sprite 3 without colliding.
	place_sprite(chip.vdp, 2, 49, 50, 0x25);
	place_sprite(chip.vdp, 3, 49, 54, 0x06);
	chip.vdp.memory(0x7A00 + 16) = 216;
	auto lines = capture_frame(chip.vdp, chip.target);
	EXPECT_EQ(picture_row(lines[10], 98, 16, yamaha_colour), "4411113333222244");
	EXPECT_EQ(picture_row(lines[50], 48, 16, yamaha_colour), "4455555555666644");
	EXPECT_EQ(chip.vdp.peek_status() & 0x20, 0);

	// Without IC the two collide: the first collision's position is kept until status register 0 is read.
	fill(chip.vdp, 0x7800 + 32, 16, 0x05);
	lines = capture_frame(chip.vdp, chip.target);
	EXPECT_EQ(chip.vdp.peek_status() & 0x20, 0x20);
	EXPECT_EQ(status_register(chip.vdp, 3), 54);
	EXPECT_EQ(status_register(chip.vdp, 4), 0xFE);
	EXPECT_EQ(status_register(chip.vdp, 5), 50);
	EXPECT_EQ(status_register(chip.vdp, 6), 0xFC);
	EXPECT_EQ(status_register(chip.vdp, 0) & 0x20, 0x20);
	EXPECT_EQ(chip.vdp.peek_status() & 0x20, 0);
}

TEST(V9938Sprites, WideModesDoubleTheSprites) {
	YamahaChip chip;
	sprite_screen(chip);
	set_register(chip.vdp, 0, 0x08); // Graphics 5.
	chip.vdp.memory(0x7000) = 0xC1;
	place_sprite(chip.vdp, 0, 9, 10, 0x02);
	const auto lines = capture_frame(chip.vdp, chip.target);
	ASSERT_EQ(lines[10].size(), 512u);
	EXPECT_EQ(picture_row(lines[10], 18, 20, yamaha_colour), "44222244444444442244");
}

TEST(V9938Sprites, DisabledInTheBitmapModesOnly) {
	YamahaChip chip;
	sprite_screen(chip, 0x02);
	place_sprite(chip.vdp, 0, 9, 0, 0x03);
	EXPECT_EQ(picture_row(capture_frame(chip.vdp, chip.target)[10], 0, 2, yamaha_colour), "44");

	// Graphics 1 still shows its sprite mode 1 sprites: attributes at 0x3F00, patterns at 0x3800.
	set_register(chip.vdp, 0, 0x00);
	set_register(chip.vdp, 2, 0x06);
	set_register(chip.vdp, 3, 0x80);
	set_register(chip.vdp, 10, 0x00);
	set_register(chip.vdp, 4, 0x00);
	set_register(chip.vdp, 5, 0x7E);
	set_register(chip.vdp, 6, 0x07);
	load(chip.vdp, 0x3F00, {9, 0, 0, 0x03, 208});
	fill(chip.vdp, 0x3800, 8, 0xFF);
	EXPECT_EQ(picture_row(capture_frame(chip.vdp, chip.target)[10], 0, 2, yamaha_colour), "33");
}

} // namespace V9938Test
