// The whole machine in runs of any length, against runs of one cycle. Each access reaches the bus whole, its wait
// states returned as its extra length, so the clock may stand past the end of a run; the video is caught up only
// when the processor could see it or it may change the interrupt request, or before a write to where it may
// fetch; the tape plays and the sound chip counts time as accesses pass. Every run must leave exactly what single
// cycles leave: the same memory, registers, picture and sound.

#include "CPCFixture.hpp"

#include "tests/machines/RunsCapture.hpp"
#include "utility/MemoryFill.hpp"

using namespace CPCTest;
using namespace RunsCapture;

namespace {

// Sets the CRTC up from a table, two inks, mode 1 and the border's pen, then loops with mode 1 interrupts
// enabled: writes R to the screen as it is drawn, records PPI port B (vertical sync and the tape) from 0x4000 on,
// writes the sound chip's registers through the PPI with the tape motor following bit 0 of H, changes the border
// every pass and reads the disc controller's status. Each interrupt counts itself and records R.
std::vector<uint8_t> runs_program() {
	std::vector<uint8_t> program(0x170, 0x00);
	place(program, 0x0000,
	      {
	          0xf3,             // DI
	          0x31, 0x00, 0xc0, // LD SP,C000h
	          0x01, 0x82, 0xf7, // LD BC,F782h
	          0xed, 0x49,       // OUT (C),C: PPI port A out, B in, C out
	          0x21, 0x80, 0x00, // LD HL,0080h
	          0x01, 0x00, 0xbc, // LD BC,BC00h
	          0x7e,             // 000f: LD A,(HL)
	          0x3c,             // INC A
	          0x28, 0x0c,       // JR Z,001f
	          0x3d,             // DEC A
	          0xed, 0x79,       // OUT (C),A: select the register
	          0x23,             // INC HL
	          0x7e,             // LD A,(HL)
	          0x04,             // INC B
	          0xed, 0x79,       // OUT (C),A: write it
	          0x05,             // DEC B
	          0x23,             // INC HL
	          0x18, 0xf0,       // JR 000f
	          0xc3, 0x00, 0x01, // 001f: JP 0100h
	      });
	place(program, 0x0038,
	      {
	          0xf5,             // PUSH AF
	          0x3a, 0x00, 0x90, // LD A,(9000h)
	          0x3c,             // INC A
	          0x32, 0x00, 0x90, // LD (9000h),A
	          0xed, 0x5f,       // LD A,R
	          0x32, 0x01, 0x90, // LD (9001h),A
	          0xf1,             // POP AF
	          0xfb,             // EI
	          0xc9,             // RET
	      });
	place(program, 0x0080, {0, 63, 1, 40, 2, 46, 3, 0x8e, 4, 38, 5, 0, 6, 25, 7, 30, 9, 7, 12, 0x30, 13, 0, 0xff});
	place(program, 0x0100,
	      {
	          0x01, 0x00, 0x7f, // LD BC,7F00h
	          0x3e, 0x00,       // LD A,00h: pen 0
	          0xed, 0x79,       // OUT (C),A
	          0x3e, 0x54,       // LD A,54h: ink 20
	          0xed, 0x79,       // OUT (C),A
	          0x3e, 0x01,       // LD A,01h: pen 1
	          0xed, 0x79,       // OUT (C),A
	          0x3e, 0x44,       // LD A,44h: ink 4
	          0xed, 0x79,       // OUT (C),A
	          0x3e, 0x89,       // LD A,89h: mode 1, the upper ROM off
	          0xed, 0x79,       // OUT (C),A
	          0x3e, 0x10,       // LD A,10h: the border's pen from here on
	          0xed, 0x79,       // OUT (C),A
	          0xed, 0x56,       // IM 1
	          0xfb,             // EI
	          0x21, 0x00, 0xc0, // LD HL,C000h
	          0x11, 0x00, 0x40, // LD DE,4000h
	          0xed, 0x5f,       // 0124: LD A,R
	          0x77,             // LD (HL),A
	          0x23,             // INC HL
	          0xcb, 0xf4,       // SET 6,H
	          0xcb, 0xfc,       // SET 7,H: round the screen's 16 KB
	          0x06, 0xf5,       // LD B,F5h
	          0xed, 0x78,       // IN A,(C): PPI port B
	          0x12,             // LD (DE),A
	          0x13,             // INC DE
	          0xcb, 0xf2,       // SET 6,D
	          0xcb, 0xba,       // RES 7,D: round 4000h-7FFFh
	          0x06, 0xf4,       // LD B,F4h
	          0x7b,             // LD A,E
	          0xe6, 0x0f,       // AND 0Fh
	          0xed, 0x79,       // OUT (C),A: a sound chip register's number on port A
	          0x06, 0xf6,       // LD B,F6h
	          0x3e, 0xc0,       // LD A,C0h
	          0xed, 0x79,       // OUT (C),A: latch it
	          0xaf,             // XOR A
	          0xed, 0x79,       // OUT (C),A
	          0x06, 0xf4,       // LD B,F4h
	          0xed, 0x69,       // OUT (C),L: the value on port A
	          0x06, 0xf6,       // LD B,F6h
	          0x7c,             // LD A,H
	          0xe6, 0x01,       // AND 01h
	          0x07, 0x07,       // RLCA
	          0x07, 0x07,       // RLCA: the tape motor's bit
	          0xf6, 0x80,       // OR 80h
	          0xed, 0x79,       // OUT (C),A: write it
	          0xe6, 0x10,       // AND 10h
	          0xed, 0x79,       // OUT (C),A
	          0x06, 0x7f,       // LD B,7Fh
	          0x7b,             // LD A,E
	          0xe6, 0x1f,       // AND 1Fh
	          0xf6, 0x40,       // OR 40h
	          0xed, 0x79,       // OUT (C),A: the border's colour
	          0x01, 0x7e, 0xfb, // LD BC,FB7Eh
	          0xed, 0x78,       // IN A,(C): the disc controller's status
	          0x18, 0xb9,       // JR 0124h
	      });
	return program;
}

struct RunResult {
	std::vector<uint8_t> ram;
	std::vector<uint16_t> registers;
	std::vector<int> video;
	std::vector<uint64_t> frames;
	std::vector<int16_t> samples;
};

RunResult run_in_pieces(int run) {
	Memory::seed_random(1); // Power-on memory is random; every machine starts from the same.
	auto machine = make_machine<true>(Model::CPC6128, test_rom(runs_program()));
	FrameDigests capture;
	SampleRecorder recorder;
	watch(*machine, capture, recorder);

	for(int left = 8 * 19'968 * 4 + 333; left > 0; left -= run) {
		machine->run_for_cycles(Cycles(std::min(left, run)));
	}
	machine->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);

