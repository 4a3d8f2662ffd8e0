// The MO6 family's gate array and extended memory, through a small system ROM written here as 6809 bytes,
// and the display modes, checked sample by sample.

#include "ThomsonFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace ThomsonTest;

namespace {

using MO6 = Thomson::MO::ConcreteMachine<false, true>;

std::unique_ptr<MO6> make_mo6(Target::Model model = Target::Model::MO6v3) {
	Target target;
	target.model = model;
	return std::make_unique<MO6>(target, fetcher(mo6_test_rom()));
}

constexpr uint16_t sample(int red, int green, int blue) { return Thomson::Video::sample(red, green, blue); }

} // namespace

TEST(ThomsonMO6, TheTestROMBanksMemoryAndDrawsInTheOverlayMode) {
	auto machine = make_mo6();
	SpanRecorder recorder;
	machine->set_scan_target(&recorder);
	machine->run_for(0.5);

	// Eight RAM banks, each holding what was written through its own bank number; bank 8 maps nothing.
	auto &map = machine->memory_map();
	for(uint16_t bank = 0; bank < 8; bank++) {
		EXPECT_EQ(map.read(uint16_t(0x2100 + bank)), 0x50 + bank) << bank;
		EXPECT_EQ(map.ram()[bank * 0x4000 + 0x3fff], 0x50 + bank) << bank;
	}
	EXPECT_EQ(map.read(0x2108), 0xff);
	EXPECT_EQ(map.read(0x2000), 0x50) << "bank 0 is also the fixed window at 0x2000";
	EXPECT_EQ(map.read(0x2110), 0x08) << "the RAM bank register reads back";
	EXPECT_EQ(map.read(0x2111), 0x30) << "the cartridge-space bits read back";
	// The internal ROM in the cartridge space is quarter 2 or 3 as the system PIA's ROM bank says; the
	// quarter at 0xC000 follows the same bit.
	EXPECT_EQ(map.read(0x2112), 0xa3);
	EXPECT_EQ(map.read(0x2113), 0xa2);
	EXPECT_EQ(map.read(0x2114), 0xb0);
	EXPECT_EQ(map.read(0x2115), 0xb1);

	// Frame interrupts: the handler scans ENTER on the main lines and key 0x58 on the extension.
	const int frames = map.read(0x2001);
	EXPECT_GT(frames, 10);
	machine->run_for_cycles(Cycles(5 * Thomson::Video::CyclesPerFrame));
	EXPECT_EQ(map.read(0x2001), frames + 5);
	EXPECT_EQ(map.read(0x2002), 0x80);
	EXPECT_EQ(map.read(0x2003), 0x80);
	machine->set_key_state(0x58, true);
	machine->run_for_cycles(Cycles(2 * Thomson::Video::CyclesPerFrame));
	EXPECT_EQ(map.read(0x2002), 0x80);
	EXPECT_EQ(map.read(0x2003), 0x00) << "the extension key reads as down";
	machine->set_key_state(0x58, false);
	machine->set_key_state(0x34, true);
	machine->run_for_cycles(Cycles(2 * Thomson::Video::CyclesPerFrame));
	EXPECT_EQ(map.read(0x2002), 0x00);
	EXPECT_EQ(map.read(0x2003), 0x80);

	// A whole frame of pixel spans from the top: 200 lines of 320 samples. Pixel bits show colour 9, colour
	// bits 10, neither 8.
	while(machine->video().frame_position() >= 8)
		machine->run_for_cycles(Cycles(1));
	recorder.spans.clear();
	machine->run_for_cycles(Cycles(Thomson::Video::CyclesPerFrame));
	ASSERT_EQ(recorder.spans.size(), 200u);
	const uint16_t blue = sample(0, 0, 8), yellow = sample(15, 15, 0), red = sample(15, 0, 0);
	std::vector<uint16_t> top, bottom;
	for(int column = 0; column < 40; column++) {
		top.insert(top.end(), {yellow, yellow, blue, blue, red, red, red, red});
		bottom.insert(bottom.end(), {blue, blue, blue, yellow, yellow, red, red, red});
	}
	for(size_t line = 0; line < 200; line++) {
		EXPECT_EQ(recorder.spans[line], line < 100 ? top : bottom) << line;
	}
	EXPECT_EQ(machine->video().border_colour(), blue);
}

