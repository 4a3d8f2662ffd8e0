// The Amiga's display: bitplane DMA slot by slot, then whole pictures as the CRT receives them: playfields in
// low and high resolution, scroll delays, extra half-brite, hold-and-modify, dual playfield, sprites with
// their priorities and attachment, and collisions.

#include "ChipsetRig.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace AmigaTest;

// MARK: - Fetch slots.

// The Part's fetch order within an eight-slot unit: which plane (1..6) each position fetches, 0 for none.
constexpr int low_resolution_order[8] = {0, 4, 6, 2, 0, 3, 5, 1};
constexpr int high_resolution_order[8] = {4, 2, 3, 1, 4, 2, 3, 1};

// The slots a line's bitplane fetch uses: from DDFSTRT to the end of the first unit at or after DDFSTOP.
std::set<int> fetch_slots(bool hires, int planes, int start, int stop) {
	std::set<int> slots;
	const int last_unit = start + ((stop - start + 7) / 8) * 8;
	for(int slot = start; slot < last_unit + 8; slot++) {
		const int plane = (hires ? high_resolution_order : low_resolution_order)[(slot - start) & 7];
		if(plane && plane <= planes) slots.insert(slot);
	}
	return slots;
}

TEST(AmigaBitplanes, FetchSlots) {
	struct Case {
		uint16_t bplcon0;
		int start, stop;
		bool hires;
		int planes;
	};
	const Case cases[] = {
	    {0x4000, 0x38, 0xd0, false, 4},                                // 20 units, positions 1, 3, 5 and 7
	    {0x6000, 0x38, 0xd0, false, 6},                                // positions 0 and 4 left free
	    {0x1000, 0x38, 0xd4, false, 1},                                // a stop inside a unit: one more unit, to 0xDF
	    {0x2000, 0x40, 0x40, false, 2},                                // start and stop together: one unit
	    {0x7000, 0x38, 0xd0, false, 4},                                // a count of 7 fetches four planes
	    {0xc000, 0x3c, 0xd4, true, 4},                                 // high resolution: every slot of the window
	    {0xa000, 0x3c, 0xd4, true, 2},  {0xe000, 0x3c, 0xd4, true, 4}, // high resolution never fetches planes 5 and 6
	};
	for(const auto &c : cases) {
		ChipsetRig rig;
		rig.write(DIWSTRT, 0x2c81);
		rig.write(DIWSTOP, 0x2cc1);
		rig.write(DDFSTRT, uint16_t(c.start));
		rig.write(DDFSTOP, uint16_t(c.stop));
		rig.write(BPLCON0, c.bplcon0);
		rig.write(DMACON, SET | DMAEN | BPLEN);
		rig.run_to(50, 0);

		std::set<int> used = fetch_slots(c.hires, c.planes, c.start, c.stop);
		used.insert({1, 3, 5, 7});
		std::vector<int> expected;
		for(int slot = 0; slot < 227; slot++)
			if(!used.count(slot)) expected.push_back(slot);
		EXPECT_EQ(rig.free_slots_to(227), expected) << std::hex << c.bplcon0 << " " << c.start << " " << c.stop;
	}
}

TEST(AmigaBitplanes, AStopBeforeTheStartFetchesFromTheStopOn) {
	ChipsetRig rig;
	rig.write(DIWSTRT, 0x2c81);
	rig.write(DIWSTOP, 0x2cc1);
	rig.write(DDFSTRT, 0x80);
	rig.write(DDFSTOP, 0x48);
	rig.write(BPLCON0, 0x1000);
	rig.write(DMACON, SET | DMAEN | BPLEN);
	rig.run_to(50, 0);

	// From the stop slot to the end of the first unit at or after it, units counted from the last line's
	// start (0x80); then from the start slot to the line's end.
	std::set<int> used = {1, 3, 5, 7};
	for(int slot = 0x48; slot < 0x50; slot++)
		if(((slot - 0x80) & 7) == 7) used.insert(slot);
	for(int slot = 0x80; slot < 227; slot++)
		if(((slot - 0x80) & 7) == 7) used.insert(slot);
	std::vector<int> expected;
	for(int slot = 0; slot < 227; slot++)
		if(!used.count(slot)) expected.push_back(slot);
	EXPECT_EQ(rig.free_slots_to(227), expected);
}

// The slots of `slots` from `first` on.
std::set<int> from_slot(const std::set<int> &slots, int first, int end = 227) {
	std::set<int> result;
	for(const int slot : slots)
		if(slot >= first && slot < end) result.insert(slot);
	return result;
}

// Every slot from `first` to the line's end not in `used`.
std::vector<int> free_slots_from(int first, const std::set<int> &used) {
	std::vector<int> slots;
	for(int slot = first; slot < 227; slot++)
		if(!used.count(slot) && (slot > 7 || !(slot & 1))) slots.push_back(slot);
	return slots;
}

