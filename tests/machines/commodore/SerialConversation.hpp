#pragma once

// The end of the stand-in kernels' serial conversation with a 1540/1541, shared by the machines that
// hold it: the kernel marks its end with 0xA5 at 0x0002, by which time the drive has kept the commands
// it heard under ATN at 0x0700 (their count at 0x30) and the file name at 0x0710 (its length at 0x31),
// and the kernel has put the file's first eight bytes at 0x0340.

#include "utility/ClockReceiver.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace SerialConversation {

// Runs `machine` a `slice` at a time until the kernel marks the end, then checks what each side holds.
template <typename MachineT> void expect_file_read(MachineT &machine, Cycles slice, const uint8_t *first_bytes) {
	// The drive reads two sectors, a few revolutions each at most: well under two seconds.
	for(int step = 0; step < 40 && machine.ram()[0x02] != 0xa5; step++)
		machine.run_for_cycles(slice);
	ASSERT_EQ(machine.ram()[0x02], 0xa5) << "the kernel stopped at " << std::hex << machine.registers().pc
	                                     << ", the drive at " << machine.drive()->registers().pc;

	const auto &drive_ram = machine.drive()->ram();
	EXPECT_EQ(std::vector<uint8_t>(drive_ram.begin() + 0x700, drive_ram.begin() + 0x700 + drive_ram[0x30]),
	          (std::vector<uint8_t>{0x28, 0xf0, 0x3f, 0x48, 0x60, 0x5f}))
	    << "the commands under ATN";
	EXPECT_EQ(std::string(drive_ram.begin() + 0x710, drive_ram.begin() + 0x710 + drive_ram[0x31]), "TEST");
	EXPECT_EQ(std::vector<uint8_t>(machine.ram().begin() + 0x340, machine.ram().begin() + 0x348),
	          std::vector<uint8_t>(first_bytes, first_bytes + 8));
}

} // namespace SerialConversation
