// The Apple II video on its own, over memory of the test's: the frame's timing and spans, where each
// row fetches from, the renderers' samples for each mode, the modes the switches choose, the floating
// bus and the vertical-blank status.

#include "AppleIIFixture.hpp"

#include "machines/appleii/Video.hpp"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace {

using namespace AppleIITest;
using VideoBase = Apple::II::Video::VideoBase;
using GraphicsMode = VideoBase::GraphicsMode;

struct Memory {
	std::array<uint8_t, 65536> main{}, auxiliary{};
	const uint8_t *ram = main.data();
	const uint8_t *aux_ram = auxiliary.data();
};

// A video with memory of its own, each byte holding a pattern of its address unless set.
template <bool is_iie> struct Fixture {
	Memory memory;
	Apple::II::Video::Video<Memory, is_iie> video{memory};
	RowRecorder recorder;

	Fixture() {
		for(size_t address = 0; address < 65536; ++address) {
			memory.main[address] = uint8_t(address ^ (address >> 8));
			memory.auxiliary[address] = uint8_t(~address);
		}
		video.character_rom().assign(4096, 0);
		for(size_t byte = 0; byte < 4096; ++byte)
			video.character_rom()[byte] = uint8_t(byte * 7);
	}
	void run(int cycles) { video.queue().run_for(Cycles(cycles)); }
	// Runs to the start of the next frame, then a whole frame with the recorder attached.
	void record_frame() {
		run((VideoBase::RowsPerFrame - video.row()) * VideoBase::CyclesPerRow - video.column());
		video.set_scan_target(&recorder);
		recorder.rows.clear();
		run(17030);
	}
};

constexpr int FrameCycles = 262 * 65;

} // namespace

TEST(AppleIIVideo, AFrameIs262RowsOf65CyclesAndTheCRTLocksToIt) {
	Fixture<false> fixture;
	fixture.video.establish_framing();
	const auto status = fixture.video.get_scan_status();
	// The CRT sees 262 rows of 912 of its cycles, reported at 14 of them a processor cycle.
	EXPECT_NEAR(status.field_duration, 262.0 * 912.0 / 14.0, 3.0);

	// Position after a frame, run all at once or cycle by cycle.
	const int row = fixture.video.row(), column = fixture.video.column();
	fixture.run(FrameCycles);
	EXPECT_EQ(fixture.video.row(), row);
	EXPECT_EQ(fixture.video.column(), column);
	for(int c = 0; c < FrameCycles; ++c)
		fixture.run(1);
	EXPECT_EQ(fixture.video.row(), row);
	EXPECT_EQ(fixture.video.column(), column);
}

TEST(AppleIIVideo, EachDisplayedRowIsOneDataSpanWhateverTheRunsAreCutInto) {
	for(const int step : {17030, 1, 13, 64}) {
		SCOPED_TRACE(step);
		Fixture<true> fixture;
		fixture.run(FrameCycles - fixture.video.row() * 65 - fixture.video.column());
		fixture.video.set_scan_target(&fixture.recorder);
		for(int done = 0; done < FrameCycles; done += step)
			fixture.run(std::min(step, FrameCycles - done));
		ASSERT_EQ(fixture.recorder.rows.size(), 192u);
		for(const auto &row : fixture.recorder.rows)
			EXPECT_EQ(row.size(), 568u);
	}

	// Cut anywhere, the samples are the same.
	Fixture<true> whole, pieces;
	whole.video.set_high_resolution(true);
	whole.video.set_text(false);
	pieces.video.set_high_resolution(true);
	pieces.video.set_text(false);
	whole.record_frame();
	pieces.run((262 - pieces.video.row()) * 65 - pieces.video.column());
	pieces.video.set_scan_target(&pieces.recorder);
	pieces.recorder.rows.clear();
	for(int c = 0; c < FrameCycles; ++c)
		pieces.run(1);
	EXPECT_EQ(whole.recorder.rows, pieces.recorder.rows);
}

