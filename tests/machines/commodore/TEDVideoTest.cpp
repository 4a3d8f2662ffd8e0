// The TED's video on its own, over 64 KB of memory of the test's making: the fine scroll moving the picture
// a pixel at a time in every mode, the counter reload written through 0xFF1A/0xFF1B choosing what a row
// shows, the lines on which the processor is held, and runs cut at their buffer when the horizontal
// counter is moved back mid-display.

#include "components/RasterCapture.hpp"

#include "machines/plus4/Video.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Commodore::Plus4::Video;

struct ReadyRecorder : Commodore::Plus4::BusController {
	virtual ~ReadyRecorder() = default;
	void set_irq_line(bool) override {}
	void set_ready_line(bool active) override { ready = active; }
	bool ready = false;
};

// A scan target that marks the bytes past each buffer it hands out and checks them when the buffer is
// given back: any write beyond the samples asked for is counted.
struct GuardedCapture : RasterCapture {
	uint8_t *begin_data(size_t required_length, size_t alignment) override {
		buffer = RasterCapture::begin_data(required_length, alignment);
		length = required_length * 2;
		std::fill(buffer + length, buffer + required_length * 4, uint8_t(0xa5));
		return buffer;
	}
	void end_data(size_t actual_length) override {
		if(buffer)
			overruns +=
			    size_t(std::count_if(buffer + length, buffer + length * 2, [](uint8_t b) { return b != 0xa5; }));
		RasterCapture::end_data(actual_length);
	}
	uint8_t *buffer = nullptr;
	size_t length = 0, overruns = 0;
};

// Screen codes at 0x0C00, attributes at 0x0800, the character set at 0x1000, bitmap data at 0x2000.
struct TED {
	std::array<uint8_t, 65536> ram{};
	std::array<const uint8_t *, 4> pages{&ram[0], &ram[0x4000], &ram[0x8000], &ram[0xc000]};
	ReadyRecorder bus;
	Commodore::Plus4::Interrupts interrupts{bus};
	Video video{pages, interrupts, bus};
	GuardedCapture capture;

	TED(uint8_t control1, uint8_t control2) {
		video.crt().set_scan_target(&capture);
		video.write(0x06, control1);
		video.write(0x07, control2);
		video.write(0x12, 0x08);
		video.write(0x13, 0x10);
		video.write(0x14, 0x08);
		video.write(0x15, 0x00);
		video.write(0x16, 0x35);
		video.write(0x17, 0x4a);
		video.write(0x19, 0x32);
	}

	// Runs in steps of one double-speed processor cycle until `done` says so, for at most two frames.
	template <typename Done> void run_until(Done done) {
		for(int step = 0; step < 2 * 312 * 114 && !done(); step++)
			video.run_for(10);
	}
	void run_frames(int frames) {
		run_until([count = frames * 312 * 114]() mutable { return !count--; });
	}
};

} // namespace

// Every mode's picture moves right a pixel per step of fine scroll, multicolour pairs included, with
// background 0 in the pixels uncovered at the left.
struct ScrollCase {
	const char *name;
	uint8_t control1, control2, attribute, code;
};
class TEDFineScroll : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(TEDFineScroll, MovesThePictureAPixelAtATime) {
	const auto &mode = GetParam();
	const auto picture = [&](int scroll) {
		TED ted(mode.control1, uint8_t(mode.control2 | scroll));
		for(int index = 0; index < 1000; index++) {
			ted.ram[size_t(0x0800 + index)] = mode.attribute;
			ted.ram[size_t(0x0c00 + index)] = uint8_t(mode.code + (index & 1));
		}
		for(int index = 0; index < 0x800; index++) // Glyphs: an asymmetric pattern by row and code.
			ted.ram[size_t(0x1000 + index)] = uint8_t(0xc5 ^ (index >> 3) ^ ((index & 7) * 0x21));
		for(int index = 0; index < 8000; index++) // Bitmap: likewise by cell and row.
			ted.ram[size_t(0x2000 + index)] = uint8_t(0x9c ^ (index >> 3) ^ ((index & 7) * 0x11));
		ted.run_frames(2);
		return ted.capture.data_area();
	};

