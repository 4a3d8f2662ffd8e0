#pragma once

// The MSX benches' cartridges: 128 KB Konami SCC mega-ROMs. The busy one's code at 0x4010 loops writing video
// memory and its bank register (ld a,(0e000h) / inc a / ld (0e000h),a / out (98h),a / ld (9000h),a / jr back);
// the FM one runs the same loop and, every 4096 passes, plays new notes on the YM2413 of MSX-MUSIC.

#include "analyser/static/msx/Cartridge.hpp"
#include "storage/cartridge/Cartridge.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

// The cartridge's bytes, as a ROM file of it holds them.
inline std::vector<uint8_t> msx_bench_cartridge_image() {
	std::vector<uint8_t> image(128 * 1024, 0x00);
	const uint8_t header[] = {'A', 'B', 0x10, 0x40};
	const uint8_t code[] = {0x3a, 0x00, 0xe0, 0x3c, 0x32, 0x00, 0xe0, 0xd3, 0x98, 0x32, 0x00, 0x90, 0x18, 0xf2};
	std::copy(std::begin(header), std::end(header), image.begin());
	std::copy(std::begin(code), std::end(code), image.begin() + 0x10);
	return image;
}

// The FM cartridge: a user instrument with full feedback on channel 0 and eight built-in instruments on the
// others at several volumes; every 4096 passes of the busy loop (about a tenth of a second) each channel is
// keyed off and keyed on again at a new pitch, and every other eight changes the chip is in rhythm mode with
// a changing set of drums keyed, its six melodic channels playing on.
inline std::vector<uint8_t> msx_fm_bench_cartridge_image() {
	std::vector<uint8_t> image(128 * 1024, 0x00);
	const uint8_t header[] = {'A', 'B', 0x10, 0x40};
	const uint8_t code[] = {
	    0x21, 0x8f, 0x40, // 4010 ld hl, setup
	    0xcd, 0x33, 0x40, //      call write_table
	    0xaf,             //      xor a
	    0x32, 0x10, 0xe0, //      ld (0e010h), a: the change count
	    0x01, 0x00, 0x10, // 401a restart: ld bc, 1000h
	    0x3a, 0x00, 0xe0, // 401d loop: ld a, (0e000h)
	    0x3c,             //      inc a
	    0x32, 0x00, 0xe0, //      ld (0e000h), a
	    0xd3, 0x98,       //      out (98h), a
	    0x32, 0x00, 0x90, //      ld (9000h), a
	    0x0b,             //      dec bc
	    0x78,             //      ld a, b
	    0xb1,             //      or c
	    0x20, 0xef,       //      jr nz, loop
	    0xcd, 0x40, 0x40, //      call next_notes
	    0x18, 0xe7,       //      jr restart
	    0x7e,             // 4033 write_table: ld a, (hl): register, value pairs up to 0ffh
	    0xfe, 0xff,       //      cp 0ffh
	    0xc8,             //      ret z
	    0xd3, 0x7c,       //      out (7ch), a
	    0x23,             //      inc hl
	    0x7e,             //      ld a, (hl)
	    0xd3, 0x7d,       //      out (7dh), a
	    0x23,             //      inc hl
	    0x18, 0xf3,       //      jr write_table
	    0x3a, 0x10, 0xe0, // 4040 next_notes: ld a, (0e010h)
	    0x3c,             //      inc a
	    0x32, 0x10, 0xe0, //      ld (0e010h), a
	    0x5f,             //      ld e, a
	    0x3e, 0x0e,       //      ld a, 0eh
	    0xd3, 0x7c,       //      out (7ch), a
	    0x16, 0x09,       //      ld d, 9: channels to play
	    0x7b,             //      ld a, e
	    0xe6, 0x08,       //      and 8
	    0x28, 0x07,       //      jr z, melodic (a = 0: rhythm mode off)
	    0x7b,             //      ld a, e
	    0xe6, 0x1f,       //      and 1fh: the drums keyed
	    0xf6, 0x20,       //      or 20h: rhythm mode on
	    0x16, 0x06,       //      ld d, 6
	    0xd3, 0x7d,       // 405a melodic: out (7dh), a
	    0x0e, 0x00,       //      ld c, 0
	    0x79,             // 405e channel: ld a, c
	    0xc6, 0x20,       //      add a, 20h
	    0xd3, 0x7c,       //      out (7ch), a
	    0xaf,             //      xor a
	    0xd3, 0x7d,       //      out (7dh), a: key off
	    0x79,             //      ld a, c
	    0xc6, 0x10,       //      add a, 10h
	    0xd3, 0x7c,       //      out (7ch), a
	    0x79,             //      ld a, c
	    0x87,             //      add a, a
	    0x87,             //      add a, a
	    0x81,             //      add a, c
	    0x83,             //      add a, e
	    0xe6, 0x0f,       //      and 0fh: (5 x channel + change count) mod 16
	    0x21, 0x00, 0x41, //      ld hl, periods
	    0x85,             //      add a, l
	    0x6f,             //      ld l, a
	    0x7e,             //      ld a, (hl)
	    0xd3, 0x7d,       //      out (7dh), a: F-number, low byte
	    0x79,             //      ld a, c
	    0xc6, 0x20,       //      add a, 20h
	    0xd3, 0x7c,       //      out (7ch), a
	    0x79,             //      ld a, c
	    0xe6, 0x03,       //      and 3
	    0xc6, 0x03,       //      add a, 3
	    0x87,             //      add a, a
	    0xf6, 0x11,       //      or 11h
	    0xd3, 0x7d,       //      out (7dh), a: key on, block 3 to 6, F-number bit 8
	    0x0c,             //      inc c
	    0x79,             //      ld a, c
	    0xba,             //      cp d
	    0x20, 0xd0,       //      jr nz, channel
	    0xc9,             //      ret
	};
	// 408f setup: the user instrument, then each channel's instrument and volume.
	const uint8_t setup[] = {0x00, 0x21, 0x01, 0x21, 0x02, 0x1c, 0x03, 0x07, 0x04, 0xf2, 0x05, 0xf3,
	                         0x06, 0x34, 0x07, 0x45, 0x30, 0x01, 0x31, 0x12, 0x32, 0x31, 0x33, 0x52,
	                         0x34, 0x73, 0x35, 0x92, 0x36, 0xb1, 0x37, 0xd2, 0x38, 0xf3, 0xff};
	// 4100 periods: F-numbers' low bytes.
	const uint8_t periods[] = {0x22, 0x36, 0x4b, 0x61, 0x78, 0x90, 0xaa, 0xc5,
	                           0xe1, 0xff, 0xe1, 0xc5, 0xaa, 0x90, 0x78, 0x61};
	std::copy(std::begin(header), std::end(header), image.begin());
	std::copy(std::begin(code), std::end(code), image.begin() + 0x10);
	std::copy(std::begin(setup), std::end(setup), image.begin() + 0x8f);
	std::copy(std::begin(periods), std::end(periods), image.begin() + 0x100);
	return image;
}

inline std::shared_ptr<Analyser::Static::MSX::Cartridge> msx_bench_cartridge() {
	const auto image = msx_bench_cartridge_image();
	std::vector<Storage::Cartridge::Cartridge::Segment> segments;
	segments.emplace_back(0x4000, 0x4000 + int64_t(image.size()), image);
	return std::make_shared<Analyser::Static::MSX::Cartridge>(segments,
	                                                          Analyser::Static::MSX::Cartridge::Type::KonamiWithSCC);
}
