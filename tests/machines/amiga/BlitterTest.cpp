// The Blitter, run by the chipset's slot schedule: its channel patterns slot by slot, the data path (shifts,
// masks, modulos, minterms, descending mode, fills), the zero flag, the 8 by 32 blit, and line drawing.

#include "ChipsetRig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace AmigaTest;

constexpr uint16_t USEA = 0x0800, USEB = 0x0400, USEC = 0x0200, USED = 0x0100;

// A rig in which every slot from 8 on is offered to the Blitter (BLTPRI, and nothing else but DMAEN).
struct BlitterRig : ChipsetRig {
	BlitterRig() {
		write(DMACON, SET | DMAEN | BLTEN | BLTPRI);
		run_to(30, 8);
	}

	// Runs the blit started last to its end and gives, for each slot offered to it, 'U' where it used the
	// bus and '-' where it left the slot to the 68000; the slot after the blit is not included.
	std::string slot_use() {
		std::string use;
		while(chipset.blitter().height()) {
			const int slots = int(chipset.run_until_cpu_slot(HalfCycles(LineCycles)).duration.as_integral() / 4);
			use += std::string(size_t(slots - 1), 'U');
			use += '-';
		}
		use.pop_back();
		return use;
	}

	void run_blit() {
		while(chipset.blitter().height())
			chipset.run_for(HalfCycles(LineCycles));
	}
};

TEST(AmigaBlitter, ChannelPatternsTakeTheirSlots) {
	// Blits of 2 words by 2 rows. A dash is a slot the Blitter left free; the last 'U' is the final cycle.
	const std::pair<uint16_t, const char *> cases[] = {
	    {USEA | USEB | USEC | USED, "UUUUUUUUUUUUUUUUU"}, // four times A B C D
	    {USEA | USED, "UUUUUUUU-U"},                      // A D four times, then one free slot
	    {USEA | USEB | USED, "UUUUUUUUUUUU-U"},
	    {USEA | USEC | USED, "UUUUUUUUUUUU-U"},
	    {USED, "U-U-U-U-U"},
	    {USEA, "U-U-U-U-U"},
	    {USEB, "U--U--U--U--U"},
	    {USEB | USEC | USED, "UUU-UUU-UUU-UUU-U"},
	    {USEA | USEB | USEC, "UUUUUUUUUUUUU"},
	    {0, "-----U"}, // a blit of no channel still runs its words
	};
	for(const auto &[channels, expected] : cases) {
		BlitterRig rig;
		rig.write(BLTCON0, channels | 0xf0);
		rig.write(BLTSIZE, (2 << 6) | 2);
		EXPECT_EQ(rig.slot_use(), expected) << std::hex << channels;
		EXPECT_TRUE(rig.read(INTREQR) & 0x0040);
	}
}

TEST(AmigaBlitter, DestinationWritesAreOneCycleLate) {
	BlitterRig rig;
	rig.poke(0x2000, {0xaaaa, 0xaaaa});
	rig.set_pointer(BLTDPTH, 0x2000);
	rig.write(BLTCON0, USED | 0xff);
	rig.write(BLTSIZE, (1 << 6) | 2);

	// Slot 8: the first D cycle computes its word but RAM is still old; the next D cycle writes it.
	rig.chipset.run_for(HalfCycles(4));
	EXPECT_EQ(rig.peek(0x2000), 0xaaaa);
	rig.chipset.run_for(HalfCycles(8));
	EXPECT_EQ(rig.peek(0x2000), 0xffff);
	EXPECT_EQ(rig.peek(0x2002), 0xaaaa);
	rig.run_blit();
	EXPECT_EQ(rig.peek(0x2002), 0xffff);
}

TEST(AmigaBlitter, ShiftsMasksAndModulos) {
	BlitterRig rig;
	// Two rows of two words, source rows 8 bytes apart and destination rows 6.
	rig.poke(0x1000, {0x1234, 0x5678, 0, 0, 0x9abc, 0xdef0});
	rig.poke(0x2000, {0xeeee, 0xeeee, 0xeeee, 0xeeee, 0xeeee});
	rig.set_pointer(BLTAPTH, 0x1000);
	rig.set_pointer(BLTDPTH, 0x2000);
	rig.write(BLTAMOD, 4);
	rig.write(BLTDMOD, 2);
	rig.write(BLTAFWM, 0xff0f);
	rig.write(BLTALWM, 0xf0ff);
	rig.write(BLTCON0, 0x4000 | USEA | USED | 0xf0); // D = A, shifted right by 4
	rig.write(BLTCON1, 0);
	rig.write(BLTSIZE, (2 << 6) | 2);
	rig.run_blit();

	// The masks apply before the shift; the shifter carries from row to row.
	EXPECT_EQ(rig.peek(0x2000), 0x0120);
	EXPECT_EQ(rig.peek(0x2002), 0x4507);
	EXPECT_EQ(rig.peek(0x2004), 0xeeee);
	EXPECT_EQ(rig.peek(0x2006), 0x89a0);
	EXPECT_EQ(rig.peek(0x2008), 0xcd0f);

	// Each pointer has moved on by its area and a modulo for every row, the last included.
	EXPECT_EQ(rig.chipset.blitter().pointer(Amiga::Blitter::A), (0x1000 >> 1) + 2 * (2 + 2));
	EXPECT_EQ(rig.chipset.blitter().pointer(Amiga::Blitter::D), (0x2000 >> 1) + 2 * (2 + 1));
	EXPECT_EQ(rig.read(DMACONR) & 0x6000, 0); // idle, and not every result zero
}