	const auto plain = picture(0);
	ASSERT_EQ(plain.size(), 200u);
	ASSERT_EQ(plain[0].size(), 320u);
	EXPECT_GT(std::set<uint32_t>(plain[5].begin(), plain[5].end()).size(), 1u) << "a picture, not a plain field";
	for(const int scroll : {1, 3, 4, 5, 7}) {
		SCOPED_TRACE(scroll);
		const auto scrolled = picture(scroll);
		ASSERT_EQ(scrolled.size(), 200u);
		for(const size_t row : {size_t(0), size_t(7), size_t(101), size_t(199)}) {
			for(int x = 0; x < scroll; x++)
				EXPECT_EQ(scrolled[row][size_t(x)], Video::colour(0, 0)) << "row " << row << " pixel " << x;
			EXPECT_TRUE(std::equal(plain[row].begin(), plain[row].end() - scroll, scrolled[row].begin() + scroll))
			    << "row " << row;
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Modes, TEDFineScroll,
                         ::testing::Values(ScrollCase{"Text", 0x18, 0x88, 0x71, 0x01},
                                           ScrollCase{"ReverseText", 0x18, 0x08, 0x71, 0x81},
                                           ScrollCase{"MulticolourText", 0x18, 0x98, 0x79, 0x01},
                                           ScrollCase{"ExtendedColourText", 0x58, 0x08, 0x71, 0x41},
                                           ScrollCase{"Bitmap", 0x38, 0x08, 0x57, 0x12},
                                           ScrollCase{"MulticolourBitmap", 0x38, 0x18, 0x57, 0x12}),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(TEDVideo, TheInvalidModeShowsBlack) {
	TED ted(0x78, 0x08); // extended colour with bitmap
	std::fill(ted.ram.begin(), ted.ram.end(), uint8_t(0xff));
	ted.run_frames(2);
	const auto area = ted.capture.data_area();
	ASSERT_EQ(area.size(), 200u);
	for(const auto &row : area)
		EXPECT_EQ(std::set<uint32_t>(row.begin(), row.end()), std::set<uint32_t>{0});
}

// In bitmap mode the video counter picks each row's data. Latched at the end of row 6, it is written over
// by a write of 0xFF1A/0xFF1B before the next row begins: zero there shows the first row's data again.
TEST(TEDVideo, ACounterReloadWrittenBeforeARowChoosesItsBitmapData) {
	for(const bool rewrite : {false, true}) {
		SCOPED_TRACE(rewrite ? "reload rewritten" : "as latched");
		TED ted(0x38, 0x08); // bitmap, display on, 24 rows, scroll 0; 40 columns
		std::fill(ted.ram.begin() + 0x0800, ted.ram.begin() + 0x0be8, uint8_t(0x57));
		std::fill(ted.ram.begin() + 0x0c00, ted.ram.begin() + 0x0fe8, uint8_t(0x12));
		for(int cell = 0; cell < 1000; cell++)
			std::fill_n(ted.ram.begin() + 0x2000 + cell * 8, 8, uint8_t(cell < 40 ? 0xf0 : 0x0f));
		ted.run_frames(1);
		ted.run_until([&] { return ted.video.line() == 0; });

		// Scroll 0: rows are fetched on lines 0, 8, 16, ...; the latch for the second row happens at the
		// end of line 8, the reload at the start of line 9.
		if(rewrite) {
			ted.run_until(
			    [&] { return ted.video.line() == 8 && ted.video.horizontal() >= 340 && ted.video.horizontal() < 392; });
			ted.video.write(0x1a, 0x00);
			ted.video.write(0x1b, 0x00);
		}
		ted.run_until([&] { return ted.video.line() == 300; }); // past this frame's vertical sync
		const auto area = ted.capture.data_area();
		ASSERT_GE(area.size(), 16u);

		const uint32_t one = Video::colour(1, 7), zero = Video::colour(2, 5);
		const auto cell = [&](size_t row) { return std::vector<uint32_t>(area[row].begin(), area[row].begin() + 8); };
		const std::vector<uint32_t> first{one, one, one, one, zero, zero, zero, zero};
		const std::vector<uint32_t> second{zero, zero, zero, zero, one, one, one, one};
		EXPECT_EQ(cell(0), first);
		EXPECT_EQ(cell(8), rewrite ? first : second);
	}
}

// The processor is held on each character-fetch line and the attribute line after it: with vertical fine
// scroll 3 and 25 rows, lines 3-4, 11-12, ... 195-196, and released by the end of each.
TEST(TEDVideo, HoldsTheProcessorOnTheFetchLines) {
	TED ted(0x1b, 0x08);
	ted.run_frames(1);
	ted.run_until([&] { return ted.video.line() == 0; });
	std::set<int> held;
	int last_line = 0;
	bool held_at_end = false;
	ted.run_until([&] {
		const int line = ted.video.line();
		if(line != last_line) {
			held_at_end |= ted.bus.ready && ted.video.horizontal() > 300 && ted.video.horizontal() < 392;
			last_line = line;
		}
		if(ted.bus.ready) held.insert(line);
		return line == 311;
	});

	std::set<int> expected;
	for(int line = 3; line <= 195; line += 8) {
		expected.insert(line);
		expected.insert(line + 1);
	}
	EXPECT_EQ(held, expected);
	EXPECT_FALSE(held_at_end);
}

// A write of 0xFF1E that moves the counter back to the left edge mid-display keeps the display window open
// for more than 320 pixels: the run is cut at its buffer, whatever the length of time the video is run for.
TEST(TEDVideo, ARunLongerThanItsBufferIsCut) {
	TED ted(0x18, 0x88);
	std::fill(ted.ram.begin() + 0x0800, ted.ram.begin() + 0x0be8, uint8_t(0x71));
	ted.run_frames(1);
	ted.run_until(
	    [&] { return ted.video.line() == 50 && ted.video.horizontal() >= 200 && ted.video.horizontal() < 300; });
	ted.video.write(0x1e, 0xfc); // horizontal counter := 0, plus its low three bits
	EXPECT_LT(ted.video.horizontal(), 8);
	ted.video.run_for(1140); // a whole line at once: the video stops only where something happens
	ted.run_frames(2);
	const auto area = ted.capture.data_area();
	EXPECT_EQ(area.size(), 200u);
	EXPECT_EQ(ted.capture.overruns, 0u) << "bytes written past a run's buffer";
}

// The video takes a run in one step up to the next position at which anything but the cells can change,
// and otherwise works through those positions: the same register writes at the same moments make the same
// frames, ready line and raster interrupts, and every readable register reads the same between runs, whether
// it is run a processor cycle at a time or in runs of any length, in every mode, with fine scroll, 38 columns,
// cursor, colours, screen base and the counters themselves (line, horizontal, row and flash) changing.
TEST(TEDVideo, RunsOfAnyLengthMakeWhatSingleCyclesMake) {
	// Changes of either line, each with the raster line it came on.
	struct Recorder : Commodore::Plus4::BusController {
		virtual ~Recorder() = default;
		// An interrupt with its position in the line too.
		void set_irq_line(bool active) override {
			changes.emplace_back(video->line() * 1024 + video->horizontal(), active ? 1 : 0);
		}
		void set_ready_line(bool active) override { changes.emplace_back(video->line(), active ? 3 : 2); }
		const Video *video = nullptr;
		int64_t time = 0;
		std::vector<std::pair<int, int>> changes;
	};
	struct Write {
		int64_t time;
		int reg;
		uint8_t value;
	};
	std::mt19937 random(68);
	std::vector<Write> program;
	// Every register the video decodes; -1 reads them all back without a write.
	constexpr int regs[] = {-1,   0x06, 0x07, 0x0a, 0x0b, 0x0c, 0x0d, 0x12, 0x13, 0x14, 0x15, 0x16,
	                        0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, -1,   -1,   -1};
	constexpr int readable[] = {0x06, 0x07, 0x0b, 0x0c, 0x0d, 0x14, 0x15, 0x16, 0x17,
	                            0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
	for(int64_t time = 0; time < 4 * 312 * 1140;) {
		time += 10 * int64_t(random() % 300);
		const int reg = regs[random() % std::size(regs)];
		uint8_t value = uint8_t(random());
		if(reg == 0x06) value = uint8_t((value & 0x6f) | 0x10); // the display stays enabled
		if(reg == 0x07) value &= 0xbf;                          // and PAL
		if(reg == 0x13) value &= 0xfd;                          // at the TED's own clock
		program.push_back({time, reg, value});
	}

	const auto run = [&](bool single_cycles) {
		std::array<uint8_t, 65536> ram{};
		std::mt19937 fill(79);
		for(auto &byte : ram)
			byte = uint8_t(fill());
		std::array<const uint8_t *, 4> pages{&ram[0], &ram[0x4000], &ram[0x8000], &ram[0xc000]};
		std::vector<uint8_t> reads;
		Recorder recorder;
		Commodore::Plus4::Interrupts interrupts(recorder);
		interrupts.set_mask(0x02);
		Video video(pages, interrupts, recorder);
		recorder.video = &video;
		RasterCapture capture;
		video.crt().set_scan_target(&capture);
		video.write(0x06, 0x1b);
		video.write(0x07, 0x08);
		std::mt19937 lengths(80);
		size_t next = 0;
		while(next < program.size()) {
			const int64_t until = program[next].time;
			while(recorder.time < until) {
				const int64_t length =
				    single_cycles ? 10 : std::min<int64_t>(until - recorder.time, 1 + lengths() % 1500);
				video.run_for(length);
				recorder.time += length;
			}
			for(const int reg : readable)
				reads.push_back(video.read(reg));
			const int reg = program[next].reg;
			uint8_t value = program[next].value;
			// The line counter moves on by at most three, so that frames still end; its high bit stays.
			if(reg == 0x1c) value = video.read(0x1c);
			if(reg == 0x1d) value = uint8_t(std::min(0xff, video.read(0x1d) + (value & 3)));
			if(reg >= 0) video.write(reg, value);
			if(reg == 0x0b) interrupts.clear(0xff);
			++next;
		}
		return std::make_tuple(std::vector<RasterCapture::Frame>(capture.frames.begin(), capture.frames.end()),
		                       recorder.changes, reads);
	};

	const auto [cycle_frames, cycle_changes, cycle_reads] = run(true);
	const auto [run_frames, run_changes, run_reads] = run(false);
	ASSERT_EQ(cycle_frames.size(), RasterCapture::KeptFrames);
	EXPECT_GT(cycle_changes.size(), 100u) << "the ready line and interrupts change";
	EXPECT_EQ(cycle_changes, run_changes);
	ASSERT_EQ(cycle_reads.size(), run_reads.size());
	for(size_t read = 0; read < cycle_reads.size(); read++)
		ASSERT_EQ(cycle_reads[read], run_reads[read]) << "register " << std::hex << readable[read % std::size(readable)]
		                                              << std::dec << " at event " << read / std::size(readable);
	ASSERT_EQ(cycle_frames.size(), run_frames.size());
	for(size_t frame = 0; frame < cycle_frames.size(); frame++) {
		ASSERT_EQ(cycle_frames[frame].size(), run_frames[frame].size()) << "frame " << frame;
		for(size_t line = 0; line < cycle_frames[frame].size(); line++) {
			const auto &a = cycle_frames[frame][line], &b = run_frames[frame][line];
			ASSERT_EQ(a.size(), b.size()) << "frame " << frame << " line " << line;
			for(size_t sample = 0; sample < a.size(); sample++)
				ASSERT_TRUE(a[sample].value == b[sample].value && a[sample].kind == b[sample].kind)
				    << "frame " << frame << " line " << line << " sample " << sample;
		}
	}
}
