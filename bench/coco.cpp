// A Color Computer running 60 emulated seconds (or as many as the argument gives) with no display
// attached. No CoCo ROM is held, so it runs a small program of its own in the BASIC ROM's place: text
// mode, and a loop that increments every byte of the displayed screen while writing each to the 6-bit
// DAC with sound on, so that the video is flushed on every write and the audio moves all the time.
// Prints emulated seconds per second of CPU time.

#include "machines/coco/CoCo.hpp"
#include "HeadlessRun.hpp"
#include "analyser/static/coco/Target.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Placed at 0xA000; the reset vector is the image's last two bytes.
// clang-format off
const std::vector<uint8_t> program = {
	0x10, 0xce, 0x7f, 0x00, // A000  LDS #$7F00
	0x86, 0xf8,             // A004  LDA #$F8
	0xb7, 0xff, 0x22,       // A006  STA $FF22    PIA 1 DDRB: the VDG's bits
	0x86, 0xfc,             // A009  LDA #$FC
	0xb7, 0xff, 0x20,       // A00B  STA $FF20    DDRA: the DAC's bits
	0x86, 0x34,             // A00E  LDA #$34
	0xb7, 0xff, 0x21,       // A010  STA $FF21    port A, motor off
	0x86, 0x3c,             // A013  LDA #$3C
	0xb7, 0xff, 0x23,       // A015  STA $FF23    port B, sound on
	0xb7, 0xff, 0xc0,       // A018  STA $FFC0    SAM: text mode
	0xb7, 0xff, 0xc9,       // A01B  STA $FFC9    display at 0x0400
	0x8e, 0x04, 0x00,       // A01E  LDX #$0400
	0xa6, 0x84,             // A021  LDA ,X
	0x4c,                   // A023  INCA
	0xa7, 0x80,             // A024  STA ,X+
	0xb7, 0xff, 0x20,       // A026  STA $FF20    the DAC
	0x8c, 0x06, 0x00,       // A029  CMPX #$0600
	0x26, 0xf3,             // A02C  BNE $A021
	0x20, 0xee,             // A02E  BRA $A01E
};
// clang-format on

} // namespace

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;

	std::vector<uint8_t> rom(8192, 0xff);
	std::copy(program.begin(), program.end(), rom.begin());
	rom[0x1ffe] = 0xa0;
	rom[0x1fff] = 0x00;

	Analyser::Static::TandyCoCo::Target target;
	auto machine = Tandy::CoCo::Machine::create(&target, [&](const ROM::Request &) {
		return ROM::Map{{ROM::Name::CoCoColourBASIC11, rom}};
	});
	print_headless_run(target.has_disk_drive ? "coco with disk interface" : "coco",
	                   run_headless(dynamic_cast<MachineTypes::TimedMachine &>(*machine), seconds, 1.0 / 60.0),
	                   1'789'772.5);
	return 0;
}
