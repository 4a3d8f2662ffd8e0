// The video controller: a 640-pixel picture at each colour depth read back from the CRT, and its
// registers' side effects (line length, pixel rate, stereo images, the flyback interrupt).

#include "ArchimedesTestMachine.hpp"
#include "tests/machines/PictureCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace {

using ArchimedesTest::Machine;

constexpr uint32_t VIDC = 0x340'0000;
constexpr uint32_t MEMC = 0x360'0000;

void video(Machine &machine, uint32_t reg, uint32_t value) {
	ASSERT_TRUE(machine.memory().write(VIDC, (reg << 24) | value, false));
}
void timing(Machine &machine, uint32_t reg, uint32_t value) { video(machine, reg, value << 14); }
// A memory controller DMA register (0 Vinit, 1 Vstart, 2 Vend, 3 Cinit) set to a physical address.
void dma(Machine &machine, uint32_t reg, uint32_t address) {
	ASSERT_TRUE(machine.memory().write(MEMC | (reg << 17) | (address >> 2), uint32_t(0), false));
}

// Palette entry n: red n AND 7, green n >> 3, so that every entry differs in the bits that 8 bits
// per pixel keep from the palette too.
uint32_t palette_value(uint32_t n) { return (n & 7) | ((n >> 3) << 4); }
uint16_t stored(uint32_t value) { return uint16_t(((value >> 4) << 12) | (value & 0xf0f)); }
constexpr uint16_t Border = 0xff0f; // colour register 0xfff

// A 640 x 256 display at 16 MHz pixels: 512 ticks a line, 312 lines a frame.
void set_mode(Machine &machine, uint32_t depth) {
	for(uint32_t n = 0; n < 16; ++n)
		video(machine, n * 4, palette_value(n));
	video(machine, 0x40, 0xfff);
	timing(machine, 0x80, 511); // HCR
	timing(machine, 0x84, 36);  // HSWR
	timing(machine, 0x88, 60);  // HBSR
	timing(machine, 0x8c, 76);  // HDSR
	timing(machine, 0x90, 396); // HDER
	timing(machine, 0x94, 440); // HBER
	timing(machine, 0xa0, 311); // VCR
	timing(machine, 0xa4, 2);   // VSWR
	timing(machine, 0xa8, 18);  // VBSR
	timing(machine, 0xac, 36);  // VDSR
	timing(machine, 0xb0, 292); // VDER
	timing(machine, 0xb4, 300); // VBER
	video(machine, 0xe0, 2 | (depth << 2));
	dma(machine, 0, 0);
	dma(machine, 1, 0);
	dma(machine, 2, 0x7fff0);
}

// The pixel values of row y: adjacent pixels always differ.
uint32_t pixel_value(uint32_t depth, uint32_t x, uint32_t y) {
	return depth == 3 ? ((x * 37 + y) & 0xff) : ((x + y) & ((1u << (1u << depth)) - 1));
}

uint16_t expected_colour(uint32_t depth, uint32_t value) {
	if(depth < 3) return stored(palette_value(value));
	uint16_t mix = 0;
	if(value & 0x10) mix |= 0x0008;
	if(value & 0x20) mix |= 0x4000;
	if(value & 0x40) mix |= 0x8000;
	if(value & 0x80) mix |= 0x0800;
	return uint16_t((stored(palette_value(value & 15)) & 0x3707) | mix);
}

TEST(ArchimedesVideo, PictureAtEachDepth) {
	for(uint32_t depth = 0; depth < 4; ++depth) {
		auto machine = std::make_unique<Machine>();
		PixelRuns::Capture<uint16_t> capture;
		machine->io().video().crt().set_scan_target(&capture);
		set_mode(*machine, depth);

		// Rows of 640 pixels, packed from bit 0 up.
		const uint32_t bits = 1u << depth;
		const uint32_t row_bytes = 640 * bits / 8;
		uint8_t *const ram = machine->memory().ram();
		for(uint32_t y = 0; y < 256; ++y) {
			for(uint32_t x = 0; x < 640; ++x) {
				const uint32_t bit = x * bits;
				ram[y * row_bytes + bit / 8] |= uint8_t(pixel_value(depth, x, y) << (bit % 8));
			}
		}

		for(int tick = 0; tick < 512 * 312 * 3; ++tick)
			machine->io().video().tick();

		// Each display line is one data run from HBSR to HBER, two samples a tick: the border colour
		// until the FIFO's delay after HDSR has passed, 640 pixels, then the border colour again.
		std::vector<uint16_t> samples;
		for(const auto &run : capture.frame)
			samples.insert(samples.end(), run.begin(), run.end());
		constexpr size_t Line = 2 * (440 - 60);
		ASSERT_EQ(samples.size(), 256 * Line) << "depth " << depth;
		const size_t delay = std::array<size_t, 4>{9, 5, 3, 2}[depth];
		for(uint32_t y : {0u, 1u, 100u, 255u}) {
			std::vector<uint16_t> expected(2 * (76 - 60 + delay), Border);
			for(uint32_t x = 0; x < 640; ++x)
				expected.push_back(expected_colour(depth, pixel_value(depth, x, y)));
			expected.resize(Line, Border);
			const std::vector<uint16_t> row(samples.begin() + ptrdiff_t(y * Line),
			                                samples.begin() + ptrdiff_t((y + 1) * Line));
			const auto differ = std::mismatch(row.begin(), row.end(), expected.begin());
			EXPECT_TRUE(differ.first == row.end())
			    << "depth " << depth << " row " << y << ": sample " << (differ.first - row.begin()) << " is "
			    << std::hex << *differ.first << ", expected " << *differ.second;
		}
	}
}