TEST(AmigaBitplanes, FetchRegistersWrittenMidLineActFromTheNextSlot) {
	// Four low-resolution planes from 0x38 to 0xD0; at slot 0x61 (or half-way through it) one write.
	constexpr int Slot = 0x61;
	const std::set<int> four = fetch_slots(false, 4, 0x38, 0xd0);
	struct Case {
		uint16_t reg, value;
		bool dma_before;
		std::set<int> used; // from slot 0x61 on
	};
	const Case cases[] = {
	    {DMACON, BPLEN, true, {}},                                                   // bitplane DMA off: nothing more
	    {DMACON, SET | BPLEN, false, from_slot(four, Slot)},                         // on: the window ran meanwhile
	    {BPLCON0, 0x1000, true, from_slot(fetch_slots(false, 1, 0x38, 0xd0), Slot)}, // one plane
	    {DDFSTOP, 0x68, true, from_slot(fetch_slots(false, 4, 0x38, 0x68), Slot)},   // an earlier stop
	    // A new start not yet reached: units from there on, the stop as before.
	    {DDFSTRT, 0x84, true,
	     [&] {
		     std::set<int> used = from_slot(four, Slot, 0x84);
		     used.merge(fetch_slots(false, 4, 0x84, 0xd0));
		     return used;
	     }()},
	};
	for(const bool half_way : {false, true}) {
		for(const auto &c : cases) {
			ChipsetRig rig;
			rig.write(DIWSTRT, 0x2c81);
			rig.write(DIWSTOP, 0x2cc1);
			rig.write(DDFSTRT, 0x38);
			rig.write(DDFSTOP, 0xd0);
			rig.write(BPLCON0, 0x4000);
			rig.write(DMACON, SET | DMAEN | (c.dma_before ? BPLEN : 0));
			rig.run_to(50, Slot);
			// Two half-cycles into a slot, the slot has not yet run: the write still reaches it.
			if(half_way) rig.chipset.run_for(HalfCycles(2));
			rig.write(c.reg, c.value);
			EXPECT_EQ(rig.free_slots_to(227), free_slots_from(Slot, c.used))
			    << std::hex << c.reg << " " << c.value << (half_way ? " half-way" : "");
		}
	}
}

TEST(AmigaBitplanes, ACopperWriteToTheFetchWindowActsFromTheSlotAfterIt) {
	// One low-resolution plane from 0x38. The Copper's wait ends at 0x60 (a slot it leaves free); its MOVE
	// of DDFSTRT takes 0x62 and 0x64, and the last WAIT 0x66 and 0x68. The new start, 0x3C, lies behind the
	// beam: this line's units keep their places; the next line's start from 0x3C. The line is looked at
	// from its start, and from 0x70 after one run across the Copper's write.
	for(const int first : {0, 0x70}) {
		ChipsetRig rig;
		rig.write(DIWSTRT, 0x2c81);
		rig.write(DIWSTOP, 0x2cc1);
		rig.write(DDFSTRT, 0x38);
		rig.write(DDFSTOP, 0xd0);
		rig.write(BPLCON0, 0x1000);
		rig.copper_list(0x1000, {wait(50, 0x60), move(DDFSTRT, 0x3c), end_of_list()});
		rig.write(DMACON, SET | DMAEN | BPLEN | COPEN);
		rig.write(COPJMP1, 0);
		rig.run_to(50, 0);
		rig.run_to(50, first);

		std::set<int> used = fetch_slots(false, 1, 0x38, 0xd0);
		used.insert({1, 3, 5, 7, 0x62, 0x64, 0x66, 0x68});
		EXPECT_EQ(rig.free_slots_to(227), free_slots_from(first, used)) << first;

		rig.run_to(51, 0);
		used = fetch_slots(false, 1, 0x3c, 0xd0);
		used.insert({1, 3, 5, 7});
		EXPECT_EQ(rig.free_slots_to(227), free_slots_from(0, used)) << first;
	}
}

TEST(AmigaBitplanes, ModulosApplyAfterLinesThatFetched) {
	ChipsetRig rig;
	rig.write(DIWSTRT, 0x2c81);
	rig.write(DIWSTOP, 0x2cc1);
	rig.write(DDFSTRT, 0x38);
	rig.write(DDFSTOP, 0xd0);
	rig.write(BPLCON0, 0x2000);
	rig.write(BPL1MOD, 10);
	rig.write(BPL2MOD, 0xfffe);
	rig.write(DMACON, SET | DMAEN | BPLEN);
	rig.run_to(40, 0);
	rig.set_pointer(BPL1PTH, 0x10000);
	rig.set_pointer(BPL1PTH + 4, 0x20000);
	rig.set_pointer(BPL1PTH + 8, 0x30000);

	// Outside the window: nothing moves.
	rig.run_to(44, 0);
	EXPECT_EQ(rig.chipset.bitplanes().pointer(0), 0x10000u >> 1);

	// Each line inside: twenty words, then the modulo of the plane's playfield; planes not fetched move by
	// their modulo alone.
	rig.run_to(46, 0);
	EXPECT_EQ(rig.chipset.bitplanes().pointer(0), (0x10000u >> 1) + 2 * (20 + 5));
	EXPECT_EQ(rig.chipset.bitplanes().pointer(1), (0x20000u >> 1) + 2 * (20 - 1));
	EXPECT_EQ(rig.chipset.bitplanes().pointer(2), (0x30000u >> 1) + 2 * 5);
}

// MARK: - Pictures.

// A 320 by 256 window at its usual place (DIWSTRT 0x2C81, DIWSTOP 0x2CC1), planes of 80-byte rows at
// 0x10000 + 0x5000 per plane and sprite lists at 0x40000 + 0x400 per sprite, the Copper setting every
// pointer at the start of each frame.
struct DisplayRig : ChipsetRig {
	static constexpr uint32_t Planes = 0x10000, PlaneStride = 0x5000;
	static constexpr uint32_t Sprites = 0x40000, SpriteStride = 0x400;
	static constexpr int FirstLine = 0x2c;
	const bool hires;
	const uint32_t row_bytes;

