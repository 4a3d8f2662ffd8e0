#pragma once

// A chipset on its own, as the Amiga's board would hold it: 512 KB of chip RAM, register writes as the
// 68000 or a test makes them, and the video caught by a RasterCapture.

#include "machines/amiga/Chipset.hpp"

#include "tests/components/RasterCapture.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace AmigaTest {

// AUD0..3 in INTREQ: every channel starts idle with nothing requested, so its first colour clock takes the
// direct-playback path and asks for its interrupt.
constexpr uint16_t AudioRequests = 0x0780;

// Register offsets used by the tests, by their hardware names.
enum Register : uint16_t {
	DMACONR = 0x002,
	VPOSR = 0x004,
	VHPOSR = 0x006,
	CLXDAT = 0x00e,
	INTENAR = 0x01c,
	INTREQR = 0x01e,
	VPOSW = 0x02a,
	COPCON = 0x02e,
	BLTCON0 = 0x040,
	BLTCON1 = 0x042,
	BLTAFWM = 0x044,
	BLTALWM = 0x046,
	BLTCPTH = 0x048,
	BLTBPTH = 0x04c,
	BLTAPTH = 0x050,
	BLTAPTL = 0x052,
	BLTDPTH = 0x054,
	BLTSIZE = 0x058,
	BLTCMOD = 0x060,
	BLTBMOD = 0x062,
	BLTAMOD = 0x064,
	BLTDMOD = 0x066,
	BLTCDAT = 0x070,
	BLTBDAT = 0x072,
	BLTADAT = 0x074,
	COP1LCH = 0x080,
	COP2LCH = 0x084,
	COPJMP1 = 0x088,
	COPJMP2 = 0x08a,
	DIWSTRT = 0x08e,
	DIWSTOP = 0x090,
	DDFSTRT = 0x092,
	DDFSTOP = 0x094,
	DMACON = 0x096,
	CLXCON = 0x098,
	INTENA = 0x09a,
	INTREQ = 0x09c,
	ADKCON = 0x09e,
	BPL1PTH = 0x0e0,
	BPLCON0 = 0x100,
	BPLCON1 = 0x102,
	BPLCON2 = 0x104,
	BPL1MOD = 0x108,
	BPL2MOD = 0x10a,
	SPR0PTH = 0x120,
	SPR0POS = 0x140,
	SPR0CTL = 0x142,
	SPR0DATA = 0x144,
	SPR0DATB = 0x146,
	COLOR00 = 0x180,
};

// DMACON bits.
enum : uint16_t {
	SET = 0x8000,
	BLTPRI = 0x0400,
	DMAEN = 0x0200,
	BPLEN = 0x0100,
	COPEN = 0x0080,
	BLTEN = 0x0040,
	SPREN = 0x0020,
};

constexpr int LineCycles = 908;

// A Copper MOVE, WAIT (line, horizontal position, enables) and the end of a list.
inline std::vector<uint16_t> move(uint16_t reg, uint16_t value) { return {reg, value}; }
inline std::vector<uint16_t> wait(int line, int position, uint16_t enables = 0x7ffe,
                                  bool blitter_finished_disable = true) {
	return {uint16_t(((line & 0xff) << 8) | (position & 0xfe) | 1),
	        uint16_t((blitter_finished_disable ? 0x8000 : 0) | (enables & 0x7ffe))};
}
inline std::vector<uint16_t> skip(int line, int position) {
	return {uint16_t(((line & 0xff) << 8) | (position & 0xfe) | 1), 0xffff};
}
inline std::vector<uint16_t> end_of_list() { return {0xffff, 0xfffe}; }

struct ChipsetRig {
	std::vector<uint16_t> ram = std::vector<uint16_t>(256 * 1024);
	Amiga::Chipset chipset{ram.data(), ram.size()};
	RasterCapture capture;

	ChipsetRig() { chipset.set_scan_target(&capture); }
	~ChipsetRig() { chipset.set_scan_target(nullptr); }

