// The video controller: a 640-pixel picture at each colour depth read back from the CRT, and its
// registers' side effects (line length, pixel rate, stereo images, the flyback interrupt).

#include "ArchimedesTestMachine.hpp"
#include "ChipAddresses.hpp"
#include "tests/machines/PictureCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace {

using ArchimedesTest::Machine;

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

// The video and cursor DMA reach the first 512 KB of RAM and count within it: a picture that starts
// near its top (above Vend, so Vend's wrap doesn't come first) goes on from address 0, and so does a
// cursor, and nothing above 512 KB is shown. Tick by tick and in batches, which draw their picture
// runs straight from RAM.
TEST(ArchimedesVideo, TheDMAStaysInTheFirst512KB) {
	for(const bool batched : {false, true}) {
		SCOPED_TRACE(batched ? "in batches" : "tick by tick");
		auto machine = std::make_unique<Machine>();
		PixelRuns::Capture<uint16_t> capture;
		machine->io().video().crt().set_scan_target(&capture);
		set_mode(*machine, 2);
		constexpr uint32_t Start = 0x7'ff00;
		dma(*machine, 0, Start);
		dma(*machine, 2, 0x1000);

		uint8_t *const ram = machine->memory().ram();
		uint32_t seed = 512;
		for(uint32_t address = 0; address < 0x9'0000; ++address) {
			seed = seed * 1103515245u + 12345u;
			ram[address] = uint8_t(seed >> 16);
		}
		// Three lines of cursor from the fourth display line, the first two from the top sixteen bytes
		// (colour 1), the third from address 0 (colour 2), not 512 KB up (colour 3).
		std::fill(ram + 0x7'fff0, ram + 0x8'0000, 0x55);
		std::fill(ram, ram + 8, 0xaa);
		std::fill(ram + 0x8'0000, ram + 0x8'0008, 0xff);
		video(*machine, 0x44, 0x00f);
		video(*machine, 0x48, 0x0f0);
		video(*machine, 0x4c, 0xf00);
		timing(*machine, 0xb8, 39); // VCSR
		timing(*machine, 0xbc, 42); // VCER
		video(*machine, 0x98, 401 << 13);
		dma(*machine, 3, 0x7'fff0);

		auto &video = machine->io().video();
		uint32_t batch = 1;
		for(int tick = 0; tick < 512 * 312 * 2; ++tick) {
			if(!batched) {
				video.tick();
				continue;
			}
			video.owe_tick();
			if(!--batch) {
				video.catch_up();
				seed = seed * 1103515245u + 12345u;
				batch = 1 + (seed >> 8) % 1000;
			}
		}
		video.catch_up();

		std::vector<uint16_t> samples;
		for(const auto &run : capture.frame)
			samples.insert(samples.end(), run.begin(), run.end());
		constexpr size_t Line = 2 * (440 - 60);
		ASSERT_EQ(samples.size(), 256 * Line);

		// 320 bytes a line; the first line's last 64 come from address 0 on.
		constexpr size_t Picture = 2 * (76 - 60 + 3);
		for(uint32_t y = 0; y < 3; ++y) {
			for(uint32_t x = 0; x < 640; ++x) {
				const uint8_t byte = ram[(Start + y * 320 + x / 2) & 0x7'ffff];
				const uint16_t expected = stored(palette_value(x & 1 ? byte >> 4 : byte & 15));
				ASSERT_EQ(samples[y * Line + Picture + x], expected) << "line " << y << " pixel " << x;
			}
		}
		constexpr size_t Cursor = 2 * (202 - 60);
		for(const auto &[y, colour] :
		    {std::pair{3u, uint16_t(0x000f)}, std::pair{4u, uint16_t(0x000f)}, std::pair{5u, uint16_t(0xf000)}}) {
			for(size_t pixel = 0; pixel < 32; ++pixel)
				ASSERT_EQ(samples[y * Line + Cursor + pixel], colour) << "line " << y << " cursor pixel " << pixel;
		}
	}
}

} // namespace

namespace {

// Everything a scan target is told, in order: each scan's end points, each data run's samples and
// each retrace event.
class ScanLog : public Outputs::Display::ScanTarget {
public:
	std::vector<uint32_t> log;

	void set_modals(Modals) override {}
	Scan *begin_scan() override { return &scan_; }
	void end_scan() override {
		for(const auto &end : scan_.end_points)
			log.insert(log.end(),
			           {0x5ca0'0000u, end.x, end.y, end.data_offset, end.cycles_since_end_of_horizontal_retrace});
	}
	uint8_t *begin_data(size_t required, size_t) override {
		area_.assign(required, 0xdead);
		return reinterpret_cast<uint8_t *>(area_.data());
	}
	void end_data(size_t length) override {
		log.push_back(0xda7a'0000u | uint32_t(length));
		log.insert(log.end(), area_.begin(), area_.begin() + ptrdiff_t(std::min(length, area_.size())));
	}
	void abandon_output() override {}
	void submit() override {}
	void announce(Event event, bool, const Scan::EndPoint &end, uint8_t) override {
		log.insert(log.end(), {0xe0e0'0000u | uint32_t(event), end.x, end.y});
	}
	void report_preferences(Delegate &) override {}

private:
	std::vector<uint16_t> area_;
	Scan scan_{};
};

// The machine runs its video in owed batches drawn in runs; a test's `tick` runs each tick alone.
// Two machines set up alike, one ticked, one owing its ticks and catching up after runs of varied
// lengths, with the same register and RAM writes between the same ticks, must tell the CRT the same
// things and show the same vertical phase and interrupts after every tick.
TEST(ArchimedesVideo, BatchesDrawAsTickByTick) {
	struct Case {
		uint32_t depth, rate;
		bool interlace;
		int cursor_start; // HCSR, or -1 for no cursor
		uint32_t vend;    // where the picture DMA wraps back to its start
		int longest_batch;
	};
	const Case cases[] = {
	    {0, 2, false, -1, 0x7fff0, 700},  {1, 2, false, 401, 0x7fff0, 37},  {2, 2, false, 160, 0x7fff0, 1000},
	    {3, 2, false, 931, 0x7fff0, 5},   {2, 0, false, 401, 0x04000, 300}, {0, 3, true, 170, 0x7fff0, 129},
	    {1, 1, false, 153, 0x02000, 600}, {3, 3, true, 500, 0x03ff0, 64},   {2, 2, true, 790, 0x7fff0, 3},
	    {2, 1, false, 0, 0x7fff0, 1024},  {0, 0, false, 788, 0x01000, 255}, {3, 0, false, 168, 0x7fff0, 400},
	};

	for(const auto &test : cases) {
		SCOPED_TRACE(testing::Message() << "depth " << test.depth << " rate " << test.rate << " interlace "
		                                << test.interlace << " cursor " << test.cursor_start);
		std::array<std::unique_ptr<Machine>, 2> machines{std::make_unique<Machine>(), std::make_unique<Machine>()};
		std::array<ScanLog, 2> logs;
		uint32_t seed = 12345 + test.depth * 7 + test.rate * 131 + uint32_t(test.cursor_start);
		const auto random = [&seed] {
			seed = seed * 1103515245u + 12345u;
			return seed >> 8;
		};
		std::vector<uint8_t> contents(0x8'0000);
		for(auto &byte : contents)
			byte = uint8_t(random());

		for(size_t index = 0; index < 2; ++index) {
			Machine &machine = *machines[index];
			machine.io().video().crt().set_scan_target(&logs[index]);
			set_mode(machine, test.depth);
			video(machine, 0xe0, test.rate | (test.depth << 2) | (test.interlace ? 0x40 : 0));
			dma(machine, 2, test.vend);
			std::copy(contents.begin(), contents.end(), machine.memory().ram());
			if(test.cursor_start >= 0) {
				for(uint32_t n = 1; n < 4; ++n)
					video(machine, 0x40 + n * 4, 0x111 * n + 0x200);
				timing(machine, 0xb8, 40);  // VCSR
				timing(machine, 0xbc, 140); // VCER
				video(machine, 0x98, uint32_t(test.cursor_start) << 13);
				dma(machine, 3, 0x7'0000);
			}
		}

		const auto irq_a = [](Machine &machine) {
			uint32_t value = 0;
			machine.memory().read(0x320'0010, value, false);
			return (value >> 16) & 0xff;
		};

		constexpr int Ticks = 512 * 312 * 2 + 777;
		int batch = 1 + int(random() % uint32_t(test.longest_batch));
		for(int tick = 0; tick < Ticks; ++tick) {
			// Now and then, the same write to both: a colour, the cursor's place, or a word of RAM just
			// ahead of where the picture DMA reads.
			if(random() % 400 == 0) {
				const uint32_t choice = random() % 4, value = random();
				const uint32_t ahead = (machines[0]->io().video().video_address() + (value & 0x3c)) & 0x7fffc;
				for(auto &machine : machines) {
					switch(choice) {
					case 0:
						video(*machine, 0x40, value & 0xfff); // border
						break;
					case 1:
						video(*machine, (value >> 12) & 0x3c, value & 0xfff); // a palette entry
						break;
					case 2:
						if(test.cursor_start >= 0) video(*machine, 0x98, (value & 0x3ff) << 13);
						break;
					default:
						ASSERT_TRUE(machine->memory().write(0x200'0000 + ahead, value, false));
						break;
					}
				}
			}

			machines[0]->io().video().tick();
			machines[1]->io().video().owe_tick();
			if(!--batch) {
				machines[1]->io().video().catch_up();
				batch = 1 + int(random() % uint32_t(test.longest_batch));
			}
			ASSERT_EQ(machines[0]->io().video().vertical_phase(), machines[1]->io().video().vertical_phase())
			    << "tick " << tick;
			ASSERT_EQ(irq_a(*machines[0]), irq_a(*machines[1])) << "tick " << tick;
			ASSERT_TRUE(machines[1]->io().video().owed_ticks() || logs[0].log.size() == logs[1].log.size())
			    << "tick " << tick;
		}
		machines[1]->io().video().catch_up();

		ASSERT_GT(logs[0].log.size(), 100'000u);
		const auto differ =
		    std::mismatch(logs[0].log.begin(), logs[0].log.end(), logs[1].log.begin(), logs[1].log.end());
		EXPECT_TRUE(differ.first == logs[0].log.end() && differ.second == logs[1].log.end())
		    << "the logs part at entry " << (differ.first - logs[0].log.begin()) << " of " << logs[0].log.size()
		    << " and " << logs[1].log.size();
	}
}

} // namespace