	explicit DisplayRig(uint16_t bplcon0) : hires(bplcon0 & 0x8000), row_bytes(hires ? 80 : 40) {
		write(DIWSTRT, 0x2c81);
		write(DIWSTOP, 0x2cc1);
		write(DDFSTRT, hires ? 0x3c : 0x38);
		write(DDFSTOP, hires ? 0xd4 : 0xd0);
		write(BPLCON0, bplcon0);
		write(BPLCON2, 0x0024); // sprites in front of both playfields

		std::vector<uint16_t> list;
		for(uint16_t plane = 0; plane < 6; plane++) {
			const uint32_t address = Planes + plane * PlaneStride;
			list.insert(list.end(), {uint16_t(BPL1PTH + 4 * plane), uint16_t(address >> 16),
			                         uint16_t(BPL1PTH + 4 * plane + 2), uint16_t(address)});
		}
		for(uint16_t sprite = 0; sprite < 8; sprite++) {
			const uint32_t address = Sprites + sprite * SpriteStride;
			list.insert(list.end(), {uint16_t(SPR0PTH + 4 * sprite), uint16_t(address >> 16),
			                         uint16_t(SPR0PTH + 4 * sprite + 2), uint16_t(address)});
		}
		list.insert(list.end(), {0xffff, 0xfffe});
		poke(0x1000, list);
		set_pointer(COP1LCH, 0x1000);
		write(DMACON, SET | DMAEN | BPLEN | COPEN | SPREN);
	}

	// Plane `plane` (1..6), picture row `row`, from word `word` on.
	void plane_words(int plane, int row, const std::vector<uint16_t> &words, int word = 0) {
		poke(Planes + uint32_t(plane - 1) * PlaneStride + uint32_t(row) * row_bytes + uint32_t(word) * 2, words);
	}

	// Sprite `index` at picture row `row` and low-resolution column `column` of the window, one (DATA, DATB)
	// pair per line.
	void sprite(int index, int row, int column, const std::vector<std::pair<uint16_t, uint16_t>> &lines,
	            bool attach = false) {
		const int v_start = FirstLine + row, v_stop = v_start + int(lines.size());
		const int h_start = 0x80 + column;
		std::vector<uint16_t> words = {uint16_t(((v_start & 0xff) << 8) | ((h_start >> 1) & 0xff)),
		                               uint16_t(((v_stop & 0xff) << 8) | (attach ? 0x80 : 0) | ((v_start >> 6) & 4) |
		                                        ((v_stop >> 7) & 2) | (h_start & 1))};
		for(const auto &[data, datb] : lines)
			words.insert(words.end(), {data, datb});
		words.insert(words.end(), {0, 0});
		poke(Sprites + uint32_t(index) * SpriteStride, words);
	}

	std::vector<std::vector<uint16_t>> frame() {
		run_frames(3);
		return picture();
	}
};

const std::vector<std::pair<uint16_t, char>> legend = {{0x000, '.'}, {0xfff, 'W'}, {0xf00, 'R'}, {0x0f0, 'G'},
                                                       {0x00f, 'B'}, {0xff0, 'Y'}, {0x0ff, 'C'}, {0xf0f, 'M'}};

TEST(AmigaDisplay, LowResolutionPlaneFillsTheWindow) {
	DisplayRig rig(0x1200);
	rig.write(COLOR00 + 2, 0xfff);
	for(int word = 0; word < 20; word++) {
		rig.plane_words(1, 0, {0xf0f0}, word);
		rig.plane_words(1, 1, {0x0f0f}, word);
	}
	rig.plane_words(1, 255, {0x8001});

	const auto picture = rig.frame();
	ASSERT_EQ(picture.size(), 256u);
	ASSERT_EQ(picture[0].size(), 640u);
	std::string first, second;
	for(int word = 0; word < 20; word++) {
		first += "WWWW....WWWW....";
		second += "....WWWW....WWWW";
	}
	EXPECT_EQ(as_text(picture[0], legend), first);
	EXPECT_EQ(as_text(picture[1], legend), second);
	EXPECT_EQ(as_text(picture[2], legend), std::string(320, '.'));
	EXPECT_EQ(as_text(picture[255], legend, 0, 20), "W..............W....");
}

TEST(AmigaDisplay, HighResolutionPlane) {
	DisplayRig rig(0x9200);
	rig.write(COLOR00 + 2, 0xfff);
	for(int word = 0; word < 40; word++)
		rig.plane_words(1, 0, {0xaaaa}, word);
	rig.plane_words(1, 1, {0xff00}, 39);

	const auto picture = rig.frame();
	ASSERT_EQ(picture.size(), 256u);
	ASSERT_EQ(picture[0].size(), 640u);
	std::string alternate;
	for(int pixel = 0; pixel < 320; pixel++)
		alternate += "W.";
	EXPECT_EQ(as_text(picture[0], legend, 0, SIZE_MAX, 1), alternate);
	EXPECT_EQ(as_text(picture[1], legend, 624, SIZE_MAX, 1), "WWWWWWWW........");
}

TEST(AmigaDisplay, ScrollDelays) {
	// Playfield 1 (plane 1) delayed by 3 pixels, playfield 2 (plane 2) by 9: each shows, in the first pixels
	// of each unit, the end of its previous unit, and zeros at the start of the line.
	DisplayRig rig(0x2200);
	rig.write(COLOR00 + 2, 0xf00);
	rig.write(COLOR00 + 4, 0x00f);
	rig.write(COLOR00 + 6, 0xf0f);
	rig.write(BPLCON1, 0x0093);
	rig.plane_words(1, 0, {0xffff, 0x0001});
	rig.plane_words(2, 0, {0xc000, 0x0000, 0x0003});

	const auto picture = rig.frame();
	ASSERT_EQ(picture.size(), 256u);
	// Plane 1's word 0xFFFF shows in pixels 3..18 and its next unit's last pixel at 34; plane 2's top two
	// pixels at 9 and 10 (magenta where both planes are set), its third unit's last two at 55 and 56.
	EXPECT_EQ(as_text(picture[0], legend, 0, 60), "...RRRRRRMMRRRRRRRR...............R....................BB...");
}