TEST(AppleIIVideo, GraphicsRowsCarryTheColourBurstAndTextRowsDoNot) {
	// Text: no burst on any row; graphics: a burst; mixed graphics: a burst on the text rows too.
	struct Case {
		bool text, mixed;
		uint8_t amplitude;
	};
	// The CRT keeps half the amplitude it is given, 41.
	for(const auto &test : {Case{true, false, 0}, Case{false, false, 20}, Case{false, true, 20}}) {
		Fixture<false> fixture;
		fixture.video.set_text(test.text);
		fixture.video.set_mixed(test.mixed);
		fixture.record_frame();
		ASSERT_FALSE(fixture.recorder.burst_amplitudes.empty());
		for(const auto amplitude : fixture.recorder.burst_amplitudes)
			ASSERT_EQ(amplitude, test.amplitude) << test.text << test.mixed;
	}
}

TEST(AppleIIVideo, EachRowFetchesItsOwnAddresses) {
	// Text row 191 shows $07D0..$07F7; with PAGE2 $0BD0 on; with 80STORE as well, page 1 again.
	// High-resolution row 8 starts at $2080, and with PAGE2 at $4080.
	struct Case {
		bool high_resolution, page_2, store_80;
		int row;
		uint16_t address;
	};
	const Case cases[] = {
	    {false, false, false, 191, 0x07d0}, {false, true, false, 191, 0x0bd0}, {false, true, true, 191, 0x07d0},
	    {true, false, false, 8, 0x2080},    {true, true, false, 8, 0x4080},    {true, false, false, 1, 0x2400},
	    {false, false, false, 64, 0x0428},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.row);
		Fixture<true> fixture;
		fixture.video.set_text(!test.high_resolution);
		fixture.video.set_high_resolution(test.high_resolution);
		fixture.video.set_page_2(test.page_2);
		fixture.video.set_80_store(test.store_80);
		// Only the row's own bytes hold code $01 (or, in high resolution, a lone dot); and only glyph 1
		// row (row & 7) has a dot, the leftmost, once the IIe's zone has inverted it.
		fixture.memory.main.fill(test.high_resolution ? 0x00 : 0xa0);
		for(int column = 0; column < 40; ++column)
			fixture.memory.main[size_t(test.address + column)] = 0x01;
		fixture.video.character_rom().assign(4096, 0xff);
		fixture.video.character_rom()[size_t(8 + (test.row & 7))] = 0xbf;
		fixture.record_frame();
		ASSERT_EQ(fixture.recorder.rows.size(), 192u);
		const auto &row = fixture.recorder.rows[size_t(test.row)];
		EXPECT_EQ(row[7], 0x01 * test.high_resolution + 0x40 * !test.high_resolution);
		EXPECT_EQ(row[8], 0x01 * test.high_resolution + 0x40 * !test.high_resolution);
		EXPECT_EQ(row[9], 0x00);
		EXPECT_EQ(row[21], row[7]) << "the next column";
	}
}

TEST(AppleIIVideo, TheSwitchesChooseTheMode) {
	struct Case {
		bool text, mixed, high_resolution, columns_80, annunciator_3;
		GraphicsMode top, bottom;
	};
	const Case cases[] = {
	    {true, false, false, false, false, GraphicsMode::Text, GraphicsMode::Text},
	    {true, false, false, true, false, GraphicsMode::DoubleText, GraphicsMode::DoubleText},
	    {false, false, true, false, false, GraphicsMode::HighRes, GraphicsMode::HighRes},
	    {false, false, true, false, true, GraphicsMode::HighRes, GraphicsMode::HighRes},
	    {false, false, true, true, true, GraphicsMode::DoubleHighRes, GraphicsMode::DoubleHighRes},
	    {false, true, true, true, false, GraphicsMode::HighRes, GraphicsMode::DoubleText},
	    {false, false, false, false, false, GraphicsMode::LowRes, GraphicsMode::LowRes},
	    {false, false, false, true, false, GraphicsMode::DoubleLowRes, GraphicsMode::DoubleLowRes},
	    {false, true, false, false, true, GraphicsMode::FatLowRes, GraphicsMode::Text},
	};
	for(const auto &test : cases) {
		Fixture<true> fixture;
		fixture.video.set_text(test.text);
		fixture.video.set_mixed(test.mixed);
		fixture.video.set_high_resolution(test.high_resolution);
		fixture.video.set_80_columns(test.columns_80);
		fixture.video.set_annunciator_3(test.annunciator_3);
		fixture.run(2);
		EXPECT_EQ(fixture.video.graphics_mode(0), test.top);
		EXPECT_EQ(fixture.video.graphics_mode(159), test.top);
		EXPECT_EQ(fixture.video.graphics_mode(160), test.bottom);
		EXPECT_EQ(fixture.video.graphics_mode(191), test.bottom);
	}
}