	RunResult result;
	result.ram.assign(machine->ram(), machine->ram() + 128 * 1024);
	using Register = CPU::Z80::Register;
	for(const auto reg : {Register::ProgramCounter, Register::StackPointer, Register::AF, Register::BC, Register::DE,
	                      Register::HL, Register::R, Register::IFF1})
		result.registers.push_back(machine->processor().get_register_value(reg));
	result.video = {machine->interrupt_counter().line_count(), machine->interrupt_counter().get_request(),
	                machine->crtc().bus_state().refresh_address, machine->crtc().bus_state().row_address};
	result.frames = capture.digests;
	machine->set_scan_target(nullptr);
	machine.reset(); // Waits for the audio worker.
	result.samples = recorder.samples();
	return result;
}

} // namespace

TEST(CPCRuns, RunsOfAnyLengthMatchSingleCycles) {
	const auto stepped = run_in_pieces(1);
	ASSERT_GE(stepped.frames.size(), 6u);
	EXPECT_GT(stepped.samples.size(), 3'000u);
	// The loop ran and took interrupts, and the tape played into port B's bit 7.
	EXPECT_GE(stepped.ram[0x9000], 30);
	const auto tape_high = std::count_if(stepped.ram.begin() + 0x4000, stepped.ram.begin() + 0x8000,
	                                     [](uint8_t value) { return value & 0x80; });
	EXPECT_GT(tape_high, 100);
	EXPECT_LT(tape_high, 0x4000 - 100);
	for(const int run : {3, 40, 1'000, 20'000, 80'000}) {
		SCOPED_TRACE("runs of " + std::to_string(run) + " cycles");
		const auto ran = run_in_pieces(run);
		EXPECT_TRUE(ran.ram == stepped.ram);
		EXPECT_EQ(ran.registers, stepped.registers);
		EXPECT_EQ(ran.video, stepped.video);
		EXPECT_EQ(ran.frames, stepped.frames);
		EXPECT_TRUE(ran.samples == stepped.samples)
		    << ran.samples.size() << " samples against " << stepped.samples.size();
	}
}
