// The Copper, run by the chipset from lists in chip RAM: its slots, waits and skips, the Blitter wait, its
// guarded registers and its restarts.

#include "ChipsetRig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace AmigaTest;
using State = Amiga::Copper::State;

constexpr uint32_t List = 0x1000;

// Runs to the end of the line, one slot at a time, until `done`; returns the number of slots run, or -1.
template <typename Condition> int slots_until(ChipsetRig &rig, int limit, Condition done) {
	for(int slot = 0; slot < limit; slot++) {
		if(done()) return slot;
		rig.chipset.run_for(HalfCycles(4));
	}
	return -1;
}

TEST(AmigaCopper, AListChangesTheBackgroundLineByLine) {
	ChipsetRig rig;
	rig.copper_list(List, {move(COLOR00, 0x000), wait(0x40, 0x07), move(COLOR00, 0xf00), wait(0x41, 0x07),
	                       move(COLOR00, 0x0f0), wait(0x42, 0x07), move(COLOR00, 0x00f), wait(0x43, 0x07),
	                       move(COLOR00, 0x000), end_of_list()});
	rig.write(DMACON, SET | DMAEN | COPEN);
	rig.run_frames(4);

	// The list restarts with every frame: each frame shows one line of each colour, in order.
	const auto colours = rig.border_colours();
	const auto red = std::find(colours.begin(), colours.end(), 0xf00);
	ASSERT_NE(red, colours.end());
	ASSERT_LT(red + 3, colours.end());
	EXPECT_EQ(red[1], 0x0f0);
	EXPECT_EQ(red[2], 0x00f);
	EXPECT_EQ(red[3], 0x000);
	EXPECT_EQ(std::count(colours.begin(), colours.end(), 0xf00), 1);
	EXPECT_EQ(std::count(colours.begin(), colours.end(), 0x00f), 1);
}

TEST(AmigaCopper, MovesTakeTwoSlotsAndWaitsEndInAFreeSlot) {
	ChipsetRig rig;
	rig.copper_list(List, {move(COLOR00, 0x123), wait(2, 0x10), move(COLOR00, 0x456), end_of_list()});
	rig.write(DMACON, SET | DMAEN | COPEN);
	rig.run_to(2, 0);
	rig.write(COPJMP1, 0);

	// MOVE in slots 0 and 2, WAIT in 4 and 6, waiting until slot 0x10, which ends the wait but is not used;
	// MOVE in 18 and 20, the last WAIT in 22 and 24.
	std::vector<int> expected;
	for(int slot = 0; slot < 40; slot++) {
		const bool used = slot <= 7 ? (slot & 1) || slot <= 6 : (slot == 18 || slot == 20 || slot == 22 || slot == 24);
		if(!used) expected.push_back(slot);
	}
	EXPECT_EQ(rig.free_slots_to(40), expected);
	EXPECT_EQ(rig.chipset.copper().state(), State::Waiting);
}

TEST(AmigaCopper, AWaitSeesOnlyTheLowEightBitsOfTheLine) {
	ChipsetRig rig;
	rig.copper_list(List, {wait(0x05, 0x00), move(INTREQ, 0x8004), end_of_list()});
	rig.write(DMACON, SET | DMAEN | COPEN);
	rig.run_to(0x100, 0);
	rig.write(COPJMP1, 0);
	rig.run_to(0x104, 226);
	EXPECT_FALSE(rig.read(INTREQR) & 0x0004);
	rig.run_to(0x105, 20);
	EXPECT_TRUE(rig.read(INTREQR) & 0x0004);
}

TEST(AmigaCopper, AWaitHoldsWhileTheBlitterIsBusyUnlessTold) {
	for(const bool blitter_finished_disable : {false, true}) {
		ChipsetRig rig;
		// A wait whose beam condition is met at once (no enables), then a MOVE that raises COPER.
		rig.copper_list(List, {wait(0, 0, 0, blitter_finished_disable), move(INTREQ, 0x8010), end_of_list()});

		// A blit of D alone, 64 by 4, running in the odd slots.
		rig.set_pointer(BLTDPTH, 0x20000);
		rig.write(BLTCON0, 0x0100);
		rig.write(DMACON, SET | DMAEN | COPEN | BLTEN);
		rig.run_to(30, 0);
		rig.write(BLTSIZE, (4 << 6) | 0);
		rig.write(COPJMP1, 0);

		if(blitter_finished_disable) {
			EXPECT_GE(slots_until(rig, 10, [&] { return rig.read(INTREQR) & 0x0010; }), 0);
			EXPECT_NE(rig.chipset.blitter().height(), 0);
			continue;
		}

		// The MOVE follows the blit's end within the few slots its fetches take, and not before.
		const int blit_end = slots_until(rig, 3000, [&] {
			EXPECT_FALSE(rig.read(INTREQR) & 0x0010);
			return !rig.chipset.blitter().height();
		});
		ASSERT_GT(blit_end, 400);
		const int move = slots_until(rig, 20, [&] { return rig.read(INTREQR) & 0x0010; });
		EXPECT_GE(move, 2);
		EXPECT_LE(move, 8);
	}
}

