// An Electron running 60 emulated seconds (or as many as the argument gives) with no display attached:
// a small operating system in mode 1 with the sound channel on and the real-time clock and display-end
// interrupts taken, filling the screen over and over (so every RAM write waits for the video) and
// reading the keyboard. Prints emulated seconds per second of CPU time.

#include "machines/electron/Electron.hpp"
#include "CPUTime.hpp"
#include "analyser/static/electron/Target.hpp"
#include "machines/TimedMachine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// At 0xC000, assembled from:
//	reset:	ldx #$ff / txs
//		lda #$20 / sta $fe06	; sound divider
//		lda #$0a / sta $fe07	; mode 1, sound on
//		lda #$0c / sta $fe00	; display end and real-time clock interrupts
//		cli
//	fill:	lda #$30 / sta $71 / lda #0 / sta $70 / ldy #0
//	loop:	txa / sta ($70),y / iny / bne loop
//		inx / lda #8 / sta $fe05 / lda $8000	; the keyboard
//		inc $71 / bpl loop / bmi fill
//	irq:	pha / lda #$30 / sta $fe05 / pla / rti
constexpr uint8_t program[] = {
    0xa2, 0xff, 0x9a, 0xa9, 0x20, 0x8d, 0x06, 0xfe, 0xa9, 0x0a, 0x8d, 0x07, 0xfe, 0xa9, 0x0c,
    0x8d, 0x00, 0xfe, 0x58, 0xa9, 0x30, 0x85, 0x71, 0xa9, 0x00, 0x85, 0x70, 0xa0, 0x00, 0x8a,
    0x91, 0x70, 0xc8, 0xd0, 0xfa, 0xe8, 0xa9, 0x08, 0x8d, 0x05, 0xfe, 0xad, 0x00, 0x80, 0xe6,
    0x71, 0x10, 0xed, 0x30, 0xe1, 0x48, 0xa9, 0x30, 0x8d, 0x05, 0xfe, 0x68, 0x40,
};
constexpr uint16_t IRQ = 0xc032, Reset = 0xc000;

} // namespace

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;

	std::vector<uint8_t> os(16384, 0xff);
	std::copy(std::begin(program), std::end(program), os.begin());
	const uint16_t vectors[] = {IRQ, Reset, IRQ};
	for(size_t c = 0; c < 3; ++c) {
		os[0x3ffa + c * 2] = uint8_t(vectors[c]);
		os[0x3ffb + c * 2] = uint8_t(vectors[c] >> 8);
	}

	Analyser::Static::Acorn::ElectronTarget target;
	auto machine = Electron::Machine::create(&target, [&](const ROM::Request &) {
		return ROM::Map{{ROM::Name::AcornElectronMOS100, os},
		                {ROM::Name::AcornBASICII, std::vector<uint8_t>(16384, 0)}};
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

	std::printf("electron: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n", emulated,
	            elapsed, emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * 2'000'000.0);
	return 0;
}