TEST(AmigaDisplay, ScrollDelayCarriesEveryPlaneIntoTheNextUnit) {
	// On screens of one to six planes, the last pixel of the top plane's first word, delayed by 3, shows at
	// pixel 18: in the next unit, whose own words are all 0.
	for(int planes = 1; planes <= 6; planes++) {
		DisplayRig rig(uint16_t((planes << 12) | 0x0200));
		// Six planes are extra half-brite: plane 6 alone shows COLOR00 halved.
		const uint16_t background = planes == 6 ? 0x0ee : 0x000, shown = planes == 6 ? 0x077 : 0xfff;
		rig.write(COLOR00, background);
		if(planes < 6) rig.write(uint16_t(COLOR00 + 2 * (1 << (planes - 1))), shown);
		rig.write(BPLCON1, 0x0033);
		rig.plane_words(planes, 0, {0x0001});

		const auto row = rig.frame().at(0);
		for(size_t pixel = 0; pixel < 40; pixel++)
			EXPECT_EQ(row[2 * pixel], pixel == 18 ? shown : background) << planes << " planes, pixel " << pixel;
	}
}

TEST(AmigaDisplay, AShifterThatRunsEmptyShowsTheBackgroundToTheWindowsEnd) {
	// Every row of plane 1 is set; the Copper moves DDFSTOP in to 0x90 for row 5 alone, so that row's fetch
	// ends after twelve units and the rest of its window is COLOR00, whatever the rows before it showed
	// there, in low and high resolution.
	for(const uint16_t bplcon0 : {uint16_t(0x1200), uint16_t(0x9200)}) {
		DisplayRig rig(bplcon0);
		rig.write(COLOR00 + 2, 0xfff);
		for(int row = 0; row < 256; row++) {
			for(int word = 0; word < int(rig.row_bytes / 2); word++)
				rig.plane_words(1, row, {0xffff}, word);
		}
		std::vector<uint16_t> list;
		for(const auto &words : {wait(DisplayRig::FirstLine + 5, 0x07), move(DDFSTOP, 0x0090),
		                         wait(DisplayRig::FirstLine + 6, 0x07), move(DDFSTOP, rig.hires ? 0xd4 : 0xd0)}) {
			list.insert(list.end(), words.begin(), words.end());
		}
		list.insert(list.end(), {0xffff, 0xfffe});
		rig.poke(0x1000 + 2 * 14 * 4, list);

		const auto picture = rig.frame();
		ASSERT_EQ(picture.size(), 256u);
		const size_t shown = rig.hires ? 384 : 192; // twelve units of 32 or 16 pixels
		const std::string full(rig.hires ? 640 : 320, 'W');
		const size_t step = rig.hires ? 1 : 2;
		EXPECT_EQ(as_text(picture[4], legend, 0, SIZE_MAX, step), full) << std::hex << bplcon0;
		EXPECT_EQ(as_text(picture[5], legend, 0, SIZE_MAX, step),
		          std::string(shown, 'W') + std::string(full.size() - shown, '.'))
		    << std::hex << bplcon0;
	}
}

TEST(AmigaDisplay, ExtraHalfBrite) {
	DisplayRig rig(0x6200);
	rig.write(COLOR00 + 2, 0xe84);
	rig.write(COLOR00 + 62, 0xace);
	// Pixel 0: plane 1; pixel 1: planes 1 and 6; pixel 2: planes 1 to 5; pixel 3: all six.
	rig.plane_words(1, 0, {0xf000});
	for(int plane = 2; plane <= 5; plane++)
		rig.plane_words(plane, 0, {0x3000});
	rig.plane_words(6, 0, {0x5000});

	const auto row = rig.frame().at(0);
	EXPECT_EQ(row[0], 0xe84);
	EXPECT_EQ(row[2], 0x742);
	EXPECT_EQ(row[4], 0xace);
	EXPECT_EQ(row[6], 0x567);
	EXPECT_EQ(row[8], 0x000);
}

TEST(AmigaDisplay, HoldAndModify) {
	DisplayRig rig(0x6a00);
	rig.write(COLOR00 + 6, 0x123);
	// Row 0: COLOR03, then red set to 15, then blue set to 0. Row 1: green set to 9 from the border colour.
	rig.plane_words(1, 0, {0xc000});
	rig.plane_words(2, 0, {0xc000});
	rig.plane_words(3, 0, {0x4000});
	rig.plane_words(4, 0, {0x4000});
	rig.plane_words(5, 0, {0x2000});
	rig.plane_words(6, 0, {0x4000});
	for(const int plane : {1, 4, 5, 6})
		rig.plane_words(plane, 1, {0x8000});

	const auto picture = rig.frame();
	ASSERT_GE(picture.size(), 2u);
	EXPECT_EQ(picture[0][0], 0x123);
	EXPECT_EQ(picture[0][2], 0xf23);
	EXPECT_EQ(picture[0][4], 0xf20);
	EXPECT_EQ(picture[0][6], 0x000); // code 0: COLOR00
	EXPECT_EQ(picture[1][0], 0x090);
	EXPECT_EQ(picture[1][2], 0x000); // code 0 after it: COLOR00 again
}

TEST(AmigaDisplay, HighResolutionHoldAndModifyTakesEverySecondPixel) {
	DisplayRig rig(0xca00);
	rig.write(COLOR00 + 2, 0x00f);
	rig.write(COLOR00 + 4, 0x0f0);
	// Pixels 0 and 1 select COLOR01 and COLOR02; only pixel 1 counts.
	rig.plane_words(1, 0, {0x8000});
	rig.plane_words(2, 0, {0x4000});
	const auto row = rig.frame().at(0);
	EXPECT_EQ(row[0], 0x0f0);
	EXPECT_EQ(row[1], 0x0f0);
}