TEST(ThomsonMO6, GateArrayRegisters) {
	auto machine = make_mo6();
	auto &m = *machine;
	auto &map = m.memory_map();

	// After construction the read-out select is on.
	EXPECT_EQ(m.bus_read(0xa7e4), 0xff);
	EXPECT_EQ(m.bus_read(0xa7e5), 0x00);
	EXPECT_EQ(m.bus_read(0xa7e6), 0x00);
	EXPECT_EQ(m.bus_read(0xa7e7) & 1, 1);
	m.bus_write(0xa7e4, 0x00);
	EXPECT_EQ(m.bus_read(0xa7e4), 0x20);
	EXPECT_EQ(m.bus_read(0xa7e5), 0x01);
	EXPECT_EQ(m.bus_read(0xa7e7) & 0x5f, 0x00);

	// RAM banks: values above 7 map nothing but read back.
	m.bus_write(0xa7e5, 0xe3);
	EXPECT_EQ(m.bus_read(0xa7e5), 0x03);
	m.bus_write(0x6000, 0x33);
	EXPECT_EQ(map.ram()[3 * 0x4000], 0x33);
	m.bus_write(0xa7e5, 0x08);
	m.bus_write(0x6000, 0x44);
	EXPECT_EQ(m.bus_read(0x6000), 0xff);
	EXPECT_EQ(m.bus_read(0xa7e5), 0x08);
	m.bus_write(0xa7e5, 0x00);
	m.bus_write(0x6123, 0x5a);
	EXPECT_EQ(m.bus_read(0x2123), 0x5a);
	// Bank 0 in both windows, to the last byte of each 4 KB page; bank 7 is the last 16 KB.
	for(const uint16_t offset : {0x0000, 0x0fff, 0x1000, 0x3fff}) {
		m.bus_write(uint16_t(0x6000 + offset), uint8_t(offset >> 4));
		EXPECT_EQ(m.bus_read(uint16_t(0x2000 + offset)), uint8_t(offset >> 4)) << offset;
		EXPECT_EQ(map.ram()[offset], uint8_t(offset >> 4)) << offset;
	}
	m.bus_write(0xa7e5, 0x07);
	m.bus_write(0x9fff, 0x77);
	EXPECT_EQ(map.ram()[0x1ffff], 0x77);
	m.bus_write(0xa7e5, 0x00);

	// Cartridge space, with ROM bank 1 (port A as published at construction).
	struct Case {
		uint8_t value, readback;
		uint8_t b000, c000;
	};
	for(const auto &test : {Case{0x30, 0x30, 0xa3, 0xff}, Case{0x20, 0x20, 0xff, 0xa1}, Case{0x00, 0x00, 0xff, 0xff},
	                        Case{0x3f, 0x30, 0xa3, 0xff}}) {
		m.bus_write(0xa7dd, test.value);
		EXPECT_EQ(m.bus_read(0xa7e4), test.readback) << int(test.value);
		EXPECT_EQ(m.bus_read(0xb000), test.b000) << int(test.value);
		EXPECT_EQ(m.bus_read(0xc000), test.c000) << int(test.value);
		EXPECT_EQ(m.bus_read(0xa7dd), 0xff);
	}
	EXPECT_EQ(m.video().border_colour(), m.video().palette(15)) << "0x3F: border colour 15";

	// A cartridge shows only once the gate array selects it.
	std::vector<uint8_t> cartridge(0x4000, 0xc7);
	map.set_cartridge(cartridge);
	m.bus_write(0xa7dd, 0x20);
	EXPECT_EQ(m.bus_read(0xb000), 0xff);
	m.bus_write(0xa7dd, 0x10);
	EXPECT_EQ(m.bus_read(0xb000), 0xc7);
	EXPECT_EQ(m.bus_read(0xefff), 0xc7);
	EXPECT_EQ(m.bus_read(0xf000), 0x10) << "the ROM's last 4 KB stay";
	m.bus_write(0xb000, 0x00);
	EXPECT_EQ(m.bus_read(0xb000), 0xc7);
	EXPECT_EQ(m.bus_read(0xa7e4), 0x10);

	// Palette: even byte green and red, odd byte blue; the address steps and wraps.
	m.bus_write(0xa7db, 0x02);
	m.bus_write(0xa7da, 0x5f);
	m.bus_write(0xa7da, 0x05);
	EXPECT_EQ(m.video().palette(1), sample(15, 5, 5));
	EXPECT_EQ(m.bus_read(0xa7db), 0x04);
	m.bus_write(0xa7db, 0x02);
	EXPECT_EQ(m.bus_read(0xa7da), 0x5f);
	EXPECT_EQ(m.bus_read(0xa7da), 0x05);
	m.bus_write(0xa7db, 0x3f);
	EXPECT_EQ(m.bus_read(0xa7db), 0x1f);
	m.bus_read(0xa7da);
	EXPECT_EQ(m.bus_read(0xa7db), 0x00);

	// The mode register is write-only; the 525-line bit changes nothing.
	m.bus_write(0xa7dc, 0xa0);
	EXPECT_EQ(m.video().mode(), 0xa0);
	EXPECT_EQ(m.bus_read(0xa7dc), 0xff);
	m.bus_write(0xa7e7, 0x20);
	EXPECT_EQ(m.bus_read(0xa7e4), 0x10);

	// A soft reset: ROM bank 0 and the colour half until the PIA's port A next changes; RAM bank 1;
	// the read-out select back on.
	m.soft_reset();
	EXPECT_EQ(m.bus_read(0xc000), 0xa0);
	EXPECT_EQ(m.bus_read(0xb000), 0xff);
	EXPECT_EQ(m.bus_read(0xa7e4), 0xff);
	m.bus_write(0xa7e4, 0x00);
	EXPECT_EQ(m.bus_read(0xa7e5), 0x01);
	EXPECT_EQ(m.bus_read(0xa7e4), 0x20);
}

