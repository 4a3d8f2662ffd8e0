#pragma once

// The end of the stand-in kernels' serial conversation with a 1540/1541, shared by the machines that
// hold it: the kernel marks its end with 0xA5 at 0x0002, by which time the drive has kept the commands
// it heard under ATN at 0x0700 (their count at 0x30) and the file name at 0x0710 (its length at 0x31),
// and the kernel has put the file's first eight bytes at 0x0340.

#include "utility/ClockReceiver.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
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

// The same conversation, the host run in runs of each of `lengths` (in its own clock's units): the drive is
// caught up only where the host's serial lines are touched and at the end of each run, so the lengths cut the
// drive's batches differently. At every `checkpoint` (a multiple of every length), the computer's and the
// drive's RAM and registers must be as they are for the first length, and the conversation must end.
template <typename MakeT>
void expect_runs_of_any_length_agree(const MakeT &make, const std::vector<int> &lengths, int64_t checkpoint,
                                     int checkpoints) {
	struct Snapshot {
		std::vector<uint8_t> ram, drive_ram;
		std::vector<int> registers;
		bool operator==(const Snapshot &) const = default;
	};
	std::vector<Snapshot> reference;
	for(const int length : lengths) {
		SCOPED_TRACE("host runs of " + std::to_string(length));
		ASSERT_EQ(checkpoint % length, 0) << "the checkpoints fall between runs";
		auto machine = make();
		int finished_at = -1;
		for(int point = 0; point < checkpoints; point++) {
			for(int64_t done = 0; done < checkpoint; done += length)
				machine->run_for_cycles(Cycles(length));
			const auto &cpu = machine->registers();
			const auto &drive = machine->drive()->registers();
			Snapshot snapshot{
			    {machine->ram().begin(), machine->ram().end()},
			    {machine->drive()->ram().begin(), machine->drive()->ram().end()},
			    {cpu.pc, cpu.a, cpu.x, cpu.y, cpu.s, cpu.flags.get_status_byte(), drive.pc, drive.a, drive.x, drive.y,
			     drive.s, drive.flags.get_status_byte()},
			};
			if(finished_at < 0 && machine->ram()[0x02] == 0xa5) finished_at = point;
			if(reference.size() < size_t(checkpoints)) {
				reference.push_back(std::move(snapshot));
				continue;
			}
			ASSERT_EQ(snapshot.registers, reference[size_t(point)].registers) << "at checkpoint " << point;
			ASSERT_TRUE(snapshot == reference[size_t(point)]) << "the RAM differs at checkpoint " << point;
		}
		ASSERT_GE(finished_at, 2) << "the conversation did not end, or ended before the checkpoints could see it";
	}
}

} // namespace SerialConversation