TEST(AmigaDisplay, DualPlayfield) {
	for(const bool playfield_2_in_front : {false, true}) {
		DisplayRig rig(0x4600);
		rig.write(BPLCON2, playfield_2_in_front ? 0x0064 : 0x0024);
		rig.write(COLOR00 + 2, 0xf00);  // playfield 1, colour 1
		rig.write(COLOR00 + 18, 0x00f); // playfield 2, colour 1: COLOR09
		// Pixel 0 clear; 1 playfield 1; 2 playfield 2; 3 both.
		rig.plane_words(1, 0, {0x5000});
		rig.plane_words(2, 0, {0x3000});
		const auto row = rig.frame().at(0);
		EXPECT_EQ(as_text(row, legend, 0, 5), playfield_2_in_front ? ".RBB." : ".RBR.");
	}
}

TEST(AmigaDisplay, SpritesByDMA) {
	DisplayRig rig(0x1200);
	rig.write(COLOR00 + 34, 0xf00); // COLOR17
	rig.write(COLOR00 + 36, 0x0f0); // COLOR18
	rig.write(COLOR00 + 38, 0x00f); // COLOR19
	// The first word of each line is colour bit 0, the second colour bit 1.
	rig.sprite(0, 10, 16, {{0xffff, 0x0000}, {0x0000, 0xffff}, {0xffff, 0xffff}, {0xf000, 0x0000}});
	// A sprite one pixel along.
	rig.sprite(2, 20, 33, {{0x8001, 0x0000}});
	rig.write(COLOR00 + 42, 0xfff); // COLOR21

	const auto picture = rig.frame();
	ASSERT_EQ(picture.size(), 256u);
	EXPECT_EQ(as_text(picture[9], legend, 10, 30), std::string(30, '.'));
	EXPECT_EQ(as_text(picture[10], legend, 10, 30), "......RRRRRRRRRRRRRRRR........");
	EXPECT_EQ(as_text(picture[11], legend, 10, 30), "......GGGGGGGGGGGGGGGG........");
	EXPECT_EQ(as_text(picture[12], legend, 10, 30), "......BBBBBBBBBBBBBBBB........");
	EXPECT_EQ(as_text(picture[13], legend, 10, 30), "......RRRR....................");
	EXPECT_EQ(as_text(picture[14], legend, 10, 30), std::string(30, '.'));
	EXPECT_EQ(as_text(picture[20], legend, 30, 20), "...W..............W.");
}

TEST(AmigaDisplay, SpritePriorities) {
	// Sprite 0 (value 2) and sprite 6 (value 1) over a playfield that is set in its left half.
	struct Case {
		uint16_t bplcon2;
		const char *expected;
	};
	const Case cases[] = {
	    {0x0024, "GGGGGGGGMMMMMMMM"}, // both pairs in front of the playfield
	    {0x0000, "WWWWWWWWMMMMMMMM"}, // the playfield in front of every pair where it is set
	    {0x0018, "GGGGGGGGMMMMMMMM"}, // single playfield: only PF2P counts; 3 puts it before pair 3 only
	    {0x0003, "WWWWWWWWMMMMMMMM"}, // PF1P alone does nothing in a single playfield
	};
	for(const auto &c : cases) {
		DisplayRig rig(0x1200);
		rig.write(BPLCON2, c.bplcon2);
		rig.write(COLOR00 + 2, 0xfff);
		rig.write(COLOR00 + 36, 0x0f0); // COLOR18, pair 0 value 2
		rig.write(COLOR00 + 58, 0xf0f); // COLOR29, pair 3 value 1
		rig.plane_words(1, 5, {0xff00});
		rig.sprite(0, 5, 0, {{0x0000, 0xff00}});
		rig.sprite(6, 5, 0, {{0xffff, 0x0000}});
		EXPECT_EQ(as_text(rig.frame().at(5), legend, 0, 16), c.expected) << std::hex << c.bplcon2;
	}
}

TEST(AmigaDisplay, HighResolutionSpritePriorities) {
	// A high-resolution playfield set in every other pixel of its first word, under sprite 0 (value 2) and
	// sprite 6 (value 1): each sprite pixel covers two playfield pixels, and where the playfield hides the
	// front pair nothing behind it shows either.
	struct Case {
		uint16_t bplcon2;
		const char *expected;
	};
	const Case cases[] = {
	    {0x0024, "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG"}, // both pairs in front of the playfield
	    {0x0000, "WGWGWGWGWGWGWGWGGGGGGGGGGGGGGGGG"}, // the playfield in front of every pair where it is set
	};
	for(const auto &c : cases) {
		DisplayRig rig(0x9200);
		rig.write(BPLCON2, c.bplcon2);
		rig.write(COLOR00 + 2, 0xfff);
		rig.write(COLOR00 + 36, 0x0f0); // COLOR18, pair 0 value 2
		rig.write(COLOR00 + 58, 0xf0f); // COLOR29, pair 3 value 1
		rig.plane_words(1, 5, {0xaaaa});
		rig.sprite(0, 5, 0, {{0x0000, 0xffff}});
		rig.sprite(6, 5, 0, {{0xffff, 0x0000}});
		EXPECT_EQ(as_text(rig.frame().at(5), legend, 0, 32, 1), c.expected) << std::hex << c.bplcon2;
	}
}

TEST(AmigaDisplay, DualPlayfieldSpritePriorities) {
	// Playfield 1 set in pixels 0..3, playfield 2 in 4..7; sprite 2 (pair 1) across all eight.
	struct Case {
		uint16_t bplcon2;
		const char *expected;
	};
	const Case cases[] = {
	    {0x0012, "GGGGGGGG"}, // PF1P 2, PF2P 2: pair 1 in front of both
	    {0x0011, "RRRRGGGG"}, // PF1P 1: playfield 1 in front of pair 1
	    {0x000a, "GGGGBBBB"}, // PF2P 1: playfield 2 in front of pair 1
	    {0x0000, "RRRRBBBB"},
	};
	for(const auto &c : cases) {
		DisplayRig rig(0x2600);
		rig.write(BPLCON2, c.bplcon2);
		rig.write(COLOR00 + 2, 0xf00);  // playfield 1 colour 1
		rig.write(COLOR00 + 18, 0x00f); // playfield 2 colour 1
		rig.write(COLOR00 + 42, 0x0f0); // COLOR21: pair 1, value 1
		rig.plane_words(1, 5, {0xf000});
		rig.plane_words(2, 5, {0x0f00});
		rig.sprite(2, 5, 0, {{0xff00, 0x0000}});
		EXPECT_EQ(as_text(rig.frame().at(5), legend, 0, 8), c.expected) << std::hex << c.bplcon2;
	}
}

