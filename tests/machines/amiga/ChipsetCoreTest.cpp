// The Amiga chipset's beam, frames, interrupts, run operations and custom registers, and the clocking of
// what lies beyond the chip bus.

#include "ChipsetRig.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace AmigaTest;

// Stands in for the CIAs, keyboard line and disk controller, recording what the chipset asks of them.
struct RecordingPeripherals final : Amiga::Chipset::Peripherals {
	int64_t keyboard_units = 0, cia_cycles = 0, disk_cycles = 0;
	int cia_runs = 0, frames = 0, lines = 0;
	std::vector<uint16_t> adkcon_writes, sync_words;

	void advance_keyboard_line(int64_t units) override { keyboard_units += units; }
	void run_cias(int64_t cycles) override {
		cia_cycles += cycles;
		++cia_runs;
	}
	void advance_time_of_day(int frames_ended, int lines_ended) override {
		// Applied after the CIAs have run, as the CIAs' own counters would see it.
		EXPECT_GT(cia_runs, 0);
		frames += frames_ended;
		lines += lines_ended;
	}
	void run_disk_controller(Cycles cycles) override { disk_cycles += cycles.as_integral(); }
	void set_disk_sync_word(uint16_t value) override { sync_words.push_back(value); }
	void set_disk_adkcon(uint16_t value) override { adkcon_writes.push_back(value); }
	uint16_t read_joy0dat() override { return 0x1234; }
	uint16_t read_joy1dat() override { return 0x0303; }
};

// MARK: - Beam and frames.

TEST(AmigaChipset, LinesAreWholeColourClocksAndFramesEndWithVerticalBlank) {
	ChipsetRig rig;

	// Two half-cycles run no slot; the next two finish the colour clock.
	rig.chipset.run_for(HalfCycles(2));
	EXPECT_EQ(rig.chipset.line_cycle(), 2);
	EXPECT_EQ(rig.read(VHPOSR), 0x0000);
	rig.chipset.run_for(HalfCycles(2));
	EXPECT_EQ(rig.read(VHPOSR), 0x0001);

	// A line is 908 half-cycles.
	rig.chipset.run_for(HalfCycles(904));
	EXPECT_EQ(rig.chipset.line(), 1);
	EXPECT_EQ(rig.chipset.line_cycle(), 0);

	// Line 300, half-cycle 400: VHPOSR has the line's low byte and the colour clock; VPOSR its ninth bit.
	rig.run_to(300, 100);
	EXPECT_EQ(rig.read(VHPOSR), 0x2c64);
	EXPECT_EQ(rig.read(VPOSR) & 1, 1);

	// The frame ends after line 311 with VERTB, not before.
	rig.run_to(311, 226);
	EXPECT_FALSE(rig.read(INTREQR) & 0x0020);
	rig.chipset.run_for(HalfCycles(4));
	EXPECT_EQ(rig.chipset.line(), 0);
	EXPECT_TRUE(rig.read(INTREQR) & 0x0020);
}

TEST(AmigaChipset, LongFramesAndInterlace) {
	ChipsetRig rig;
	const auto frame_length = [&] {
		rig.write(INTREQ, 0x7fff);
		int lines = 0;
		while(!(rig.read(INTREQR) & 0x0020)) {
			rig.chipset.run_for(HalfCycles(LineCycles));
			++lines;
		}
		return lines;
	};

	// VPOSW's LOF makes this frame long at once, and VPOSR shows it; without LACE the next frame is long too.
	rig.write(VPOSW, 0x8000);
	EXPECT_EQ(rig.read(VPOSR) & 0x8000, 0x8000);
	EXPECT_EQ(frame_length(), 313);
	EXPECT_EQ(frame_length(), 313);

	// With LACE, long and short frames alternate.
	rig.write(BPLCON0, 0x0004);
	EXPECT_EQ(frame_length(), 313);
	EXPECT_EQ(frame_length(), 312);
	EXPECT_EQ(frame_length(), 313);

	// LOF cleared during a long frame's extra line ends that frame there.
	rig.write(BPLCON0, 0);
	rig.write(VPOSW, 0x8000);
	rig.run_to(312, 10);
	rig.write(VPOSW, 0);
	rig.write(INTREQ, 0x7fff);
	rig.chipset.run_for(HalfCycles(LineCycles));
	EXPECT_EQ(rig.chipset.line(), 0);
	EXPECT_TRUE(rig.read(INTREQR) & 0x0020);
}

