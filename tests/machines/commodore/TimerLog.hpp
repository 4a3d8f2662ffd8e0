#pragma once

// What the stand-in ROMs roms/drive/drive_timer.s and roms/vic20kernal/kernal_timer.s log: a VIA's timer 1
// running free with a period of 0x420 + 2 cycles, its handler counting interrupts at 0x43/0x44 and
// logging timer 1's low byte, read as the handler's first act, in a ring of 256 at 0x200; the main loop,
// which never touches the VIAs, counting at 0x40/0x41.

#include <gtest/gtest.h>

#include <cstddef>

namespace TimerLog {

constexpr int Period = 0x420 + 2;

// After `total` cycles: one interrupt a period once RAM is cleared, each met on time.
template <typename RAM> void expect_interrupts_on_time(const RAM &ram, int total) {
	const int taken = ram[0x43] | (ram[0x44] << 8);
	EXPECT_NEAR(taken, (total - 3'600) / Period, 1) << "one every period after the 3,600 cycles of clearing RAM";
	ASSERT_GT(taken, 256);
	// From the reload to the read: at most 7 cycles to finish the instruction interrupted (INC takes 5),
	// 7 for the interrupt, 3 for PHA and 4 for the read.
	int late = 0, first_late = -1;
	for(size_t entry = 0; entry < 256; entry++) {
		const int elapsed = 0x20 - ram[0x200 + entry];
		if(elapsed >= 14 && elapsed <= 20) continue;
		if(!late++) first_late = elapsed;
	}
	EXPECT_EQ(late, 0) << "interrupts met outside 14 to 20 cycles past the reload, the first at " << first_late;
	EXPECT_GT(ram[0x40] | (ram[0x41] << 8), 0) << "the main loop ran";
}

} // namespace TimerLog