TEST(AmigaDisplay, AttachedSprites) {
	DisplayRig rig(0x1200);
	rig.write(COLOR00 + 50, 0x0ff); // COLOR25
	rig.write(COLOR00 + 34, 0xf00); // COLOR17
	rig.write(COLOR00 + 42, 0x00f); // COLOR21
	// Sprite 0 value 1 and sprite 1 value 2 in pixels 0..7: attached, the pair shows COLOR16 + 0b1001.
	rig.sprite(0, 3, 0, {{0xff00, 0x0000}});
	rig.sprite(1, 3, 0, {{0x0000, 0xff00}}, true);
	// Unattached, the even sprite of a pair is in front.
	rig.sprite(2, 6, 0, {{0xff00, 0x0000}});
	rig.sprite(3, 6, 4, {{0xff00, 0xff00}});
	rig.write(COLOR00 + 46, 0xff0); // COLOR23
	const auto picture = rig.frame();
	EXPECT_EQ(as_text(picture.at(3), legend, 0, 10), "CCCCCCCC..");
	EXPECT_EQ(as_text(picture.at(6), legend, 0, 14), "BBBBBBBBYYYY..");
}

TEST(AmigaDisplay, ASpriteStartingOnAnOddPixelLeavesItsPairPartnerAlone) {
	// Each sprite of a pair has its own shift register. One that starts on an odd pixel is loaded half-way
	// through a colour clock; the other sprite's pixel in the first half of that colour clock still shows.
	// The early sprite has value 1 (red), the late one value 2 (green), sixteen pixels each.
	struct Case {
		int early, early_column, late, late_column;
		const char *expected; // window columns 0 to 35
	};
	const Case cases[] = {
	    // Sprite 0 under way when sprite 1 starts at column 5 (its colour clock begins at column 4).
	    {0, 0, 1, 5, "RRRRRRRRRRRRRRRRGGGGG..............."},
	    // Sprite 1 under way when sprite 0 starts: the even sprite is in front from column 5 on.
	    {1, 0, 0, 5, "RRRRRGGGGGGGGGGGGGGGG..............."},
	    // Sprite 6 from an odd column too: its sixteenth pixel, column 16, shares a colour clock with the
	    // start of sprite 7.
	    {6, 1, 7, 17, ".RRRRRRRRRRRRRRRRGGGGGGGGGGGGGGGG..."},
	    // The same with the odd sprite of the pair first.
	    {7, 1, 6, 17, ".RRRRRRRRRRRRRRRRGGGGGGGGGGGGGGGG..."},
	};
	for(const auto &c : cases) {
		DisplayRig rig(0x1200);
		const uint16_t colours = uint16_t(COLOR00 + 2 * (16 + 4 * (c.early >> 1)));
		rig.write(uint16_t(colours + 2), 0xf00);
		rig.write(uint16_t(colours + 4), 0x0f0);
		rig.sprite(c.early, 5, c.early_column, {{0xffff, 0x0000}});
		rig.sprite(c.late, 5, c.late_column, {{0x0000, 0xffff}});
		EXPECT_EQ(as_text(rig.frame().at(5), legend, 0, 36), c.expected)
		    << "sprite " << c.early << " then sprite " << c.late;
	}
}

TEST(AmigaDisplay, ASpriteAtTheRightEdgeGoesOnIntoTheNextLine) {
	// A window that never closes shows the picture on to slot 14 of the next line. A sprite loaded in one
	// of the line's last slots shows its sixteen pixels there, on an odd pixel the last of them in the
	// colour clock after the line's first; the row is placed as the CRT has it, so each sprite is seen
	// against one at column 200.
	const auto sprite_row = [](int column) {
		DisplayRig rig(0x1200);
		rig.write(DIWSTOP, 0x2cff);
		rig.write(COLOR00 + 34, 0xf00);
		rig.sprite(0, 5, column, {{0xffff, 0x0000}});
		const auto picture = rig.frame();
		for(const auto &row : picture) {
			const std::string text = as_text(row, legend);
			if(text.find('R') != std::string::npos) return text;
		}
		return std::string();
	};
	const std::string reference = sprite_row(200);
	const size_t start = reference.find('R');
	ASSERT_NE(start, std::string::npos);
	// Those at columns -128 and -127 are loaded in the line's first slot, after the previous line's run
	// has reached it, and show in the picture of that run.
	for(const int column : {305, 308, 309, 311, 313, -128, -127}) {
		const std::string row = sprite_row(column);
		std::string expected(row.size(), '.');
		expected.replace(start + size_t(column < 0 ? column + 2 * 227 - 200 : column - 200), 16, 16, 'R');
		EXPECT_EQ(row, expected) << column;
	}
}

