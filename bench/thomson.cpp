// An MO5 running 60 emulated seconds (or as many as the argument gives) with no display attached.
// No Thomson ROM is held, so it runs a small program of its own in the system ROM's place: a loop that
// increments every byte of the displayed pixel half of video RAM and writes each to the sound level with
// the buzzer on, so that the video is flushed on every write and the audio moves all the time.
// Prints emulated seconds per second of CPU time.

#include "CPUTime.hpp"
#include "analyser/static/thomsonmo/Target.hpp"
#include "machines/TimedMachine.hpp"
#include "machines/thomsonmo/ThomsonMO.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// Placed at 0xF000; the reset vector is the image's last two bytes.
// clang-format off
const std::vector<uint8_t> program = {
	0x10, 0xce, 0x9f, 0xf0, // F000  LDS #$9FF0
	0x86, 0x3f,             // F004  LDA #$3F
	0xb7, 0xa7, 0xcd,       // F006  STA $A7CD    second PIA DDRB: the sound level's bits
	0x86, 0x04,             // F009  LDA #$04
	0xb7, 0xa7, 0xcf,       // F00B  STA $A7CF    CRB: port register
	0x8e, 0x00, 0x00,       // F00E  LDX #$0000
	0xa6, 0x84,             // F011  LDA ,X
	0x4c,                   // F013  INCA
	0xa7, 0x80,             // F014  STA ,X+
	0xb7, 0xa7, 0xcd,       // F016  STA $A7CD    the sound level
	0x8c, 0x1f, 0x40,       // F019  CMPX #$1F40
	0x26, 0xf3,             // F01C  BNE $F011
	0x20, 0xee,             // F01E  BRA $F00E
};
// clang-format on

} // namespace

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;

	std::vector<uint8_t> rom(16384, 0xff);
	std::copy(program.begin(), program.end(), rom.begin() + 0x3000);
	rom[0x3ffe] = 0xf0;
	rom[0x3fff] = 0x00;

	Analyser::Static::Thomson::MOTarget target;
	target.model = Analyser::Static::Thomson::MOTarget::Model::MO5v11;
	auto machine = Thomson::MO::Machine::create(&target, [&](const ROM::Request &) {
		return ROM::Map{{ROM::Name::ThomsonMO5v11, rom}};
	});
	auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(machine.get());

	constexpr double frame = 1.0 / 50.0;
	const double start = cpu_seconds();
	double emulated = 0.0;
	for(; emulated < seconds; emulated += frame) {
		timed->run_for(frame);
		timed->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	const double elapsed = cpu_seconds() - start;

	std::printf("thomson: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n", emulated,
	            elapsed, emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * 1'000'000.0);
	return 0;
}
