// A Plus/4 with a 1541 on its serial bus, running 60 emulated seconds (or as many as the argument gives)
// with no display attached. No Commodore ROM is held, so both run small programs of our own: the computer
// shows a 40 x 25 text screen, plays a tone on voice 1 and fills its screen and attributes over and over,
// changing the border after each pass; the drive waits for ATN, as its ROM does when idle. Prints emulated
// seconds per second of CPU time.
//
// The TED's sound is one sample per slot of 32 master ticks through the speaker's low-pass filter down to
// 48 kHz, as a host would take it; that work runs on the audio worker, whose CPU time is counted in the
// process total and shown by callgrind under the speaker's functions.

#include "machines/plus4/Plus4.hpp"
#include "CPUTime.hpp"
#include "analyser/static/plus4/Target.hpp"
#include "machines/AudioProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "outputs/speaker/Speaker.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// At 0xC000:
//	reset:  sei / cld / ldx #19
//	ted:    lda tedtab,x / sta $ff06,x / dex / bpl ted
//	loop:   ldy #0
//	fill:   tya / sta $0c00,y / sta $0d00,y / sta $0800,y / iny / bne fill
//	        inc $ff19 / jmp loop
//	tedtab: display on, 40 columns, voice 1 at volume 8, characters from RAM at 0, screen at 0x0800
constexpr uint8_t kernel_program[] = {
    0x78, 0xd8, 0xa2, 0x13, 0xbd, 0x22, 0xc0, 0x9d, 0x06, 0xff, 0xca, 0x10, 0xf7, 0xa0, 0x00, 0x98, 0x99, 0x00,
    0x0c, 0x99, 0x00, 0x0d, 0x99, 0x00, 0x08, 0xc8, 0xd0, 0xf3, 0xee, 0x19, 0xff, 0x4c, 0x0d, 0xc0, 0x1b, 0x08,
    0xff, 0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x32,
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

// A host's audio sink: it only counts what it is given.
struct Sink final : public Outputs::Speaker::Speaker::Delegate {
	virtual ~Sink() = default;
	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &buffer) override {
		samples += buffer.size();
	}
	size_t samples = 0;
};

} // namespace

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;

	Sink sink; // Outlives the machine, whose audio worker calls it.
	Analyser::Static::Commodore::Plus4Target target;
	target.has_c1541 = true;
	auto machine = Commodore::Plus4::Machine::create(&target, [](const ROM::Request &) {
		ROM::Map map;
		map[ROM::Name::Plus4BASIC] = std::vector<uint8_t>(16384, 0xea);
		map[ROM::Name::Plus4KernelPALv5] = rom_with(kernel_program, sizeof(kernel_program), 16384, 0xc000);
		map[ROM::Name::Commodore1541] = rom_with(drive_program, sizeof(drive_program), 16384, 0xc000);
		return map;
	});
	auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(machine.get());
	auto *const speaker = dynamic_cast<MachineTypes::AudioProducer *>(machine.get())->get_speaker();
	speaker->set_output_rate(48000.0f, 512, false);
	speaker->set_delegate(&sink);

	constexpr double frame = 0.02;
	const double start = cpu_seconds();
	double emulated = 0.0;
	for(; emulated < seconds; emulated += frame) {
		timed->run_for(frame);
		timed->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	const double elapsed = cpu_seconds() - start;

	std::printf(
	    "plus4 PAL with 1541: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n",
	    emulated, elapsed, emulated / elapsed);
	// The machine is timed in master ticks; a processor cycle is 10 or 20 of them.
	std::printf("audio samples delivered: %zu\n", sink.samples);
	std::printf("emulated cycles: %.0f\n", emulated * 17'734'448.0);
	return 0;
}