TEST(ArchimedesVideo, Registers) {
	auto machine = std::make_unique<Machine>();
	auto &io = machine->io();

	// A line is HCR + 1 ticks.
	timing(*machine, 0x80, 9);
	for(int tick = 0; tick < 9; ++tick)
		io.video().tick();
	EXPECT_EQ(io.video().horizontal_counter(), 9);
	io.video().tick();
	EXPECT_EQ(io.video().horizontal_counter(), 0);

	// Pixel rates: 8, 12, 16 and 24 MHz take 6, 4, 3 and 2 machine cycles a tick.
	for(const auto &[rate, cycles] : {std::pair{0, 6}, {1, 4}, {2, 3}, {3, 2}}) {
		video(*machine, 0xe0, uint32_t(rate));
		EXPECT_EQ(io.cycles_per_video_tick(), cycles);
	}

	// Stereo images: 0x64 is channel 0, 0x60 channel 7; position 4 is the centre, 0 mutes.
	video(*machine, 0x64, 4);
	EXPECT_EQ(io.sound().gain(0), std::make_pair(3, 3));
	video(*machine, 0x60, 1);
	EXPECT_EQ(io.sound().gain(7), std::make_pair(6, 0));
	video(*machine, 0x7c, 7);
	EXPECT_EQ(io.sound().gain(6), std::make_pair(0, 6));
	video(*machine, 0x64, 0);
	EXPECT_EQ(io.sound().gain(0), std::make_pair(0, 0));

	// Colours: 12 bits become RED4_GREEN4_BLUE4.
	video(*machine, 0x3c, 0xfff);
	EXPECT_EQ(io.video().palette(15), 0xff0f);
	video(*machine, 0x40, 0x123);
	EXPECT_EQ(io.video().border_colour(), 0x2103);
}

TEST(ArchimedesVideo, FlybackOncePerFrameAtDisplayEnd) {
	auto machine = std::make_unique<Machine>();
	set_mode(*machine, 2);
	auto &video = machine->io().video();
	const auto irq_a = [&] {
		uint32_t value = 0;
		machine->memory().read(0x320'0010, value, false);
		return (value >> 16) & 0xff;
	};
	int flybacks = 0, line_of_flyback = -1;
	for(int tick = 0; tick < 512 * 312 * 2; ++tick) {
		video.tick();
		if(irq_a() & 0x08) {
			++flybacks;
			line_of_flyback = video.vertical_counter();
			ASSERT_TRUE(machine->memory().write(0x320'0014, uint32_t(0x08'0000), false));
		}
	}
	EXPECT_EQ(flybacks, 2);
	EXPECT_EQ(line_of_flyback, 293) << "the line after VDER's";
}

} // namespace

namespace {

TEST(ArchimedesVideo, Cursor) {
	auto machine = std::make_unique<Machine>();
	PixelRuns::Capture<uint16_t> capture;
	machine->io().video().crt().set_scan_target(&capture);
	set_mode(*machine, 2);

	// Four lines of cursor from the first display line; its 32 pixels all colour 1, at pixel 401.
	video(*machine, 0x44, 0x00f);
	timing(*machine, 0xb8, 36); // VCSR
	timing(*machine, 0xbc, 40); // VCER
	video(*machine, 0x98, 401 << 13);
	for(uint32_t byte = 0; byte < 32; ++byte)
		machine->memory().ram()[0x7'0000 + byte] = 0x55;
	dma(*machine, 3, 0x7'0000);

	for(int tick = 0; tick < 512 * 312 * 2; ++tick)
		machine->io().video().tick();

	std::vector<uint16_t> samples;
	for(const auto &run : capture.frame)
		samples.insert(samples.end(), run.begin(), run.end());
	constexpr size_t Line = 2 * (440 - 60);
	ASSERT_EQ(samples.size(), 256 * Line);
	// HCSR = 2h + 1 with h = 200: pixel 0 in the first sample of tick 202.
	constexpr size_t First = 2 * (202 - 60);
	for(size_t row = 0; row < 6; ++row) {
		const uint16_t *const line = &samples[row * Line];
		const bool active = row < 4;
		EXPECT_NE(line[First - 1], 0x000f) << "row " << row;
		EXPECT_EQ(line[First] == 0x000f, active) << "row " << row;
		EXPECT_EQ(line[First + 31] == 0x000f, active) << "row " << row;
		EXPECT_NE(line[First + 32], 0x000f) << "row " << row;
	}
}

} // namespace