TEST(AmigaCopper, SkipDropsTheNextMoveOnly) {
	ChipsetRig rig;
	rig.copper_list(List, {skip(0, 0), move(INTREQ, 0x8004), move(INTREQ, 0x8010),        // skipped, then done
	                       skip(0xff, 0xfe), move(INTREQ, 0x8001),                        // not yet reached: done
	                       skip(0, 0), wait(0, 0), move(INTREQ, 0x8002), end_of_list()}); // a wait after a skip waits
	rig.write(DMACON, SET | DMAEN | COPEN);
	rig.run_to(40, 0);
	rig.write(COPJMP1, 0);
	rig.run_to(41, 0);
	EXPECT_EQ(rig.read(INTREQR) & ~AudioRequests, 0x0013);
}

TEST(AmigaCopper, GuardedRegistersStopIt) {
	struct Case {
		uint16_t control, reg;
		bool stops;
	};
	const Case cases[] = {
	    {0x0000, 0x000, true},  {0x0001, 0x008, true},  {0x0000, 0x010, true},  {0x0002, 0x01e, true},
	    {0x0001, 0x010, false}, {0x0001, 0x01e, false}, {0x0000, 0x020, false}, {0x0000, 0x1fe, false},
	};
	for(const auto &c : cases) {
		ChipsetRig rig;
		rig.copper_list(List, {move(c.reg, 0), wait(0xff, 0xfe)});
		rig.write(COPCON, c.control);
		rig.write(DMACON, SET | DMAEN | COPEN);
		rig.write(COPJMP1, 0);
		rig.run_to(1, 0);
		EXPECT_EQ(rig.chipset.copper().state(), c.stops ? State::Stopped : State::Waiting)
		    << std::hex << c.control << " " << c.reg;
	}
}

TEST(AmigaCopper, StopsWithoutDMAUntilRestarted) {
	ChipsetRig rig;
	rig.copper_list(List, {wait(200, 0), move(INTREQ, 0x8004), end_of_list()});
	rig.write(DMACON, SET | DMAEN | COPEN);
	rig.run_to(10, 0);
	rig.write(COPJMP1, 0);
	rig.run_to(50, 0);
	EXPECT_EQ(rig.chipset.copper().state(), State::Waiting);

	// Copper DMA off and on again: it stays stopped.
	rig.write(DMACON, COPEN);
	rig.run_to(50, 4);
	EXPECT_EQ(rig.chipset.copper().state(), State::Stopped);
	rig.write(DMACON, SET | COPEN);
	rig.run_to(210, 0);
	EXPECT_FALSE(rig.read(INTREQR) & 0x0004);

	// A jump strobe starts it again.
	rig.write(COPJMP1, 0);
	rig.run_to(211, 0);
	EXPECT_TRUE(rig.read(INTREQR) & 0x0004);

	// A strobe while its DMA is off is undone at the next even slot.
	rig.write(DMACON, COPEN);
	rig.write(COPJMP1, 0);
	rig.run_to(211, 4);
	EXPECT_EQ(rig.chipset.copper().state(), State::Stopped);

	// The frame start restarts it, stopped or not, at COP1LC.
	rig.write(DMACON, SET | COPEN);
	rig.run_to(0, 0);
	EXPECT_EQ(rig.chipset.copper().state(), State::FetchFirstWord);
	EXPECT_EQ(rig.chipset.copper().address(), List >> 1);
}

TEST(AmigaCopper, JumpsBetweenLists) {
	ChipsetRig rig;
	constexpr uint32_t Second = 0x2000;
	rig.copper_list(Second, {move(INTREQ, 0x8004), end_of_list()});
	rig.set_pointer(COP2LCH, Second);
	// The first list jumps to the second by a MOVE to COPJMP2.
	rig.copper_list(List, {move(INTREQ, 0x8010), move(COPJMP2, 0), move(INTREQ, 0x8001), end_of_list()});
	rig.write(DMACON, SET | DMAEN | COPEN);
	rig.write(COPJMP1, 0);
	rig.run_to(2, 0);
	EXPECT_EQ(rig.read(INTREQR) & ~AudioRequests, 0x0014);
}

TEST(AmigaCopper, FetchesWrapAroundChipRAM) {
	ChipsetRig rig;
	// A list placed at the last words of chip RAM runs on from its start: the address keeps counting, the
	// fetches wrap.
	rig.poke(0x7fffc, {INTREQ, 0x8004});
	rig.poke(0x00000, {INTREQ, 0x8010});
	rig.poke(0x00004, end_of_list());
	rig.set_pointer(COP1LCH, 0x7fffc);
	rig.write(DMACON, SET | DMAEN | COPEN);
	rig.write(COPJMP1, 0);
	rig.run_to(2, 0);
	EXPECT_EQ(rig.read(INTREQR) & ~AudioRequests, 0x0014);
	EXPECT_GT(rig.chipset.copper().address(), 0x3ffffu);
}

} // namespace