TEST(AmigaBlitter, OneWordRowsTakeBothMasks) {
	BlitterRig rig;
	rig.poke(0x1000, {0xffff});
	rig.set_pointer(BLTAPTH, 0x1000);
	rig.set_pointer(BLTDPTH, 0x2000);
	rig.write(BLTAFWM, 0xff00);
	rig.write(BLTALWM, 0x0ff0);
	rig.write(BLTCON0, USEA | USED | 0xf0);
	rig.write(BLTSIZE, (1 << 6) | 1);
	rig.run_blit();
	EXPECT_EQ(rig.peek(0x2000), 0x0f00);
}

TEST(AmigaBlitter, Minterms) {
	// D from A, B and C word by word: A = 0xFF00, B = 0xF0F0, C = 0xCCCC, read by DMA.
	const std::pair<uint8_t, uint16_t> cases[] = {
	    {0xf0, 0xff00}, {0xcc, 0xf0f0}, {0xaa, 0xcccc}, {0xca, 0xf0cc}, {0x00, 0x0000},
	    {0xff, 0xffff}, {0x80, 0xc000}, {0x5a, 0x33cc}, {0x01, 0x0003},
	};
	for(const auto &[minterms, expected] : cases) {
		BlitterRig rig;
		rig.poke(0x1000, {0xff00});
		rig.poke(0x1100, {0xf0f0});
		rig.poke(0x1200, {0xcccc});
		rig.set_pointer(BLTAPTH, 0x1000);
		rig.set_pointer(BLTBPTH, 0x1100);
		rig.set_pointer(BLTCPTH, 0x1200);
		rig.set_pointer(BLTDPTH, 0x2000);
		rig.write(BLTCON0, USEA | USEB | USEC | USED | minterms);
		rig.write(BLTSIZE, (1 << 6) | 1);
		rig.run_blit();
		EXPECT_EQ(rig.peek(0x2000), expected) << std::hex << int(minterms);
		EXPECT_EQ(bool(rig.read(DMACONR) & 0x2000), expected == 0);
	}
}

TEST(AmigaBlitter, DescendingModeRunsBackwardsAndShiftsLeft) {
	BlitterRig rig;
	rig.poke(0x1000, {0x1234, 0x5678, 0, 0x9abc, 0xdef0});
	// From the last word of the last row, rows 6 bytes apart in the source and 4 in the destination.
	rig.set_pointer(BLTAPTH, 0x1008);
	rig.set_pointer(BLTDPTH, 0x2006);
	rig.write(BLTAMOD, 2);
	rig.write(BLTDMOD, 0);
	rig.write(BLTCON0, 0x4000 | USEA | USED | 0xf0);
	rig.write(BLTCON1, 0x0002);
	rig.write(BLTSIZE, (2 << 6) | 2);
	rig.run_blit();

	// Each 32-bit row shifted left by 4, the bits of the row below (processed first) entering at the right.
	EXPECT_EQ(rig.peek(0x2004), 0xabcd);
	EXPECT_EQ(rig.peek(0x2006), 0xef00);
	EXPECT_EQ(rig.peek(0x2000), 0x2345);
	EXPECT_EQ(rig.peek(0x2002), 0x6789);
	EXPECT_EQ(rig.chipset.blitter().pointer(Amiga::Blitter::A), (0x1008u >> 1) - 2 * (2 + 1));
}

