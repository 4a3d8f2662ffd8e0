// A PAL Vic-20 with a 1540 on its serial bus, running 60 emulated seconds (or as many as the argument gives)
// with no display attached. No Commodore ROM is held, so both run small programs of our own: the computer
// fills its screen and colour RAM over and over and changes the border and background after each pass
// (every write runs the 6560 up to date); the drive waits for ATN, as its ROM does when idle, so it steps
// its processor and both VIAs every cycle. Prints emulated seconds per second of CPU time.

#include "machines/vic20/Vic20.hpp"
#include "CPUTime.hpp"
#include "analyser/static/vic20/Target.hpp"
#include "machines/TimedMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// At 0xE000:
//	reset:  sei / cld / ldx #15
//	vic:    lda victab,x / sta $9000,x / dex / bpl vic
//	loop:   ldy #0
//	fill:   tya / sta $1e00,y / sta $1f00,y / eor #$ff / sta $9600,y / sta $9700,y / iny / bne fill
//	        inc $900f / jmp loop
//	victab: a 22 x 23 screen at 0x1E00, characters from 0x8000
constexpr uint8_t kernel_program[] = {
    0x78, 0xd8, 0xa2, 0x0f, 0xbd, 0x27, 0xe0, 0x9d, 0x00, 0x90, 0xca, 0x10, 0xf7, 0xa0, 0x00, 0x98, 0x99, 0x00, 0x1e,
    0x99, 0x00, 0x1f, 0x49, 0xff, 0x99, 0x00, 0x96, 0x99, 0x00, 0x97, 0xc8, 0xd0, 0xee, 0xee, 0x0f, 0x90, 0x4c, 0x0d,
    0xe0, 0x0c, 0x26, 0x96, 0x2e, 0x00, 0xf0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1b,
};

// At 0xC000: wait: lda $1800 / bpl wait / jmp wait.
constexpr uint8_t drive_program[] = {0xad, 0x00, 0x18, 0x10, 0xfb, 0x4c, 0x00, 0xc0};

std::vector<uint8_t> rom_with(const uint8_t *program, size_t length, size_t size, uint16_t start) {
	std::vector<uint8_t> rom(size, 0xea);
	std::copy_n(program, length, rom.begin());
	for(const size_t vector : {size - 6, size - 4, size - 2}) {
		rom[vector] = uint8_t(start);
		rom[vector + 1] = uint8_t(start >> 8);
	}
	return rom;
}

} // namespace

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;

	Analyser::Static::Commodore::Vic20Target target;
	target.region = Analyser::Static::Commodore::Vic20Target::Region::European;
	target.has_c1540 = true;
	auto machine = Commodore::Vic20::Machine::create(&target, [](const ROM::Request &) {
		ROM::Map map;
		map[ROM::Name::Vic20BASIC] = std::vector<uint8_t>(8192, 0xea);
		std::vector<uint8_t> characters(4096);
		for(size_t index = 0; index < characters.size(); index++)
			characters[index] = uint8_t(index * 37);
		map[ROM::Name::Vic20EnglishCharacters] = characters;
		map[ROM::Name::Vic20EnglishPALKernel] = rom_with(kernel_program, sizeof(kernel_program), 8192, 0xe000);
		map[ROM::Name::Commodore1540] = rom_with(drive_program, sizeof(drive_program), 16384, 0xc000);
		return map;
	});
	auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(machine.get());

	constexpr double frame = 0.02;
	const double start = cpu_seconds();
	double emulated = 0.0;
	for(; emulated < seconds; emulated += frame) {
		timed->run_for(frame);
		timed->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	const double elapsed = cpu_seconds() - start;

	std::printf(
	    "vic20 PAL with 1540: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n",
	    emulated, elapsed, emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * 1'108'404.0);
	return 0;
}