TEST(ThomsonMO5, HasNoGateArrayRegisters) {
	Target target;
	target.model = Target::Model::MO5v11;
	Thomson::MO::ConcreteMachine<false, false> machine(target, fetcher(std::vector<uint8_t>(0x4000, 0xee)));
	machine.bus_write(0xa7db, 0x02);
	machine.bus_write(0xa7da, 0x00);
	machine.bus_write(0xa7dc, 0x2a);
	machine.bus_write(0xa7e4, 0x00);
	for(const uint16_t address : {0xa7da, 0xa7db, 0xa7dc, 0xa7dd, 0xa7e4, 0xa7e5, 0xa7e6})
		EXPECT_EQ(machine.bus_read(address), 0xff) << address;
	EXPECT_EQ(machine.bus_read(0xa7e7) & 1, 1);
	EXPECT_EQ(machine.video().mode(), 0x20);
	EXPECT_EQ(machine.video().palette(1), sample(15, 5, 5));
}

// MARK: - Display modes.

namespace {

// A video at the top of a frame, showing one column pair everywhere.
struct ModeBench {
	std::vector<uint8_t> ram = std::vector<uint8_t>(0x4000, 0);
	Thomson::Video video{ram.data() + 0x2000, ram.data()};
	SpanRecorder recorder;

	ModeBench() {
		video.run_for(Cycles(Thomson::Video::CyclesPerFrame - video.frame_position()));
		video.set_scan_target(&recorder);
		for(int k = 0; k < 16; k++) {
			video.set_palette_address(uint8_t(k * 2));
			video.write_palette(uint8_t(k)); // colour k: red k, green 0, blue 1, so none is black
			video.write_palette(1);
		}
	}
	void fill(uint8_t p, uint8_t c) {
		std::fill(ram.begin() + 0x2000, ram.end(), p);
		std::fill(ram.begin(), ram.begin() + 0x2000, c);
	}
	// The samples of the first line, as palette indices (16 for anything else: the mode's black).
	std::vector<std::vector<int>> line(uint8_t mode) {
		video.set_mode(mode);
		recorder.spans.clear();
		video.run_for(Cycles(Thomson::Video::CyclesPerLine));
		std::vector<std::vector<int>> spans;
		for(const auto &span : recorder.spans) {
			std::vector<int> indices;
			for(const uint16_t value : span) {
				int index = 16;
				for(int k = 0; k < 16 && index == 16; k++) {
					if(video.palette(size_t(k)) == value) index = k;
				}
				indices.push_back(index);
			}
			spans.push_back(indices);
		}
		return spans;
	}
};

} // namespace

