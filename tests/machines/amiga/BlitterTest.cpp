// The Blitter, run by the chipset's slot schedule: its channel patterns slot by slot, the data path (shifts,
// masks, modulos, minterms, descending mode, fills), the zero flag, the 8 by 32 blit, and line drawing.

#include "ChipsetRig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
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

	// Every minterm value, A, B and C from their data registers: each bit of D is bit (4a + 2b + c) of the
	// minterms, and each of the eight inputs appears twice in the word.
	BlitterRig rig;
	rig.set_pointer(BLTDPTH, 0x2000);
	rig.write(BLTADAT, 0xff00);
	rig.write(BLTBDAT, 0xf0f0);
	rig.write(BLTCDAT, 0xcccc);
	for(int minterms = 0; minterms < 256; minterms++) {
		uint16_t expected = 0;
		for(int bit = 0; bit < 16; bit++) {
			const int input = (((0xff00 >> bit) & 1) << 2) | (((0xf0f0 >> bit) & 1) << 1) | ((0xcccc >> bit) & 1);
			expected |= uint16_t(((minterms >> input) & 1) << bit);
		}
		rig.write(BLTDMOD, uint16_t(-2)); // each blit's word at the same address
		rig.write(BLTCON0, uint16_t(USED | minterms));
		rig.write(BLTSIZE, (1 << 6) | 1);
		rig.run_blit();
		EXPECT_EQ(rig.peek(0x2000), expected) << std::hex << minterms;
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

// MARK: - Timelines.

// Everything a blit shows, colour clock by colour clock, for blits of every kind: area blits of each channel
// mask ascending and descending with shifts, masks, modulos, minterms and fills, lines in every octant, the
// 8 by 32 blit, registers written while a blit runs, and blits offered only the odd slots. What is seen is
// hashed: the destination areas of chip RAM, the four pointers and the height, BUSY and BZERO, and the
// blit interrupt at every colour clock; and, in a second run, the length of every wait the 68000 would
// make for a free slot. The hashes are recorded: a Blitter made faster must make every one of them again.
struct Blit {
	uint16_t control0 = 0, control1 = 0, size = 0;
	uint32_t a = 0x1000, b = 0x1400, c = 0x1800, d = 0x2000; // byte addresses
	uint16_t a_modulo = 0, b_modulo = 0, c_modulo = 0, d_modulo = 0;
	uint16_t first_mask = 0xffff, last_mask = 0xffff;
	uint16_t a_data = 0, b_data = 0, c_data = 0;
	// A register written `at` colour clocks after the blit starts, if `at` is not negative.
	int at = -1;
	uint16_t reg = 0, value = 0;
};

struct TimelineRig : BlitterRig {
	explicit TimelineRig(bool priority) {
		if(!priority) write(DMACON, BLTPRI);
		// Sources, destinations and the line bitmap filled with a pattern of no short period.
		uint32_t seed = 0x2468'ace1;
		for(uint32_t address = 0x0800; address < 0x4200; address += 2) {
			seed = seed * 1'103'515'245 + 12'345;
			poke(address, {uint16_t(seed >> 12)});
		}
	}

	void start(const Blit &blit) {
		write(INTREQ, 0x0040);
		set_pointer(BLTAPTH, blit.a);
		set_pointer(BLTBPTH, blit.b);
		set_pointer(BLTCPTH, blit.c);
		set_pointer(BLTDPTH, blit.d);
		write(BLTAMOD, blit.a_modulo);
		write(BLTBMOD, blit.b_modulo);
		write(BLTCMOD, blit.c_modulo);
		write(BLTDMOD, blit.d_modulo);
		write(BLTAFWM, blit.first_mask);
		write(BLTALWM, blit.last_mask);
		write(BLTADAT, blit.a_data);
		write(BLTBDAT, blit.b_data);
		write(BLTCDAT, blit.c_data);
		write(BLTCON0, blit.control0);
		write(BLTCON1, blit.control1);
		write(BLTSIZE, blit.size);
	}

	uint64_t hash = 0xcbf2'9ce4'8422'2325;
	void add(uint64_t value) {
		hash = (hash ^ value) * 0x0000'0100'0000'01b3;
		hash ^= hash >> 29;
	}
	void add_state() {
		const auto &blitter = chipset.blitter();
		for(int channel = 0; channel < 4; channel++)
			add(blitter.pointer(channel));
		add(uint64_t(blitter.height()));
		add(read(DMACONR) & 0x6000);
		add(read(INTREQR) & 0x0040);
		for(uint32_t address = 0x1f00; address < 0x2100; address += 2)
			add(peek(address));
		for(uint32_t address = 0x4000; address < 0x4100; address += 2)
			add(peek(address));
	}
};

uint64_t timeline(const std::vector<Blit> &blits, bool priority = true) {
	TimelineRig single(priority);
	for(const auto &blit : blits) {
		single.start(blit);
		for(int clock = 0; clock < 4000; clock++) {
			if(clock == blit.at) single.write(blit.reg, blit.value);
			single.chipset.run_for(HalfCycles(4));
			single.add_state();
			if(!single.chipset.blitter().height() && clock > blit.at) break;
		}
		single.chipset.run_for(HalfCycles(4 * 3));
		single.add_state();
	}

	TimelineRig waits(priority);
	for(const auto &blit : blits) {
		waits.start(blit);
		int64_t clocks = 0;
		while(waits.chipset.blitter().height() || clocks <= blit.at) {
			int64_t limit = LineCycles;
			if(clocks < blit.at) limit = std::min<int64_t>(limit, 4 * (blit.at - clocks));
			if(clocks == blit.at) waits.write(blit.reg, blit.value);
			const auto duration = waits.chipset.run_until_cpu_slot(HalfCycles(limit)).duration.as_integral();
			waits.add(uint64_t(duration));
			clocks += duration / 4;
		}
		waits.chipset.run_for(HalfCycles(4 * 3));
		waits.add_state();
	}
	return single.hash ^ (waits.hash * 3);
}

// Area blits of each channel mask, every second one with a fill; the minterms, shifts, masks, widths and
// modulos varied from blit to blit.
std::vector<Blit> area_blits(bool descending) {
	const uint16_t fills[] = {0x0000, 0x0008, 0x0010, 0x000c, 0x0018, 0x0014};
	std::vector<Blit> blits;
	for(int channels = 0; channels < 16; channels++) {
		Blit blit;
		const int width = 1 + (channels % 4), height = 2 + (channels % 3);
		const uint8_t minterms = uint8_t((channels * 0x1d + (descending ? 0x35 : 0)) ^ 0xca);
		blit.control0 = uint16_t((((channels * 5) & 15) << 12) | (channels << 8) | minterms);
		blit.control1 = uint16_t((((channels * 7 + 3) & 15) << 12) | (descending ? 0x0002 : 0) |
		                         ((channels & 1) ? fills[(channels >> 1) % 6] : 0));
		blit.size = uint16_t((height << 6) | width);
		blit.a_modulo = 2;
		blit.b_modulo = uint16_t(-4);
		blit.c_modulo = 4;
		blit.d_modulo = 6;
		blit.first_mask = uint16_t(0xff0f ^ (channels * 0x1111));
		blit.last_mask = uint16_t(0xf0ff ^ (channels * 0x0808));
		blit.a_data = 0x1234;
		blit.b_data = 0x8421;
		blit.c_data = 0x5a5a;
		if(descending) {
			blit.a += 0x40;
			blit.b += 0x40;
			blit.c += 0x40;
			blit.d += 0x40;
		}
		blits.push_back(blit);
	}
	return blits;
}

// A line from (x1, y1) to (x2, y2) in a bitmap of 8-byte rows at 0x4000, as draw_line sets it up, with the
// texture in B and the minterms given.
Blit line_blit(int x1, int y1, int x2, int y2, bool one_dot, uint16_t texture, uint8_t minterms) {
	const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
	const bool x_major = dx >= dy;
	const int major = x_major ? dx : dy, minor = x_major ? dy : dx;
	const bool left = x2 < x1, up = y2 < y1;
	const int octant = x_major ? (4 | (up ? 2 : 0) | (left ? 1 : 0)) : ((left ? 2 : 0) | (up ? 1 : 0));
	Blit blit;
	blit.c = blit.d = Bitmap + uint32_t(y1 * RowBytes + (x1 >> 4) * 2);
	blit.a = uint16_t(4 * minor - 2 * major);
	blit.a_modulo = uint16_t(4 * (minor - major));
	blit.b_modulo = uint16_t(4 * minor);
	blit.c_modulo = blit.d_modulo = RowBytes;
	blit.a_data = 0x8000;
	blit.b_data = texture;
	blit.control0 = uint16_t(((x1 & 15) << 12) | USEA | USEC | USED | minterms);
	blit.control1 = uint16_t((octant << 2) | (one_dot ? 2 : 0) | 1);
	blit.size = uint16_t(((major + 1) << 6) | 2);
	return blit;
}

TEST(AmigaBlitter, EveryKindOfBlitKeepsItsTimeline) {
	const auto ascending = area_blits(false), descending = area_blits(true);

	std::vector<Blit> lines;
	const int ends[][4] = {{2, 1, 29, 9},  {29, 9, 2, 1},  {2, 9, 29, 1},  {29, 1, 2, 9},
	                       {5, 2, 11, 30}, {11, 30, 5, 2}, {11, 2, 5, 30}, {5, 30, 11, 2}};
	for(size_t index = 0; index < std::size(ends); index++) {
		const auto &e = ends[index];
		lines.push_back(
		    line_blit(e[0], e[1], e[2], e[3], index & 1, uint16_t(0xf0f3 >> index), index & 2 ? 0x4a : 0xca));
	}

	std::vector<Blit> large;
	{
		Blit blit;
		blit.control0 = USEA | USEB | USEC | USED | 0x3000 | 0xca;
		blit.control1 = 0x2000;
		blit.size = (32 << 6) | 8;
		blit.c = blit.d = 0x1f00;
		large.push_back(blit);
		blit.control0 = USED | 0x0f;
		blit.control1 = 0;
		large.push_back(blit);
	}

	// Registers written while a blit runs: a smaller size, other channels, descending mode and fills, new
	// modulos and pointers, and the data of a channel that is not fetched.
	std::vector<Blit> written;
	{
		const std::tuple<int, uint16_t, uint16_t> writes[] = {
		    {9, BLTSIZE, (2 << 6) | 3},
		    {9, BLTSIZE, (1 << 6) | 1},
		    {5, BLTCON0, USEA | USED | 0x1000 | 0xf0},
		    {6, BLTCON0, USEB | USEC | 0x00ca},
		    {14, BLTCON0, 0x00ff},
		    {7, BLTCON1, 0x001a},
		    {8, BLTCON1, 0x0002},
		    {10, BLTDMOD, uint16_t(-8)},
		    {11, BLTAMOD, 10},
		    {12, BLTDPTH + 2, 0x2080},
		    {13, BLTAPTH + 2, 0x1100},
		    {6, BLTBDAT, 0x7777},
		    {7, BLTADAT, 0x00ff},
		    {9, BLTAFWM, 0x0ff0},
		};
		for(const auto &[at, reg, value] : writes) {
			Blit blit;
			blit.control0 = USEA | USEC | USED | 0x2000 | 0xe2;
			blit.control1 = 0x1000;
			blit.size = (4 << 6) | 4;
			blit.b_data = 0x3c3c;
			blit.d_modulo = 2;
			blit.at = at;
			blit.reg = reg;
			blit.value = value;
			written.push_back(blit);
		}
	}

	EXPECT_EQ(timeline(ascending), 16734908347238739403u);
	EXPECT_EQ(timeline(descending), 8074465144142456496u);
	EXPECT_EQ(timeline(lines), 18056073395479428952u);
	EXPECT_EQ(timeline(large), 10651798246427515924u);
	EXPECT_EQ(timeline(written), 18292154833368213094u);
	EXPECT_EQ(timeline(ascending, false), 5512390214370008219u);
	EXPECT_EQ(timeline(lines, false), 14837402041799879696u);
}

} // namespace
