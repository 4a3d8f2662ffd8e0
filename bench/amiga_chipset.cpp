// CPU time per emulated second of the Amiga's chipset without a 68000: six low-resolution planes (extra
// half-brite) over a 320 x 256 window, all eight sprites on every line, a Copper list that changes the
// background on every line, and the Blitter kept busy with area blits of all four channels. Video goes
// through the CRT into a scan target that takes the pixels and keeps nothing. An optional argument gives
// the emulated seconds (default 10); run under callgrind with 1 for instructions per colour clock.

#include "CPUTime.hpp"
#include "SinkScanTarget.hpp"
#include "machines/amiga/Chipset.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Byte addresses in chip RAM.
constexpr uint32_t CopperList = 0x1000;
constexpr uint32_t SpriteData = 0x8000; // eight sprites, 0x400 bytes each
constexpr uint32_t Planes = 0x10000;    // six planes of 40 x 256 bytes
constexpr uint32_t BlitSource = 0x30000;
constexpr uint32_t BlitDestination = 0x40000;

} // namespace

int main(int argc, char **argv) {
	const double emulated_seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
	// The chipset counts 68000 half-cycles: two per cycle of the 7,093,790 Hz clock, four per colour clock.
	constexpr int64_t half_cycles_per_second = 2 * 7'093'790;
	constexpr int64_t colour_clocks_per_second = half_cycles_per_second / 4;

	std::vector<uint16_t> ram(256 * 1024);
	for(size_t index = 0; index < ram.size(); index++)
		ram[index] = uint16_t(index * 0x9e37 + (index >> 7));

	Amiga::Chipset chipset(ram.data(), ram.size());
	SinkScanTarget sink;
	chipset.set_scan_target(&sink);
	const auto write = [&](uint16_t reg, uint16_t value) { chipset.write(reg, value); };
	const auto pointer = [&](uint16_t reg, uint32_t address) {
		write(reg, uint16_t(address >> 16));
		write(uint16_t(reg + 2), uint16_t(address));
	};

	// The Copper: on each picture line, wait for its start and write a new background colour.
	std::vector<uint16_t> list;
	for(int line = 0x2c; line < 0x12c; line++) {
		list.insert(list.end(), {uint16_t(((line & 0xff) << 8) | 0x07), 0xfffe, 0x0180, uint16_t(line * 0x111)});
		if(line == 0xff) list.insert(list.end(), {0xffdf, 0xfffe});
	}
	list.insert(list.end(), {0xffff, 0xfffe});
	for(size_t index = 0; index < list.size(); index++)
		ram[CopperList / 2 + index] = list[index];
	pointer(0x080, CopperList);

	// Sprites: each 200 lines tall, side by side, their image words left as the RAM's pattern.
	for(int sprite = 0; sprite < 8; sprite++) {
		const uint32_t base = SpriteData + uint32_t(sprite) * 0x400;
		const int h_start = 0x60 + sprite * 20, v_start = 0x30, v_stop = v_start + 200;
		ram[base / 2] = uint16_t(((v_start & 0xff) << 8) | ((h_start >> 1) & 0xff));
		ram[base / 2 + 1] = uint16_t(((v_stop & 0xff) << 8) | ((v_start >> 8) << 2) | ((v_stop >> 8) << 1) |
		                             (h_start & 1) | ((sprite & 1) ? 0x80 : 0));
		ram[base / 2 + 2 + 200 * 2] = 0;
		ram[base / 2 + 3 + 200 * 2] = 0;
		pointer(uint16_t(0x120 + 4 * sprite), base);
	}
	for(int colour = 0; colour < 32; colour++)
		write(uint16_t(0x180 + 2 * colour), uint16_t(colour * 0x137));

	// Six low-resolution planes: the standard 320 x 256 window.
	write(0x08e, 0x2c81); // DIWSTRT
	write(0x090, 0x2cc1); // DIWSTOP
	write(0x092, 0x0038); // DDFSTRT
	write(0x094, 0x00d0); // DDFSTOP
	write(0x100, 0x6200); // BPLCON0: six planes
	write(0x102, 0x0013); // BPLCON1: scroll delays
	write(0x104, 0x0024); // BPLCON2
	write(0x108, 0);
	write(0x10a, 0);

	// The Blitter: copies of 40 words by 200 rows through all four channels, shifted, restarted whenever
	// one finishes.
	const auto start_blit = [&] {
		write(0x040, 0x3fca); // BLTCON0: A, B, C and D, A shifted by 3, cookie-cut minterm
		write(0x042, 0x2000); // BLTCON1: B shifted by 2
		write(0x044, 0xffff);
		write(0x046, 0xff00);
		pointer(0x050, BlitSource);
		pointer(0x04c, BlitSource + 0x4000);
		pointer(0x048, BlitDestination);
		pointer(0x054, BlitDestination);
		for(uint16_t modulo = 0x060; modulo <= 0x066; modulo += 2)
			write(modulo, 0);
		write(0x058, uint16_t((200 << 6) | 40));
	};

	write(0x096, 0x83e0); // DMACON: DMAEN, BPLEN, COPEN, BLTEN, SPREN

	const int64_t total = int64_t(emulated_seconds * double(half_cycles_per_second));
	const double start = cpu_seconds();
	int64_t run = 0;
	int blits = 0;
	while(run < total) {
		// The frame starts again at its top each time: the bitplane pointers are rewritten as the system's
		// vertical-blank handler would.
		for(int plane = 0; plane < 6; plane++)
			pointer(uint16_t(0x0e0 + 4 * plane), Planes + uint32_t(plane) * 40 * 256);
		for(int sprite = 0; sprite < 8; sprite++)
			pointer(uint16_t(0x120 + 4 * sprite), SpriteData + uint32_t(sprite) * 0x400);
		// A frame in line-long steps, restarting the blit as soon as one ends.
		for(int line = 0; line < Amiga::Chipset::ShortFrameHeight && run < total; line++) {
			if(!(chipset.read(0x002) & 0x4000)) {
				start_blit();
				++blits;
			}
			run += chipset.run_for(HalfCycles(908)).duration.as_integral();
		}
	}
	const double seconds = cpu_seconds() - start;

	const double per_second = seconds * double(half_cycles_per_second) / double(run);
	std::printf("Amiga chipset, 6 planes, 8 sprites, Copper, Blitter %8.2f ms CPU per emulated second, %6.2f ns per "
	            "colour clock; %d blits\n",
	            per_second * 1e3, per_second * 1e9 / double(colour_clocks_per_second), blits);
	std::printf("emulated cycles: %lld\n", static_cast<long long>(run / 4)); // colour clocks
	return 0;
}