TEST(ThomsonVideo, EachModeTurnsAColumnPairIntoItsSamples) {
	struct Case {
		uint8_t mode, p, c;
		std::vector<int> column;
	};
	const std::vector<Case> cases = {
	    {0x20, 0x81, 0x47, {4, 7, 7, 7, 7, 7, 7, 4}},
	    {0x00, 0x81, 0x47, {4, 7, 7, 7, 7, 7, 7, 4}},
	    {0xa0, 0x81, 0x47, {4, 7, 7, 7, 7, 7, 7, 4}},
	    {0x28, 0x81, 0x47, {4, 7, 7, 7, 7, 7, 7, 4, 7, 7, 7, 7, 7, 7, 7, 7}},
	    {0x38, 0x81, 0x47, {4, 7, 7, 7}},
	    {0x21, 0x1b, 0xe4, {0, 1, 2, 3, 3, 2, 1, 0}},
	    {0x39, 0x1b, 0xe4, {0, 1, 2, 3}},
	    {0x29, 0x1b, 0xe4, {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
	    {0x2a, 0xf0, 0x0f, {1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1}},
	    {0x22, 0xf0, 0x0f, {1, 0, 1, 0, 1, 0, 1, 0}},
	    {0x3a, 0xf0, 0x0f, {1, 0, 1, 0}},
	    {0x7b, 0x12, 0x34, {1, 2, 3, 4}},
	    {0x23, 0x12, 0x34, {1, 2, 3, 4, 0, 0, 0, 0}},
	    {0x2b, 0x12, 0x34, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
	    {0x24, 0xa0, 0x5c, {9, 8, 9, 8, 8, 8, 8, 8}},
	    {0x2c, 0xa0, 0x5c, {9, 8, 9, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}},
	    {0x25, 0x33, 0xa0, {10, 8, 10, 8, 8, 8, 8, 8}},
	    {0x3d, 0x33, 0xa0, {10, 8, 10, 8}},
	    {0x26, 0xf0, 0x3c, {9, 9, 9, 9, 10, 10, 8, 8}},
	    {0x3f, 0x78, 0x9f, {8, 9, 10, 16}},
	    {0x27, 0x6b, 0xe0, {0, 12, 12, 0, 0, 0, 0, 0}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(int(test.mode));
		ModeBench bench;
		bench.fill(test.p, test.c);
		const auto spans = bench.line(test.mode);
		ASSERT_EQ(spans.size(), 1u);
		ASSERT_EQ(spans[0].size(), 40 * test.column.size());
		for(size_t column = 0; column < 40; column++) {
			ASSERT_TRUE(std::equal(test.column.begin(), test.column.end(),
			                       spans[0].begin() + ptrdiff_t(column * test.column.size())))
			    << column;
		}
	}
}

TEST(ThomsonVideo, AModeChangeMidLineTakesEffectAtItsColumn) {
	ModeBench bench;
	bench.fill(0xff, 0x12);

	// The same width: one run of 320 samples, the form switching at column 20 (pixel column 6).
	bench.video.set_mode(0x20);
	bench.recorder.spans.clear();
	bench.video.run_for(Cycles(20));
	bench.video.set_mode(0x24);
	bench.video.run_for(Cycles(44));
	ASSERT_EQ(bench.recorder.spans.size(), 1u);
	EXPECT_EQ(bench.recorder.spans[0].size(), 320u);
	EXPECT_EQ(bench.recorder.spans[0][6 * 8 - 1], bench.video.palette(1));
	EXPECT_EQ(bench.recorder.spans[0][6 * 8], bench.video.palette(9));
	EXPECT_EQ(bench.video.video_address(), 40);

	// Another width: the first run closes at the change.
	bench.video.set_mode(0x20);
	bench.recorder.spans.clear();
	bench.video.run_for(Cycles(20));
	bench.video.set_mode(0x2a);
	bench.video.run_for(Cycles(44));
	ASSERT_EQ(bench.recorder.spans.size(), 2u);
	EXPECT_EQ(bench.recorder.spans[0].size(), 48u);
	EXPECT_EQ(bench.recorder.spans[1].size(), 544u);
	EXPECT_EQ(bench.video.video_address(), 80);

	// A palette change between two steps shows from its column on.
	bench.video.set_mode(0x24);
	bench.recorder.spans.clear();
	bench.video.run_for(Cycles(30));
	bench.video.set_palette_address(18);
	bench.video.write_palette(0xf0); // colour 9: green 15
	bench.video.run_for(Cycles(34));
	ASSERT_EQ(bench.recorder.spans.size(), 1u);
	EXPECT_EQ(bench.recorder.spans[0][16 * 8 - 1], sample(9, 0, 1));
	EXPECT_EQ(bench.recorder.spans[0][16 * 8], sample(0, 15, 1));
}