TEST(AmigaBlitter, AreaFills) {
	struct Case {
		uint16_t control1;
		uint16_t left, right;
		uint16_t expected_left, expected_right;
	};
	const Case cases[] = {
	    // Inclusive: both edges kept, the span between them filled across the word boundary.
	    {0x000a, 0x0008, 0x1000, 0x000f, 0xf000},
	    // Exclusive: the right-hand edge kept, the left-hand one dropped.
	    {0x0012, 0x0008, 0x1000, 0x0007, 0xf000},
	    // Both fill bits: exclusive.
	    {0x001a, 0x0008, 0x1000, 0x0007, 0xf000},
	    // A carry in (FCI) starts the row filled.
	    {0x000e, 0x0810, 0x0000, 0xf81f, 0xffff},
	    // Edges within one word.
	    {0x000a, 0x0000, 0x0810, 0x0000, 0x0ff0},
	    {0x0012, 0x0000, 0x0810, 0x0000, 0x07f0},
	};
	for(const auto &c : cases) {
		BlitterRig rig;
		rig.poke(0x1000, {c.left, c.right});
		// Fills run from right to left: descending, from the row's last word.
		rig.set_pointer(BLTAPTH, 0x1002);
		rig.set_pointer(BLTDPTH, 0x2002);
		rig.write(BLTCON0, USEA | USED | 0xf0);
		rig.write(BLTCON1, c.control1);
		rig.write(BLTSIZE, (1 << 6) | 2);
		rig.run_blit();
		EXPECT_EQ(rig.peek(0x2000), c.expected_left) << std::hex << c.control1;
		EXPECT_EQ(rig.peek(0x2002), c.expected_right) << std::hex << c.control1;
	}
}

TEST(AmigaBlitter, ZeroFlagAndBlitsWithoutDestination) {
	BlitterRig rig;
	rig.write(BLTCON0, USED | 0x00);
	rig.write(BLTSIZE, (1 << 6) | 4);
	rig.run_blit();
	EXPECT_EQ(rig.read(DMACONR) & 0x6000, 0x2000);

	// A blit without D reads and drops its words: no result, so the flag stays set.
	rig.write(BLTCON0, USEA | 0xff);
	rig.write(BLTSIZE, (1 << 6) | 4);
	rig.run_blit();
	EXPECT_EQ(rig.read(DMACONR) & 0x6000, 0x2000);
}

TEST(AmigaBlitter, EightByThirtyTwoCompletesInItsFirstSlot) {
	BlitterRig rig;
	rig.set_pointer(BLTDPTH, 0x2000);
	rig.write(BLTCON0, USED | 0xff);
	rig.write(BLTSIZE, (32 << 6) | 8);
	EXPECT_EQ(rig.chipset.blitter().height(), 32);
	rig.chipset.run_for(HalfCycles(4));
	EXPECT_EQ(rig.chipset.blitter().height(), 0);
	EXPECT_TRUE(rig.read(INTREQR) & 0x0040);
	EXPECT_EQ(rig.peek(0x2000 + 2 * 255), 0xffff);
	EXPECT_EQ(rig.peek(0x2000 + 2 * 256), 0x0000);

	// 8 by 31 takes its slots.
	rig.write(BLTSIZE, (31 << 6) | 8);
	rig.chipset.run_for(HalfCycles(4));
	EXPECT_EQ(rig.chipset.blitter().height(), 31);
}

TEST(AmigaBlitter, SizeWrittenDuringABlit) {
	// A new size changes the blit in progress without restarting it.
	{
		BlitterRig rig;
		rig.set_pointer(BLTDPTH, 0x2000);
		rig.write(BLTCON0, USED | 0xff);
		rig.write(BLTSIZE, (4 << 6) | 4);
		rig.chipset.run_for(HalfCycles(4 * 6)); // three words
		rig.write(BLTSIZE, (2 << 6) | 4);
		rig.run_blit();
		EXPECT_EQ(rig.peek(0x2000 + 2 * 7), 0xffff);
		EXPECT_EQ(rig.peek(0x2000 + 2 * 8), 0x0000);
	}
	// One made smaller than what is already done ends at the next row's end; 8 by 32 then ends at once.
	{
		BlitterRig rig;
		rig.set_pointer(BLTDPTH, 0x2000);
		rig.write(BLTCON0, USED | 0xff);
		rig.write(BLTSIZE, (100 << 6) | 16);
		rig.chipset.run_for(HalfCycles(LineCycles * 6)); // about 40 rows
		ASSERT_NE(rig.chipset.blitter().height(), 0);
		rig.write(BLTSIZE, (32 << 6) | 8);
		rig.chipset.run_for(HalfCycles(8));
		EXPECT_EQ(rig.chipset.blitter().height(), 0);
	}
}

// MARK: - Lines.

// A line drawn as the Blitter's documentation has it set up: octant, error term and modulos from the
// deltas; A a single pixel, B the texture, C and D the bitmap. Returns the bitmap's set pixels.
constexpr int RowBytes = 8;
constexpr uint32_t Bitmap = 0x4000;