TEST(AmigaDisplay, SpritesWrittenByTheProcessor) {
	DisplayRig rig(0x1200);
	rig.write(DMACON, SPREN);
	// Armed by a DATA write, the sprite shows its words on every line of the picture; CTL disarms it.
	rig.write(SPR0POS + 8 * 4, 0x0050);
	rig.write(SPR0CTL + 8 * 4, 0x0000);
	rig.write(SPR0DATB + 8 * 4, 0xf000);
	rig.write(SPR0DATA + 8 * 4, 0xf000);
	rig.write(COLOR00 + 54, 0x00f); // COLOR27: pair 2, value 3
	const auto picture = rig.frame();
	// SPR4POS 0x50 puts it at pixel 0xA0, column 32 of a window whose first pixel is 0x80.
	for(const int row : {0, 100, 255})
		EXPECT_EQ(as_text(picture.at(size_t(row)), legend, 30, 8), "..BBBB..") << row;

	rig.write(SPR0CTL + 8 * 4, 0x0000);
	const auto cleared = rig.frame();
	EXPECT_EQ(as_text(cleared.at(100), legend, 30, 8), "........");
}

TEST(AmigaDisplay, Collisions) {
	// Sprite 0 alone over an empty playfield: with CLXCON 0 every group matches, so the sprite meets both.
	{
		DisplayRig rig(0x1200);
		rig.sprite(0, 10, 10, {{0x8000, 0}});
		rig.run_frames(1);
		rig.read(CLXDAT);
		rig.run_frames(1);
		EXPECT_EQ(rig.read(CLXDAT), 0x0023);
		// The read cleared it; what follows is only what was seen since.
		EXPECT_EQ(rig.read(CLXDAT), 0x0000);
	}
	// Sprites 0 and 1 overlapping are one pair; 0 and 2 are pairs 0 and 1.
	{
		DisplayRig rig(0x1200);
		rig.sprite(0, 10, 10, {{0x8000, 0}});
		rig.sprite(1, 10, 10, {{0x8000, 0x8000}});
		rig.run_frames(2);
		rig.read(CLXDAT);
		rig.run_frames(1);
		EXPECT_FALSE(rig.read(CLXDAT) & 0x0200);
		rig.sprite(2, 20, 10, {{0x8000, 0}});
		rig.sprite(0, 20, 10, {{0x8000, 0}});
		rig.run_frames(2);
		EXPECT_TRUE(rig.read(CLXDAT) & 0x0200);
	}
	// Pair 1 coming in under pair 0 after pair 0 has met both playfields still meets pair 0 and both
	// playfields itself.
	{
		DisplayRig rig(0x1200);
		rig.sprite(0, 10, 10, {{0xffff, 0}});
		rig.sprite(2, 10, 14, {{0x8000, 0}});
		rig.run_frames(2);
		rig.read(CLXDAT);
		rig.run_frames(1);
		EXPECT_EQ(rig.read(CLXDAT), 0x0267);
	}
	// An odd sprite alone counts only with its pair's ENSP bit.
	for(const uint16_t clxcon : {uint16_t(0x0000), uint16_t(0x1000)}) {
		DisplayRig rig(0x1200);
		rig.write(CLXCON, clxcon);
		rig.sprite(1, 10, 10, {{0x8000, 0}});
		rig.run_frames(2);
		rig.read(CLXDAT);
		rig.run_frames(1);
		EXPECT_EQ(rig.read(CLXDAT), clxcon ? 0x0023 : 0x0001) << std::hex << clxcon;
	}
	// Plane 1 enabled and matched: the odd group is there only where plane 1 is set.
	{
		DisplayRig rig(0x1200);
		rig.write(CLXCON, 0x0041);
		rig.sprite(0, 10, 0, {{0x8000, 0}});
		rig.run_frames(2);
		rig.read(CLXDAT);
		rig.run_frames(1);
		EXPECT_EQ(rig.read(CLXDAT) & 0x001f, 0x0000);
		rig.plane_words(1, 10, {0x8000});
		rig.run_frames(1);
		EXPECT_EQ(rig.read(CLXDAT) & 0x001f, 0x0003);
	}
}

