// The whole machine in runs of any length, against runs of one cycle with the video, tape and typer brought
// up to date after each. The video, the interrupt line, the typer and the tape are only looked at when the processor
// could see them or when they fall due, and the video is only run before a write to the screen when it would fetch the
// byte written before it gets there; so every run must leave exactly what the closely watched single cycles leave: the
// same memory, registers, picture and sound.

#include "SpectrumFixture.hpp"

#include "tests/machines/RunsCapture.hpp"
#include "utility/MemoryFill.hpp"

using namespace SpectrumTest;
using namespace RunsCapture;

namespace {

// Runs through the screen a stride at a time, inverting each byte it reaches (pixels and attributes, so
// the video must see every write at its proper time), reading the keyboard with EAR in, writing the
// border and speaker, reading the floating bus through a contended port, touching the contended stack and
// then reading the +3's floating bus port (which shows the last contended access), reading whatever bank is
// paged at 0xc000, and recording all it reads from
// 0x9000 on. After each pass it HALTs, then pages another bank and screen. The frame interrupt records
// the refresh counter and where the loop stood.
std::vector<uint8_t> runs_program() {
	std::vector<uint8_t> program(0x148, 0x00);
	place(program, 0x0000, {0xc3, 0x00, 0x01}); // JP 0x0100
	place(program, 0x0038,
	      {
	          0xf5,       // PUSH AF
	          0xed, 0x5f, // LD A,R
	          0x12,       // LD (DE),A
	          0x13,       // INC DE
	          0x7d,       // LD A,L
	          0x12,       // LD (DE),A
	          0x13,       // INC DE
	          0xf1,       // POP AF
	          0xfb,       // EI
	          0xed, 0x4d, // RETI
	      });
	place(program, 0x0100,
	      {
	          0x31, 0xf0, 0x7f, // LD SP,0x7ff0: the stack in contended memory
	          0xed, 0x56,       // IM 1
	          0x21, 0x00, 0x40, // LD HL,0x4000
	          0x11, 0x00, 0x90, // LD DE,0x9000
	          0xfb,             // EI
	                            // 0x010c:
	          0x7e,             // LD A,(HL)
	          0x2f,             // CPL
	          0x77,             // LD (HL),A
	          0x01, 0xfe, 0xfe, // LD BC,0xfefe
	          0xed, 0x78,       // IN A,(C)
	          0x12,             // LD (DE),A
	          0x13,             // INC DE
	          0x7d,             // LD A,L
	          0xed, 0x79,       // OUT (C),A
	          0x01, 0xff, 0x7f, // LD BC,0x7fff
	          0xed, 0x78,       // IN A,(C)
	          0x12,             // LD (DE),A
	          0x13,             // INC DE
	          0xe3,             // EX (SP),HL
	          0xe3,             // EX (SP),HL
	          0x01, 0xfd, 0x0f, // LD BC,0x0ffd
	          0xed, 0x78,       // IN A,(C)
	          0x12,             // LD (DE),A
	          0x13,             // INC DE
	          0x3a, 0x34, 0xc1, // LD A,(0xc134)
	          0x12,             // LD (DE),A
	          0x13,             // INC DE
	          0x01, 0x23, 0x00, // LD BC,0x0023
	          0x09,             // ADD HL,BC
	          0x7c,             // LD A,H
	          0xfe, 0x5b,       // CP 0x5b
	          0x38, 0xd5,       // JR C,0x010c
	          0x76,             // HALT
	          0x21, 0x00, 0x7f, // LD HL,0x7f00
	          0x34,             // INC (HL)
	          0x7e,             // LD A,(HL)
	          0xe6, 0x0f,       // AND 0x0f: bank and screen; the ROM and the lock stay
	          0x01, 0xfd, 0x7f, // LD BC,0x7ffd
	          0xed, 0x79,       // OUT (C),A
	          0x26, 0x40,       // LD H,0x40
	          0x18, 0xc4,       // JR 0x010c
	      });
	return program;
}

struct RunResult {
	std::vector<std::vector<uint8_t>> banks;
	std::vector<uint16_t> registers;
	int time_into_frame = 0;
	std::vector<uint64_t> frames;
	std::vector<int16_t> samples;
};

// With `up_to_date`, the video is brought up to date after every run, as though watched all the while, and
// so are the tape and the typer, by setting the tape playing as it is (the loop reads the keyboard far too
// often for that to disarm the motor's automatic stop).
template <Model model> RunResult run_in_pieces(int run, bool up_to_date = false) {
	Memory::seed_random(1); // Power-on memory is random; every machine starts from the same.
	auto machine = make_machine<model>(test_rom(runs_program()));
	FrameDigests capture;
	SampleRecorder recorder;
	watch(*machine, capture, recorder);
	machine->set_tape_is_playing(true);

	// A first stretch, then a typed key or two while the tape plays on, then a stretch with the tape stopped.
	const auto run_for = [&](int cycles) {
		for(int left = cycles; left > 0; left -= run) {
			machine->run_for_cycles(Cycles(std::min(left, run)));
			if(up_to_date) {
				machine->video();
				machine->set_tape_is_playing(machine->get_tape_is_playing());
			}
		}
	};
	run_for(30'011);
	machine->type_string(U"a");
	run_for(3 * 70'000 + 777);
	machine->set_tape_is_playing(false);
	run_for(70'000 + 333);
	machine->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);

	RunResult result;
	for(int bank = 0; bank < 8; ++bank)
		result.banks.emplace_back(machine->ram_bank(bank), machine->ram_bank(bank) + 0x4000);
	using Register = CPU::Z80::Register;
	for(const auto reg : {Register::ProgramCounter, Register::StackPointer, Register::AF, Register::BC, Register::DE,
	                      Register::HL, Register::IX, Register::IY, Register::R, Register::IFF1})
		result.registers.push_back(machine->processor().get_register_value(reg));
	result.time_into_frame = machine->video().time_into_frame();
	result.frames = capture.digests;
	machine->set_scan_target(nullptr);
	machine.reset(); // Waits for the audio worker.
	result.samples = recorder.samples();
	return result;
}

template <Model model> void expect_runs_match_single_cycles() {
	const auto stepped = run_in_pieces<model>(1, true);
	ASSERT_GE(stepped.frames.size(), 4u);
	EXPECT_GT(stepped.samples.size(), 3'000u);
	// The loop ran, HALTed and took interrupts: the pass counter and the records from 0x9000 moved on.
	EXPECT_GE(stepped.banks[5][0x3f00], 4);
	for(const int run : {1, 3, 40, 1'000, 20'000, 1'000'000}) {
		SCOPED_TRACE("runs of " + std::to_string(run) + " cycles");
		const auto ran = run_in_pieces<model>(run);
		for(size_t bank = 0; bank < 8; ++bank)
			EXPECT_TRUE(ran.banks[bank] == stepped.banks[bank]) << "RAM bank " << bank;
		EXPECT_EQ(ran.registers, stepped.registers);
		EXPECT_EQ(ran.time_into_frame, stepped.time_into_frame);
		EXPECT_EQ(ran.frames, stepped.frames);
		EXPECT_TRUE(ran.samples == stepped.samples)
		    << ran.samples.size() << " samples against " << stepped.samples.size();
	}
}

} // namespace

// One model of each board: their contention, floating bus and paging differ.
TEST(SpectrumRuns, FortyEightKRunsOfAnyLengthMatchSingleCycles) {
	expect_runs_match_single_cycles<Model::FortyEightK>();
}
TEST(SpectrumRuns, OneTwoEightKRunsOfAnyLengthMatchSingleCycles) {
	expect_runs_match_single_cycles<Model::OneTwoEightK>();
}
TEST(SpectrumRuns, PlusTwoARunsOfAnyLengthMatchSingleCycles) { expect_runs_match_single_cycles<Model::Plus2a>(); }

// A screen of every byte of pixels under every attribute, flashing ones included: each frame's picture, pixel
// by pixel, while it is written and then either side of the flash's turn, is the one the display has always
// drawn of it.
TEST(SpectrumRuns, EveryAttributeIsDrawnInBothPhasesOfTheFlash) {
	const std::vector<uint8_t> program = {
	    0xf3,             // DI
	    0x21, 0x00, 0x40, // LD HL,0x4000
	    0x7d,             // LD A,L
	    0x84,             // ADD A,H
	    0x77,             // LD (HL),A
	    0x23,             // INC HL
	    0x7c,             // LD A,H
	    0xfe, 0x5b,       // CP 0x5b
	    0x20, 0xf7,       // JR NZ,0x0004
	    0x76,             // HALT
	};
	Memory::seed_random(1);
	auto machine = make_machine<Model::FortyEightK>(test_rom(program));
	FrameDigests capture;
	machine->set_scan_target(&capture);
	machine->video().set_flash_counter(10); // Inverted from the sixth frame on, once the screen is written.
	for(int frame = 0; frame < 8; ++frame)
		machine->run_for_cycles(Cycles(70'000));
	machine->flush_output(MachineTypes::TimedMachine::Output::Video);
	machine->set_scan_target(nullptr);
	EXPECT_TRUE(machine->video().get_flash());

	const std::vector<uint64_t> expected = {
	    0x116e'aeeb'52dd'6e2cu, 0xa199'a3d1'1978'af2au, 0x4c82'eb14'e77a'656cu, 0xfbc2'f90a'd8d9'9c5au,
	    0x4d97'bc95'a97f'36d8u, 0x2441'37e2'4d32'fce2u, 0x0fb8'49f4'9cbc'8293u, 0xbeea'1f90'9299'1ae3u,
	};
	EXPECT_EQ(capture.digests, expected);
}