void draw_line(ChipsetRig &rig, int x1, int y1, int x2, int y2, bool one_dot) {
	const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
	const bool x_major = dx >= dy;
	const int major = x_major ? dx : dy, minor = x_major ? dy : dx;
	// SUD: the major axis is horizontal; then AUL is left and SUL up; otherwise AUL up and SUL left.
	const bool left = x2 < x1, up = y2 < y1;
	const int octant = x_major ? (4 | (up ? 2 : 0) | (left ? 1 : 0)) : ((left ? 2 : 0) | (up ? 1 : 0));

	rig.set_pointer(BLTCPTH, Bitmap + uint32_t(y1 * RowBytes + (x1 >> 4) * 2));
	rig.set_pointer(BLTDPTH, Bitmap + uint32_t(y1 * RowBytes + (x1 >> 4) * 2));
	rig.write(BLTAPTH, 0);
	rig.write(BLTAPTL, uint16_t(4 * minor - 2 * major));
	rig.write(BLTAMOD, uint16_t(4 * (minor - major)));
	rig.write(BLTBMOD, uint16_t(4 * minor));
	rig.write(BLTCMOD, RowBytes);
	rig.write(BLTDMOD, RowBytes);
	rig.write(BLTADAT, 0x8000);
	rig.write(BLTBDAT, 0xffff);
	rig.write(BLTAFWM, 0xffff);
	rig.write(BLTALWM, 0xffff);
	rig.write(BLTCON0, uint16_t(((x1 & 15) << 12) | USEA | USEC | USED | 0xca));
	rig.write(BLTCON1, uint16_t((octant << 2) | (one_dot ? 2 : 0) | 1));
	rig.write(BLTSIZE, uint16_t(((major + 1) << 6) | 2));
}

std::set<std::pair<int, int>> set_pixels(const ChipsetRig &rig) {
	std::set<std::pair<int, int>> pixels;
	for(int y = 0; y < 32; y++) {
		for(int x = 0; x < RowBytes * 8; x++) {
			if(rig.peek(Bitmap + uint32_t(y * RowBytes + (x >> 4) * 2)) & (0x8000 >> (x & 15))) pixels.insert({x, y});
		}
	}
	return pixels;
}

// Bresenham's line, each pixel plotted before the step after it; with `one_dot`, only the first pixel of each
// step along y.
std::set<std::pair<int, int>> bresenham(int x1, int y1, int x2, int y2, bool one_dot) {
	std::set<std::pair<int, int>> pixels;
	const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1), sx = x2 < x1 ? -1 : 1, sy = y2 < y1 ? -1 : 1;
	const bool x_major = dx >= dy;
	const int major = x_major ? dx : dy, minor = x_major ? dy : dx;
	int error = 2 * minor - major, x = x1, y = y1;
	bool draw = true;
	for(int step = 0; step <= major; step++) {
		if(draw) pixels.insert({x, y});
		if(one_dot) draw = false;
		const bool minor_step = error >= 0;
		error += minor_step ? 2 * (minor - major) : 2 * minor;
		if(x_major) {
			x += sx;
			if(minor_step) {
				y += sy;
				draw = true;
			}
		} else {
			y += sy;
			draw = true;
			if(minor_step) x += sx;
		}
	}
	return pixels;
}

TEST(AmigaBlitter, DrawsLinesInEveryOctant) {
	const int lines[][4] = {
	    {2, 1, 29, 9},  {29, 9, 2, 1},   {2, 9, 29, 1},  {29, 1, 2, 9},  // shallow, all four directions
	    {5, 2, 11, 30}, {11, 30, 5, 2},  {11, 2, 5, 30}, {5, 30, 11, 2}, // steep
	    {14, 3, 18, 3}, {20, 4, 20, 12}, {30, 30, 1, 1}, {17, 5, 17, 5}, // flat, vertical, diagonal, one pixel
	};
	for(const auto &line : lines) {
		BlitterRig rig;
		draw_line(rig, line[0], line[1], line[2], line[3], false);
		rig.run_blit();
		EXPECT_EQ(set_pixels(rig), bresenham(line[0], line[1], line[2], line[3], false))
		    << line[0] << "," << line[1] << " to " << line[2] << "," << line[3];
		EXPECT_TRUE(rig.read(INTREQR) & 0x0040);
	}
}

TEST(AmigaBlitter, OneDotLinesDrawOnePixelPerRow) {
	BlitterRig rig;
	draw_line(rig, 3, 2, 40, 9, true);
	EXPECT_EQ(rig.slot_use().substr(0, 4), "UU--"); // the first pixel read and drawn, the next two only moves
	const auto pixels = set_pixels(rig);
	EXPECT_EQ(pixels, bresenham(3, 2, 40, 9, true));
	std::set<int> rows;
	for(const auto &pixel : pixels)
		EXPECT_TRUE(rows.insert(pixel.second).second) << "two pixels in row " << pixel.second;
}

} // namespace