	void write(uint16_t reg, uint16_t value) { chipset.write(reg, value); }
	uint16_t read(uint16_t reg) { return chipset.read(reg); }
	// Writes a pointer register pair with a byte address.
	void set_pointer(uint16_t high_register, uint32_t address) {
		write(high_register, uint16_t(address >> 16));
		write(uint16_t(high_register + 2), uint16_t(address));
	}

	// Chip RAM by byte address.
	void poke(uint32_t address, const std::vector<uint16_t> &words) {
		for(size_t index = 0; index < words.size(); index++)
			ram[(address >> 1) + index] = words[index];
	}
	uint16_t peek(uint32_t address) const { return ram[address >> 1]; }

	// Puts a Copper list at `address` and makes it the first list.
	void copper_list(uint32_t address, std::initializer_list<std::vector<uint16_t>> instructions) {
		std::vector<uint16_t> words;
		for(const auto &instruction : instructions)
			words.insert(words.end(), instruction.begin(), instruction.end());
		poke(address, words);
		set_pointer(COP1LCH, address);
	}

	// Runs until the beam is at the start of slot `slot` of line `line`.
	void run_to(int line, int slot) {
		const int frame = (Amiga::Chipset::ShortFrameHeight + chipset.is_long_frame()) * LineCycles;
		int distance = (line - chipset.line()) * LineCycles + slot * 4 - chipset.line_cycle();
		if(distance < 0) distance += frame;
		chipset.run_for(HalfCycles(distance));
	}
	void run_frames(int frames) { chipset.run_for(HalfCycles(int64_t(frames) * 312 * LineCycles)); }

	// The slots of this line from the current position, up to `end`, that the DMA schedule leaves free for
	// the 68000, found as the 68000 finds them.
	std::vector<int> free_slots_to(int end) {
		std::vector<int> slots;
		const int line = chipset.line();
		while(true) {
			const auto changes = chipset.run_until_cpu_slot(HalfCycles(LineCycles * 2));
			(void)changes;
			const int slot = chipset.line_cycle() ? chipset.line_cycle() / 4 - 1 : Amiga::Chipset::LineLength - 1;
			const int slot_line = chipset.line_cycle() ? chipset.line() : chipset.line() - 1;
			if(slot_line != line || slot >= end) break;
			slots.push_back(slot);
		}
		return slots;
	}

	// The picture of the latest whole frame: the rows and columns the CRT received as pixels (not border),
	// as colour register values, one per sample (a low-resolution pixel is two samples).
	std::vector<std::vector<uint16_t>> picture() const {
		auto area = capture.data_area();
		std::vector<std::vector<uint16_t>> colours;
		for(const auto &row : area) {
			std::vector<uint16_t> line;
			for(const uint32_t sample : row)
				line.push_back(uint16_t(((sample & 0xff) << 8) | ((sample >> 8) & 0xff)));
			colours.push_back(std::move(line));
		}
		return colours;
	}

	// The border colour of each line of the latest whole frame that shows any border.
	std::vector<uint16_t> border_colours() const {
		std::vector<uint16_t> colours;
		if(capture.frames.empty()) return colours;
		for(const auto &line : capture.frames.back()) {
			for(const auto &sample : line) {
				if(sample.kind != RasterCapture::Kind::Level) continue;
				colours.push_back(uint16_t(((sample.value & 0xff) << 8) | ((sample.value >> 8) & 0xff)));
				break;
			}
		}
		return colours;
	}
};

// A row of a picture as text, one character per low-resolution pixel (every second sample) through
// `legend`; '?' for any other colour.
inline std::string as_text(const std::vector<uint16_t> &row, const std::vector<std::pair<uint16_t, char>> &legend,
                           size_t first = 0, size_t pixels = SIZE_MAX, int samples_per_pixel = 2) {
	std::string text;
	for(size_t x = first * size_t(samples_per_pixel); x < row.size() && text.size() < pixels;
	    x += size_t(samples_per_pixel)) {
		char c = '?';
		for(const auto &[colour, character] : legend) {
			if(colour == row[x]) c = character;
		}
		text.push_back(c);
	}
	return text;
}

} // namespace AmigaTest