TEST(AmigaChipset, TheVerticalWindowOpensAndClosesAtLineEnds) {
	ChipsetRig rig;
	// DIWSTOP 0x2CC1 stops at line 0x12C: stop lines below 0x80 have a ninth bit.
	rig.write(DIWSTRT, 0x2c81);
	rig.write(DIWSTOP, 0x2cc1);
	rig.run_to(0x2b, 10);
	EXPECT_FALSE(rig.chipset.vertical_window_open());
	rig.run_to(0x2c, 0);
	EXPECT_TRUE(rig.chipset.vertical_window_open());
	rig.run_to(0x12b, 0);
	EXPECT_TRUE(rig.chipset.vertical_window_open());
	rig.run_to(0x12c, 0);
	EXPECT_FALSE(rig.chipset.vertical_window_open());

	// DIWSTOP 0xF4C1 stops at line 0xF4.
	rig.write(DIWSTOP, 0xf4c1);
	rig.run_to(0x2c, 0);
	rig.run_to(0xf4, 0);
	EXPECT_FALSE(rig.chipset.vertical_window_open());

	// Start and stop on one line: the stop wins.
	rig.write(DIWSTRT, 0x9081);
	rig.write(DIWSTOP, 0x90c1);
	rig.run_to(0x90, 0);
	EXPECT_FALSE(rig.chipset.vertical_window_open());
}

// MARK: - Interrupts.

TEST(AmigaChipset, InterruptLevels) {
	struct Case {
		uint16_t enable, request;
		int level;
	};
	const Case cases[] = {
	    {0x6008, 0x0008, 2}, {0x6008, 0x2008, 6}, {0x2008, 0x0008, 0}, {0x2008, 0x2008, 0}, {0x4001, 0x0001, 1},
	    {0x4004, 0x0004, 1}, {0x7fff, 0x0010, 3}, {0x7fff, 0x0040, 3}, {0x7fff, 0x0400, 4}, {0x7fff, 0x1000, 5},
	    {0x7fff, 0x0000, 0}, {0x4000, 0x3fff, 0}, {0x7fff, 0x0880, 5},
	};
	for(const auto &c : cases) {
		ChipsetRig rig;
		rig.write(INTENA, 0x8000 | c.enable);
		rig.write(INTREQ, 0x8000 | c.request);
		EXPECT_EQ(rig.chipset.get_interrupt_level(), c.level) << std::hex << c.enable << " " << c.request;
		EXPECT_EQ(rig.read(INTREQR), c.request);
		EXPECT_EQ(rig.read(INTENAR), c.enable);
	}
}

// MARK: - Custom registers.

TEST(AmigaChipset, SetClearRegisters) {
	ChipsetRig rig;
	rig.write(DMACON, 0x8200);
	EXPECT_EQ(rig.chipset.dma_control(), 0x0200);
	rig.write(DMACON, 0x8100);
	rig.write(DMACON, 0x0200);
	EXPECT_EQ(rig.chipset.dma_control(), 0x0100);
	// Bits 13 and 14 belong to the Blitter's status: never stored. An idle Blitter reads as zero-result.
	rig.write(DMACON, 0xe000);
	EXPECT_EQ(rig.chipset.dma_control(), 0x0100);
	EXPECT_EQ(rig.read(DMACONR), 0x2100);

	rig.write(INTENA, 0xc000);
	EXPECT_EQ(rig.read(INTENAR), 0x4000);
	rig.write(INTENA, 0x7fff);
	EXPECT_EQ(rig.read(INTENAR), 0x0000);

	rig.write(ADKCON, 0x9100);
	EXPECT_EQ(rig.read(0x010), 0x1100);
}

TEST(AmigaChipset, ReadsOfWriteOnlyRegistersWriteAllOnes) {
	// Reading DMACON sets every DMA bit.
	{
		ChipsetRig rig;
		EXPECT_EQ(rig.read(DMACON), 0xffff);
		EXPECT_EQ(rig.chipset.dma_control(), 0x1fff);
	}
	// Reading BLTSIZE starts a blit of 63 words by 1023 rows.
	{
		ChipsetRig rig;
		rig.read(BLTSIZE);
		EXPECT_EQ(rig.chipset.blitter().width(), 63);
		EXPECT_EQ(rig.chipset.blitter().height(), 1023);
		EXPECT_EQ(rig.read(DMACONR) & 0x4000, 0x4000);
	}
	// A byte-sized modulo: 0x1212 is 2313 words; 0xFFFE is -1.
	{
		ChipsetRig rig;
		rig.write(BPL1MOD, 0x1212);
		EXPECT_EQ(rig.chipset.bitplanes().modulo(0), 2313);
		rig.write(BPL2MOD, 0xfffe);
		EXPECT_EQ(rig.chipset.bitplanes().modulo(1), -1);
		// A read of BPL1MOD is a write of 0xFFFF: -1 again.
		rig.read(BPL1MOD);
		EXPECT_EQ(rig.chipset.bitplanes().modulo(0), -1);
	}
	// Writes to read-only registers read them: writing CLXDAT clears it; writing DMACONR or VPOSR changes
	// nothing.
	{
		ChipsetRig rig;
		rig.write(DMACON, 0x8200);
		rig.write(DMACONR, 0xffff);
		rig.write(VPOSR, 0xffff);
		rig.write(0x1fe, 0xffff);
		rig.write(0x106, 0xffff); // BPLCON3
		rig.write(0x08c, 0xffff); // COPINS
		rig.write(0x110, 0xffff); // BPL1DAT
		EXPECT_EQ(rig.chipset.dma_control(), 0x0200);
		EXPECT_FALSE(rig.chipset.is_long_frame());
	}
}

