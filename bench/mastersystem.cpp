// A Master System running 60 emulated seconds (or as many as the argument gives) with no display
// attached, on a test cartridge that keeps every part busy: mode 4 with the frame interrupt on, a PSG
// tone, and the processor rewriting all 16 KB of video memory (tiles, names and sprites) and the
// horizontal scroll in a loop. Prints emulated seconds per second of CPU time.

#include "machines/mastersystem/MasterSystem.hpp"
#include "CPUTime.hpp"
#include "analyser/static/mastersystem/Target.hpp"
#include "machines/TimedMachine.hpp"
#include "storage/cartridge/Cartridge.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// The cartridge, assembled from:
//	        org 0
//	        di / im 1 / ld sp, 0xdff0 / jp main
//	        org 0x38
//	        push af / in a, (0xbf) / pop af / ei / reti
//	main:   ld hl, regs / ld bc, 0x16bf / otir            ; eleven VDP registers
//	        xor a / out (0xbf), a / ld a, 0xc0 / out (0xbf), a
//	        ld b, 32
//	palette: ld a, b / out (0xbe), a / djnz palette
//	        ld a, 0x8e / out (0x7f), a / ld a, 0x0f / out (0x7f), a / ld a, 0x90 / out (0x7f), a
//	        ei / ld e, 0
//	frame:  xor a / out (0xbf), a / ld a, 0x40 / out (0xbf), a
//	        ld bc, 0x4000
//	fill:   ld a, c / add a, e / out (0xbe), a / dec bc / ld a, b / or c / jr nz, fill
//	        inc e / ld a, e / out (0xbf), a / ld a, 0x88 / out (0xbf), a
//	        jr frame
//	regs:   mode 4, display and frame interrupt on, names 0x3800, sprites 0x3F00, patterns 0
// clang-format off
const std::vector<uint8_t> cartridge = {
	0xf3, 0xed, 0x56, 0x31, 0xf0, 0xdf, 0xc3, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf5, 0xdb, 0xbf, 0xf1, 0xfb, 0xed, 0x4d, 0x21,
	0x81, 0x00, 0x01, 0xbf, 0x16, 0xed, 0xb3, 0xaf, 0xd3, 0xbf, 0x3e, 0xc0, 0xd3, 0xbf, 0x06, 0x20,
	0x78, 0xd3, 0xbe, 0x10, 0xfb, 0x3e, 0x8e, 0xd3, 0x7f, 0x3e, 0x0f, 0xd3, 0x7f, 0x3e, 0x90, 0xd3,
	0x7f, 0xfb, 0x1e, 0x00, 0xaf, 0xd3, 0xbf, 0x3e, 0x40, 0xd3, 0xbf, 0x01, 0x00, 0x40, 0x79, 0x83,
	0xd3, 0xbe, 0x0b, 0x78, 0xb1, 0x20, 0xf7, 0x1c, 0x7b, 0xd3, 0xbf, 0x3e, 0x88, 0xd3, 0xbf, 0x18,
	0xe3, 0x04, 0x80, 0xe0, 0x81, 0xff, 0x82, 0xff, 0x83, 0xff, 0x84, 0xff, 0x85, 0xfb, 0x86, 0x00,
	0x87, 0x00, 0x88, 0x00, 0x89, 0xff, 0x8a,
};
// clang-format on

} // namespace

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;

	Analyser::Static::Sega::Target target;
	target.model = Analyser::Static::Sega::Target::Model::MasterSystem;
	target.region = Analyser::Static::Sega::Target::Region::USA;
	std::vector<Storage::Cartridge::Cartridge::Segment> segments;
	segments.emplace_back(0, int64_t(cartridge.size()), cartridge);
	target.media.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(std::move(segments)));

	auto machine = Sega::MasterSystem::Machine::create(&target, [](const ROM::Request &) { return ROM::Map{}; });
	auto *const timed = dynamic_cast<MachineTypes::TimedMachine *>(machine.get());

	constexpr double frame = 1.0 / 60.0;
	const double start = cpu_seconds();
	double emulated = 0.0;
	for(; emulated < seconds; emulated += frame) {
		timed->run_for(frame);
		timed->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	const double elapsed = cpu_seconds() - start;

	std::printf("mastersystem: %.1f emulated seconds in %.2f CPU seconds: %.1f emulated seconds per CPU second\n",
	            emulated, elapsed, emulated / elapsed);
	std::printf("emulated cycles: %.0f\n", emulated * 3'579'540.0);
	return 0;
}