// A busy screen: six planes in extra half-brite with scroll delays, all eight sprites (pairs 2 and 3
// attached), a Copper list that changes the background on every line and a sprite colour and the
// playfield priority in the middle of each, area blits of all four channels into the third plane, audio
// channel 0 playing, and CLXCON watching planes 1 and 2. Runs of 1, 3, 40, 1,000 and 20,000 half-cycles
// make the same pictures, collisions, interrupts, blit results and audio as runs of one half-cycle each,
// and the picture is the one the chipset has always drawn of it.
TEST(AmigaDisplay, RunsOfAnyLengthMakeWhatSingleStepsMake) {
	struct Run {
		DisplayRig rig{0x6200};
		std::vector<uint32_t> readings;
	};
	Run stepped, batched;
	for(Run *run : {&stepped, &batched}) {
		DisplayRig &rig = run->rig;
		uint32_t seed = 0x1234'5678;
		const auto next = [&] {
			seed = seed * 1'103'515'245u + 12'345u;
			return uint16_t(seed >> 16);
		};
		for(uint32_t address = DisplayRig::Planes; address < DisplayRig::Planes + 6 * DisplayRig::PlaneStride;
		    address += 2) {
			rig.poke(address, {next()});
		}
		for(int sprite = 0; sprite < 8; sprite++) {
			std::vector<std::pair<uint16_t, uint16_t>> lines;
			for(int line = 0; line < 40 + 8 * sprite; line++) {
				// Two statements: the order in which a call's arguments are worked out is the compiler's
				// choice, and the recorded picture below has DATB drawn first.
				const uint16_t datb = next();
				const uint16_t data = next();
				lines.emplace_back(data, datb);
			}
			rig.sprite(sprite, 6 * sprite, 10 + 37 * sprite, lines, sprite >= 4 && (sprite & 1));
		}
		for(int colour = 0; colour < 32; colour++)
			rig.write(uint16_t(COLOR00 + 2 * colour), uint16_t(colour * 0x137));
		rig.write(BPLCON1, 0x0031);
		rig.write(CLXCON, 0x30c3);
		rig.poke(0x70000, {0x7f00, 0x8040, 0x20e0, 0x1234, 0xfedc, 0x0101, 0x7f7f, 0x8080});

		// The first list's pointers again, then the changes of each picture line.
		std::vector<uint16_t> list;
		for(uint16_t plane = 0; plane < 6; plane++) {
			const uint32_t address = DisplayRig::Planes + plane * DisplayRig::PlaneStride;
			list.insert(list.end(), {uint16_t(BPL1PTH + 4 * plane), uint16_t(address >> 16),
			                         uint16_t(BPL1PTH + 4 * plane + 2), uint16_t(address)});
		}
		for(uint16_t sprite = 0; sprite < 8; sprite++) {
			const uint32_t address = DisplayRig::Sprites + sprite * DisplayRig::SpriteStride;
			list.insert(list.end(), {uint16_t(SPR0PTH + 4 * sprite), uint16_t(address >> 16),
			                         uint16_t(SPR0PTH + 4 * sprite + 2), uint16_t(address)});
		}
		for(int line = 0x2c; line < 0x12c; line++) {
			for(const auto &words :
			    {wait(line, 0x07), move(COLOR00, uint16_t(line * 0x111)), wait(line, 0x70),
			     move(COLOR00 + 42, uint16_t(line * 0x71)), move(BPLCON2, (line & 1) ? 0x0024 : 0x0009),
			     wait(line, 0xb0), move(COLOR00 + 2, uint16_t(line * 0x53))}) {
				list.insert(list.end(), words.begin(), words.end());
			}
			if(line == 0xff) list.insert(list.end(), {0xffdf, 0xfffe});
		}
		list.insert(list.end(), {0xffff, 0xfffe});
		rig.poke(0x2000, list);
		rig.set_pointer(COP1LCH, 0x2000);

		rig.set_pointer(0x0a0, 0x70000); // AUD0LCH
		rig.write(0x0a4, 4);             // AUD0LEN
		rig.write(0x0a6, 180);           // AUD0PER
		rig.write(0x0a8, 64);            // AUD0VOL
		rig.write(DMACON, SET | DMAEN | BLTEN | 0x0001);
	}

	const auto start_blit = [](DisplayRig &rig) {
		rig.write(BLTCON0, 0x3fca);
		rig.write(BLTCON1, 0x2000);
		rig.write(BLTAFWM, 0xffff);
		rig.write(BLTALWM, 0xff00);
		rig.set_pointer(BLTAPTH, 0x50000);
		rig.set_pointer(BLTBPTH, 0x54000);
		rig.set_pointer(BLTCPTH, DisplayRig::Planes + 2 * DisplayRig::PlaneStride + 4 * 40);
		rig.set_pointer(BLTDPTH, DisplayRig::Planes + 2 * DisplayRig::PlaneStride + 4 * 40);
		for(uint16_t modulo = BLTCMOD; modulo <= BLTDMOD; modulo += 2)
			rig.write(modulo, 0);
		rig.write(BLTSIZE, uint16_t((40 << 6) | 20));
	};

	// Two frames and a little, the batches in turn.
	int batches = 0;
	for(int64_t time = 0; time < 2 * 312 * LineCycles + 30'000;) {
		for(const int length : {1, 3, 40, 1000, 20000}) {
			for(Run *run : {&stepped, &batched}) {
				DisplayRig &rig = run->rig;
				if(run == &stepped) {
					for(int step = 0; step < length; step++)
						rig.chipset.run_for(HalfCycles(1));
				} else {
					rig.chipset.run_for(HalfCycles(length));
				}
				run->readings.insert(run->readings.end(),
				                     {rig.read(CLXDAT), rig.read(INTREQR), rig.read(DMACONR), rig.read(VHPOSR),
				                      uint32_t(uint8_t(rig.chipset.audio().channel(0).sample)),
				                      uint32_t(rig.chipset.get_interrupt_level())});
				rig.write(INTREQ, 0x7fff);
				if(!(rig.read(DMACONR) & 0x4000)) start_blit(rig);
			}
			ASSERT_EQ(stepped.readings, batched.readings) << "batch " << batches << ", " << length;
			++batches;
			time += length;
		}
	}
	EXPECT_EQ(stepped.rig.ram, batched.rig.ram);
	const auto picture = batched.rig.picture();
	ASSERT_EQ(picture.size(), 256u);
	EXPECT_EQ(stepped.rig.picture(), picture);
	EXPECT_EQ(stepped.rig.border_colours(), batched.rig.border_colours());
	// The workload is what it says: blits finished, collisions seen, sprites over the picture, audio played.
	std::set<uint32_t> collisions, samples;
	int blits = 0;
	for(size_t index = 0; index < batched.readings.size(); index += 6) {
		collisions.insert(batched.readings[index]);
		blits += bool(batched.readings[index + 1] & 0x0040);
		samples.insert(batched.readings[index + 4]);
	}
	EXPECT_GT(collisions.size(), 4u);
	EXPECT_GT(blits, 4);
	EXPECT_GT(samples.size(), 4u);
	std::set<uint16_t> colours(picture[100].begin(), picture[100].end());
	EXPECT_GT(colours.size(), 40u);

	// The picture, collisions and blits as recorded: a change to how any of them is made that alters one
	// pixel, bit or word shows here.
	uint64_t hash = 0xcbf2'9ce4'8422'2325;
	const auto add = [&](uint32_t value) { hash = (hash ^ value) * 0x100'0000'01b3; };
	for(const auto &row : picture) {
		for(const uint16_t sample : row)
			add(sample);
	}
	for(const uint32_t reading : batched.readings)
		add(reading);
	for(const uint16_t word : batched.rig.ram)
		add(word);
	EXPECT_EQ(hash, 0x604c'9709'c2c1'044du) << std::hex << hash;
}

} // namespace