TEST(AmigaChipset, FixedReadRegistersAndPeripheralRegisters) {
	ChipsetRig rig;
	EXPECT_EQ(rig.read(0x016), 0xff00); // POTGOR
	EXPECT_EQ(rig.read(0x018), 0x3000); // SERDATR
	EXPECT_EQ(rig.read(0x01a), 0xffff); // DSKBYTR
	EXPECT_EQ(rig.read(0x00a), 0x0000); // JOY0DAT, nothing attached
	EXPECT_EQ(rig.read(0x000), 0xffff); // BLTDDAT

	RecordingPeripherals peripherals;
	rig.chipset.set_peripherals(&peripherals);
	EXPECT_EQ(rig.read(0x00a), 0x1234);
	EXPECT_EQ(rig.read(0x00c), 0x0303);
	rig.write(0x07e, 0x4489); // DSKSYNC
	rig.write(ADKCON, 0x9500);
	EXPECT_EQ(peripherals.sync_words, std::vector<uint16_t>{0x4489});
	EXPECT_EQ(peripherals.adkcon_writes, std::vector<uint16_t>{0x1500});
	rig.chipset.set_peripherals(nullptr);
}

// MARK: - Beyond the chip bus.

TEST(AmigaChipset, ClocksTheCIAsKeyboardAndTimeOfDay) {
	ChipsetRig rig;
	RecordingPeripherals peripherals;
	rig.chipset.set_peripherals(&peripherals);

	// An E-clock cycle is 20 half-cycles; a keyboard-line unit 14.
	rig.chipset.run_for(HalfCycles(19));
	EXPECT_EQ(peripherals.cia_cycles, 0);
	EXPECT_EQ(peripherals.keyboard_units, 1);
	rig.chipset.run_for(HalfCycles(1));
	EXPECT_EQ(peripherals.cia_cycles, 1);
	rig.chipset.run_for(HalfCycles(0));
	EXPECT_EQ(peripherals.cia_cycles, 1);

	// A run across a frame end and five line ends: one tick of CIA-A's time of day, five of CIA-B's.
	rig.run_to(307, 100);
	peripherals.frames = peripherals.lines = 0;
	rig.chipset.run_for(HalfCycles(5 * LineCycles));
	EXPECT_EQ(peripherals.frames, 1);
	EXPECT_EQ(peripherals.lines, 5);

	// Over a whole second everything has had its share.
	ChipsetRig second;
	RecordingPeripherals counts;
	second.chipset.set_peripherals(&counts);
	int64_t total = 0;
	for(int run = 0; run < 1'000'000; run++) {
		second.chipset.run_for(HalfCycles(13 + (run % 5)));
		total += 13 + (run % 5);
	}
	EXPECT_EQ(counts.cia_cycles, total / 20);
	EXPECT_EQ(counts.keyboard_units, total / 14);

	rig.chipset.set_peripherals(nullptr);
	second.chipset.set_peripherals(nullptr);
}

TEST(AmigaChipset, ACIAHoldsItsInterruptRequestUp) {
	ChipsetRig rig;
	RecordingPeripherals peripherals;
	rig.chipset.set_peripherals(&peripherals);
	rig.write(INTENA, 0xe008);

	rig.chipset.set_cia_state(0x0008, 0);
	rig.chipset.run_for(HalfCycles(4));
	EXPECT_EQ(rig.chipset.get_interrupt_level(), 2);

	// The processor clears PORTS while CIA-A still interrupts: the next run sets it again.
	rig.write(INTREQ, 0x0008);
	EXPECT_EQ(rig.chipset.get_interrupt_level(), 0);
	const auto changes = rig.chipset.run_for(HalfCycles(0));
	EXPECT_EQ(changes.interrupt_level, 2);
	EXPECT_EQ(rig.read(INTREQR) & ~AudioRequests, 0x0008);

	// CIA-B's is EXTER, level 6.
	rig.chipset.set_cia_state(0x2000, 0);
	EXPECT_EQ(rig.chipset.run_for(HalfCycles(4)).interrupt_level, 6);
	rig.chipset.set_peripherals(nullptr);
}