TEST(AppleIIVideo, RendererSamples) {
	Fixture<false> fixture;
	auto &video = fixture.video;
	std::array<uint8_t, 28> samples{};
	const auto expect = [&](std::initializer_list<int> expected, const char *name) {
		EXPECT_EQ(std::vector<uint8_t>(samples.begin(), samples.begin() + std::ptrdiff_t(expected.size())),
		          std::vector<uint8_t>(expected.begin(), expected.end()))
		    << name;
	};

	// Text: a glyph row of 0x41 shows its dots doubled, bit 6 first; the last dot is carried.
	video.character_rom().assign(4096, 0);
	video.character_rom()[1 * 8] = 0x41; // the II shows code $C1 as glyph 1, as stored
	const uint8_t code = 0xc1;
	video.output_text(samples.data(), &code, 1, 0);
	expect({0x40, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01}, "text");
	EXPECT_EQ(video.graphics_carry(), 0x01);

	// High resolution: 0x81 is delayed by a sample, its first repeating the previous byte's last dot.
	video.set_graphics_carry(0x40);
	const uint8_t delayed = 0x81;
	video.output_high_resolution(samples.data(), &delayed, 1);
	expect({0x40, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "delayed, after a lit dot");
	video.set_graphics_carry(0x00);
	video.output_high_resolution(samples.data(), &delayed, 1);
	expect({0x00, 0x01, 0x01, 0}, "delayed, after a dark dot");
	const uint8_t two[] = {0x7f, 0x03};
	video.output_high_resolution(samples.data(), two, 2);
	expect({1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 1, 1, 2, 2, 0}, "two bytes");
	EXPECT_EQ(video.graphics_carry(), 0x00);

	// Low resolution: 0x5A shows its low nibble on pixel rows 0..3, in a pattern locked to the row.
	const uint8_t lores = 0x5a;
	video.output_low_resolution(samples.data(), &lores, 1, 0, 0);
	expect({0, 2, 0, 8, 0, 2, 0, 8, 0, 2, 0, 8, 0, 2}, "low resolution, even column");
	video.output_low_resolution(samples.data(), &lores, 1, 1, 0);
	expect({0, 8, 0, 2, 0, 8, 0, 2, 0, 8, 0, 2, 0, 8}, "low resolution, odd column");
	video.output_low_resolution(samples.data(), &lores, 1, 0, 4);
	expect({1, 0, 4, 0, 1, 0, 4, 0, 1, 0, 4, 0, 1, 0}, "low resolution, high nibble");
	const uint8_t same[] = {0x03, 0x03};
	video.output_low_resolution(samples.data(), same, 2, 0, 0);
	expect({1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0},
	       "one pattern across two columns");
	video.output_fat_low_resolution(samples.data(), &lores, 1, 0, 0);
	expect({0, 0, 2, 2, 0, 0, 8, 8, 0, 0, 2, 2, 0, 0}, "fat low resolution");

	// The two-stream modes: the auxiliary byte to the left of the main one.
	const uint8_t main_byte = 0x01, aux_byte = 0x40;
	video.output_double_high_resolution(samples.data(), &main_byte, &aux_byte, 1);
	expect({0, 0, 0, 0, 0, 0, 0x40, 0x01, 0, 0, 0, 0, 0, 0}, "double high resolution");
	EXPECT_EQ(video.graphics_carry(), 0x40);
	const uint8_t main_lores = 0x0c, aux_lores = 0x03;
	video.output_double_low_resolution(samples.data(), &main_lores, &aux_lores, 1, 0, 0);
	expect({1, 2, 0, 0, 1, 2, 0, 0, 0, 4, 8, 0, 0, 4}, "double low resolution");
	// Code $C1 on a II is glyph 1 as stored, code $01 glyph 1 inverted.
	video.character_rom()[1 * 8] = 0x7e;
	const uint8_t main_code = 0xc1, aux_code = 0x01;
	video.output_double_text(samples.data(), &main_code, &aux_code, 1, 0);
	expect({0, 0, 0, 0, 0, 0, 1, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0}, "double text");
}

TEST(AppleIIVideo, ModesArePlacedInTheRowAndItsEndsAreDark) {
	// A row wholly single-stream: samples 0..6 dark; high resolution's delayed last byte spills its last
	// dot into sample 567. A row wholly two-stream: samples 560..567 dark.
	Fixture<false> single;
	single.video.set_text(false);
	single.video.set_high_resolution(true);
	for(size_t column = 0; column < 40; ++column)
		single.memory.main[0x2000 + column] = 0xff;
	single.record_frame();
	const auto &row = single.recorder.rows[0];
	for(int sample = 0; sample < 7; ++sample)
		EXPECT_EQ(row[size_t(sample)], 0) << sample;
	EXPECT_EQ(row[7], 0x00); // delayed: the carry of the row's start, dark
	EXPECT_EQ(row[565], 0x20);
	EXPECT_EQ(row[566], 0x40);
	EXPECT_EQ(row[567], 0x40);

	Fixture<true> dual;
	dual.video.set_80_columns(true);
	dual.record_frame();
	for(int sample = 560; sample < 568; ++sample)
		EXPECT_EQ(dual.recorder.rows[0][size_t(sample)], 0) << sample;
}

TEST(AppleIIVideo, WithoutAScanTargetTheRasterRunsOn) {
	Fixture<false> fixture;
	fixture.recorder.grant = false;
	fixture.video.set_scan_target(&fixture.recorder);
	fixture.run(FrameCycles * 17);
	EXPECT_TRUE(fixture.recorder.rows.empty());
	// The flash has reached its second half after 4203 lines.
	EXPECT_EQ(fixture.video.flash_counter(), (262 * 17) % 8406);
	EXPECT_EQ(fixture.video.character_zones()[1].xor_mask, 0xff);
}

namespace {

// Where the floating bus reads from, by the raster's position and the switches; through a video whose
// memory holds, in each byte, the low byte of a distinct function of its address.
template <bool is_iie> uint16_t floating_address(Fixture<is_iie> &fixture, int64_t ahead) {
	const uint8_t value = fixture.video.get_floating_value(ahead);
	for(size_t address = 0; address < 65536; ++address)
		fixture.memory.main[address] = uint8_t(address);
	const uint8_t low = fixture.video.get_floating_value(ahead);
	for(size_t address = 0; address < 65536; ++address)
		fixture.memory.main[address] = uint8_t(address >> 8);
	const uint8_t high = fixture.video.get_floating_value(ahead);
	(void)value;
	return uint16_t(high << 8 | low);
}

} // namespace

TEST(AppleIIVideo, TheFloatingBusIsTheByteTheVideoFetches) {
	struct Case {
		bool is_iie, text, high_resolution;
		int cycles; // from row 0, column 0
		uint16_t address;
	};
	const Case cases[] = {
	    // Column 0 of row 0: the counter is 25 cycles on, at the first displayed byte.
	    {false, true, false, 0, 0x0400},
	    {true, true, false, 0, 0x0400},
	    {false, true, false, 10, 0x040a},
	    // Row 1, column 5 of the counter, in horizontal blanking: the II fetches text $1000 higher, the
	    // IIe not; in the top third the counter is 128 bytes on.
	    {false, true, false, 45, 0x146c},
	    {true, true, false, 45, 0x046c},
	    // High resolution has no such offset; pixel row 1 is $0400 on.
	    {false, false, true, 45, 0x246c},
	    {false, false, true, 65 * 64, 0x2028},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.cycles);
		uint16_t address;
		if(test.is_iie) {
			Fixture<true> fixture;
			fixture.video.set_text(test.text);
			fixture.video.set_high_resolution(test.high_resolution);
			fixture.run(FrameCycles);
			address = floating_address(fixture, test.cycles);
		} else {
			Fixture<false> fixture;
			fixture.video.set_text(test.text);
			fixture.video.set_high_resolution(test.high_resolution);
			fixture.run(FrameCycles);
			address = floating_address(fixture, test.cycles);
		}
		EXPECT_EQ(address, test.address) << std::hex << address;
	}
}