TEST(AmigaChipset, TheDiskControllerGetsEveryHalfCycle) {
	ChipsetRig rig;
	RecordingPeripherals peripherals;
	rig.chipset.set_peripherals(&peripherals);

	// Asleep, it is not run.
	rig.chipset.run_for(HalfCycles(100));
	EXPECT_EQ(peripherals.disk_cycles, 0);

	// Awake, runs of odd lengths add up: 1,001 runs of 3 half-cycles are 1,501 whole cycles and one half.
	rig.chipset.clocking_preference_did_change(nullptr, ClockingHint::Preference::RealTime);
	for(int run = 0; run < 1001; run++)
		rig.chipset.run_for(HalfCycles(3));
	EXPECT_EQ(peripherals.disk_cycles, 1501);
	rig.chipset.run_for(HalfCycles(1));
	EXPECT_EQ(peripherals.disk_cycles, 1502);

	// And so do waits for the bus, which can end early, on a free slot's last half-cycle.
	int64_t waited = 0;
	for(int run = 0; run < 10; run++)
		waited += rig.chipset.run_until_cpu_slot(HalfCycles(3)).duration.as_integral();
	EXPECT_LT(waited, 30);
	EXPECT_EQ(peripherals.disk_cycles, 1502 + waited / 2);
	rig.chipset.set_peripherals(nullptr);
}

// MARK: - Waiting for the bus.

TEST(AmigaChipset, TheProcessorWaitsForAFreeSlot) {
	ChipsetRig rig;

	// With no DMA, slot 0 is free: a wait from its start lasts its colour clock, from its middle half of it.
	EXPECT_EQ(rig.chipset.run_until_cpu_slot().duration, HalfCycles(4));
	ChipsetRig middle;
	middle.chipset.run_for(HalfCycles(2));
	EXPECT_EQ(middle.chipset.run_until_cpu_slot().duration, HalfCycles(2));

	// Slot 1 is a refresh slot: a wait from its start ends with slot 2.
	EXPECT_EQ(rig.chipset.run_until_cpu_slot().duration, HalfCycles(8));
	EXPECT_EQ(rig.chipset.line_cycle(), 12);

	// Refresh slots 1, 3, 5 and 7 are never free, whatever DMACON holds; every other slot is when nothing
	// uses it.
	ChipsetRig all;
	all.write(DMACON, SET | DMAEN);
	std::vector<int> expected;
	for(int slot = 0; slot < 227; slot++)
		if(slot > 7 || !(slot & 1)) expected.push_back(slot);
	EXPECT_EQ(all.free_slots_to(227), expected);

	// A limit inside a busy stretch runs exactly the limit.
	ChipsetRig limited;
	limited.chipset.run_for(HalfCycles(4));
	EXPECT_EQ(limited.chipset.run_until_cpu_slot(HalfCycles(3)).duration, HalfCycles(3));
	EXPECT_EQ(limited.chipset.line_cycle(), 7);
}

TEST(AmigaChipset, BlitterPriorityHoldsTheProcessorOff) {
	ChipsetRig rig;
	// A blit of D alone, 64 words by 2 rows: one used and one free slot per word.
	rig.set_pointer(BLTDPTH, 0x20000);
	rig.write(BLTCON0, 0x01ff);
	rig.write(BLTCON1, 0);
	rig.write(BLTSIZE, (2 << 6) | 0);
	rig.run_to(10, 8);

	// Without BLTPRI the blit has only odd slots; the 68000 gets every even slot at once.
	rig.write(DMACON, SET | DMAEN | BLTEN);
	EXPECT_EQ(rig.chipset.run_until_cpu_slot().duration, HalfCycles(4));

	// With BLTPRI it has every slot: the 68000 waits until the blit's pattern leaves one free, then again
	// for the next.
	rig.write(DMACON, SET | BLTPRI);
	EXPECT_EQ(rig.chipset.run_until_cpu_slot().duration, HalfCycles(8));

	// A pattern that never frees the bus (A, B, C and D) holds the 68000 off to the end of the blit.
	rig.run_to(20, 8);
	rig.write(BLTCON0, 0x0fff);
	rig.write(BLTSIZE, (16 << 6) | 4);
	const auto changes = rig.chipset.run_until_cpu_slot();
	EXPECT_EQ(rig.chipset.blitter().height(), 0);
	// 64 words of four cycles and one final cycle, 219 of them on this line and the rest on the next, which
	// begins with four refresh slots; then the first free slot.
	EXPECT_EQ(changes.duration, HalfCycles((64 * 4 + 1 + 4 + 1) * 4));
	EXPECT_TRUE(rig.read(INTREQR) & 0x0040);
}

} // namespace
