// The 6845 alone, driven by a bus handler that records what it is handed each character clock: frame and
// line geometry from the registers, sync widths, the refresh addresses of the display, interlace, the
// read-back rules and the cursor.

#include "components/6845/CRTC6845.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace {

struct Recorder {
	std::vector<Motorola::CRTC::BusState> states;
	void perform_bus_cycle(const Motorola::CRTC::BusState &state) { states.push_back(state); }
};

// One that also takes a quiet stretch in one call, which it expands into the clocks the stretch stands for.
struct BatchRecorder : Recorder {
	int batches = 0;
	void perform_bus_cycles(const Motorola::CRTC::BusState &state, int count) {
		++batches;
		EXPECT_FALSE(state.cursor);
		Motorola::CRTC::BusState each = state;
		for(int clock = 0; clock < count; ++clock) {
			perform_bus_cycle(each);
			each.refresh_address = uint16_t((each.refresh_address + 1) & 0x3fff);
		}
	}
};

template <bool has_cursor> struct Fixture {
	Recorder recorder;
	Motorola::CRTC::CRTC6845<Recorder, has_cursor> crtc{recorder};

	void set(uint8_t reg, uint8_t value) {
		crtc.select_register(reg);
		crtc.set_register(value);
	}
	void program(const std::vector<std::pair<uint8_t, uint8_t>> &registers) {
		for(const auto &[reg, value] : registers)
			set(reg, value);
	}
	void run(int clocks) { crtc.run_for(Cycles(clocks)); }

	// Clock indices at which a signal rises, and the lengths of its pulses, in clocks.
	template <typename Signal> std::vector<size_t> rises(Signal signal) const {
		std::vector<size_t> result;
		for(size_t c = 1; c < recorder.states.size(); ++c) {
			if(signal(recorder.states[c]) && !signal(recorder.states[c - 1])) result.push_back(c);
		}
		return result;
	}
	template <typename Signal> std::vector<size_t> pulse_lengths(Signal signal) const {
		std::vector<size_t> result;
		for(const auto start : rises(signal)) {
			size_t end = start;
			while(end < recorder.states.size() && signal(recorder.states[end]))
				++end;
			if(end < recorder.states.size()) result.push_back(end - start);
		}
		return result;
	}
};

const auto hsync = [](const Motorola::CRTC::BusState &s) { return s.hsync; };
const auto vsync = [](const Motorola::CRTC::BusState &s) { return s.vsync; };
const auto display = [](const Motorola::CRTC::BusState &s) { return s.display_enable; };

// A usual 50 Hz set-up: 64 characters a line, 40 shown; 39 rows of 8 lines, 25 shown.
const std::vector<std::pair<uint8_t, uint8_t>> standard = {
    {0, 63}, {1, 40}, {2, 46}, {3, 0x8e}, {4, 38}, {5, 0}, {6, 25}, {7, 30}, {8, 0}, {9, 7}, {12, 0x30}, {13, 0},
};

TEST(CRTC6845, FrameAndLineGeometryFollowTheRegisters) {
	struct Case {
		const char *name;
		std::vector<std::pair<uint8_t, uint8_t>> changes;
		size_t line_length, frame_length;
	};
	const std::vector<Case> cases = {
	    {"standard", {}, 64, 64 * 39 * 8},
	    {"shorter lines", {{0, 49}}, 50, 50 * 39 * 8},
	    {"adjust lines", {{5, 6}}, 64, 64 * (39 * 8 + 6)},
	    {"taller rows", {{9, 9}}, 64, 64 * 39 * 10},
	    {"fewer rows", {{4, 30}, {7, 28}}, 64, 64 * 31 * 8},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		Fixture<false> f;
		f.program(standard);
		f.program(test.changes);
		f.run(int(test.frame_length) * 4);

		const auto lines = f.rises(hsync);
		ASSERT_GT(lines.size(), 10u);
		for(size_t c = 1; c < lines.size(); ++c)
			EXPECT_EQ(lines[c] - lines[c - 1], test.line_length);

		const auto frames = f.rises(vsync);
		ASSERT_GE(frames.size(), 3u);
		for(size_t c = 1; c < frames.size(); ++c)
			EXPECT_EQ(frames[c] - frames[c - 1], test.frame_length);
	}
}

TEST(CRTC6845, SyncWidths) {
	struct Case {
		uint8_t r3;
		size_t hsync_length; // clocks; 0 for none
		size_t vsync_lines;
	};
	for(const auto &test : std::vector<Case>{{0x8e, 14, 8}, {0x24, 4, 2}, {0x00, 0, 16}, {0xf1, 1, 15}}) {
		SCOPED_TRACE(int(test.r3));
		Fixture<false> f;
		f.program(standard);
		f.set(3, test.r3);
		f.run(64 * 39 * 8 * 3);

		const auto h = f.pulse_lengths(hsync);
		if(!test.hsync_length) {
			EXPECT_TRUE(h.empty());
		} else {
			ASSERT_FALSE(h.empty());
			for(auto length : h)
				EXPECT_EQ(length, test.hsync_length);
		}
		// Vertical sync is seen from character 3 of its first line to character 1 of the line after
		// its last: it starts two clocks after the row counter reaches R7 and ends a clock into the line.
		const auto v = f.pulse_lengths(vsync);
		ASSERT_FALSE(v.empty());
		for(auto length : v)
			EXPECT_EQ(length, test.vsync_lines * 64 - 1);
	}
}

TEST(CRTC6845, SyncPositionsAndDisplayAddresses) {
	Fixture<false> f;
	f.program(standard);
	f.run(64 * 39 * 8 * 3);

	// Lines start at a clock with character 0 in the counter; the handler sees each signal one clock later.
	// The first frame after power-on shows nothing: the display starts with the first new frame.
	const auto frames = f.rises(vsync);
	ASSERT_GE(frames.size(), 2u);
	const size_t frame_start = frames[1] - 30 * 8 * 64 - 3; // vsync is first seen at character 3 of row 30
	const auto &states = f.recorder.states;

	for(int row = 0; row < 25; ++row) {
		for(int line = 0; line < 8; ++line) {
			const size_t start = frame_start + size_t((row * 8 + line) * 64);
			EXPECT_FALSE(states[start].display_enable);
			EXPECT_TRUE(states[start + 1].display_enable);
			EXPECT_TRUE(states[start + 40].display_enable);
			EXPECT_FALSE(states[start + 41].display_enable);
			EXPECT_EQ(states[start + 1].refresh_address, 0x3000 + row * 40);
			EXPECT_EQ(states[start + 40].refresh_address, 0x3000 + row * 40 + 39);
			EXPECT_EQ(states[start + 1].row_address, line);
			EXPECT_TRUE(states[start + 47].hsync);
			EXPECT_FALSE(states[start + 46].hsync);
		}
	}
	// Nothing is displayed below row 25, and the field count moved on where the display ended.
	for(size_t c = frame_start + 25 * 8 * 64; c < frame_start + 39 * 8 * 64; ++c)
		ASSERT_FALSE(states[c].display_enable);
	EXPECT_EQ(states[frame_start + 25 * 8 * 64 + 2].field_count, states[frame_start + 10].field_count + 1);
}

TEST(CRTC6845, InterlacedFramesAlternateInLength) {
	for(const uint8_t mode : {uint8_t(1), uint8_t(3)}) {
		SCOPED_TRACE(int(mode));
		Fixture<false> f;
		f.program(standard);
		f.set(8, mode);
		f.run(64 * 39 * 8 * 6);

		// Frames measured from display start to display start: the first displayed clock after a
		// stretch of more than a line without display.
		std::vector<size_t> frames;
		size_t last_display = 0;
		const auto &states = f.recorder.states;
		for(size_t c = 0; c < states.size(); ++c) {
			if(!states[c].display_enable) continue;
			if(c - last_display > 64) frames.push_back(c);
			last_display = c;
		}
		std::vector<size_t> lengths;
		for(size_t c = 2; c < frames.size(); ++c)
			lengths.push_back(frames[c] - frames[c - 1]);
		ASSERT_GE(lengths.size(), 3u);
		const size_t short_frame = 64 * 39 * 8 / (mode == 3 ? 2 : 1);
		for(size_t c = 1; c < lengths.size(); ++c) {
			EXPECT_NE(lengths[c], lengths[c - 1]);
			EXPECT_TRUE(lengths[c] == short_frame || lengths[c] == short_frame + 64) << lengths[c];
		}
	}
}

TEST(CRTC6845, ZeroDisplayedRowsStillShowTheFirstLine) {
	Fixture<false> f;
	f.program(standard);
	f.set(6, 0);
	f.run(64 * 39 * 8 * 3);
	const auto shown = f.pulse_lengths(display);
	ASSERT_FALSE(shown.empty());
	for(auto length : shown)
		EXPECT_EQ(length, 40u);
	EXPECT_EQ(f.rises(display).size(), 2u);
}

TEST(CRTC6845, RegisterReadBack) {
	Fixture<false> f;
	for(uint8_t reg = 0; reg < 16; ++reg)
		f.set(reg, 0xff);
	for(uint8_t reg = 0; reg < 12; ++reg) {
		f.crtc.select_register(reg);
		EXPECT_EQ(f.crtc.get_register(), 0) << int(reg);
	}
	const std::pair<uint8_t, uint8_t> readable[] = {{12, 0x3f}, {13, 0xff}, {14, 0x3f}, {15, 0xff}, {16, 0}, {17, 0}};
	for(const auto &[reg, value] : readable) {
		f.crtc.select_register(reg);
		EXPECT_EQ(f.crtc.get_register(), value) << int(reg);
	}

	// Registers beyond 15 ignore writes; the register number is five bits.
	f.set(20, 0x55);
	EXPECT_EQ(f.crtc.get_register(), 0);
	f.set(0x2d, 0x12); // 0x2d selects R13
	f.crtc.select_register(13);
	EXPECT_EQ(f.crtc.get_register(), 0x12);

	// The start address is 14 bits; the light pen latches the latest refresh address.
	f.program(standard);
	f.set(12, 0xff);
	f.set(13, 0xff);
	f.run(64 * 39 * 8 + 10);
	f.crtc.trigger_light_pen();
	bool saw_start = false;
	for(const auto &state : f.recorder.states) {
		EXPECT_LT(state.refresh_address, 0x4000);
		saw_start |= state.display_enable && state.refresh_address == 0x3fff;
	}
	EXPECT_TRUE(saw_start);
	f.crtc.select_register(16);
	const uint8_t high = f.crtc.get_register();
	f.crtc.select_register(17);
	EXPECT_EQ(uint16_t((high << 8) | f.crtc.get_register()), f.crtc.bus_state().refresh_address);
}

TEST(CRTC6845, CursorOnlyWhereAddressAndLinesMeet) {
	Fixture<true> f;
	f.program(standard);
	f.program({{14, 0x30}, {15, 45}, {10, 6}, {11, 7}}); // row 1, column 5, lines 6 and 7, steady
	f.run(64 * 39 * 8 * 2);
	size_t cursor_clocks = 0;
	for(const auto &state : f.recorder.states) {
		if(!state.cursor) continue;
		++cursor_clocks;
		EXPECT_TRUE(state.display_enable);
		EXPECT_TRUE(state.row_address == 6 || state.row_address == 7);
	}
	EXPECT_GE(cursor_clocks, 2u);
	EXPECT_LE(cursor_clocks, 4u);

	// Blink mode 1 turns it off; the cursorless instance never shows one.
	f.set(10, 0x26);
	f.recorder.states.clear();
	f.run(64 * 39 * 8 * 2);
	for(const auto &state : f.recorder.states)
		EXPECT_FALSE(state.cursor);

	Fixture<false> plain;
	plain.program(standard);
	plain.program({{14, 0x30}, {15, 45}, {10, 6}, {11, 7}});
	plain.run(64 * 39 * 8 * 2);
	for(const auto &state : plain.recorder.states)
		ASSERT_FALSE(state.cursor);
}

// The PC's adaptors' set-ups, timed from what the handler is handed: frame lengths from one vertical sync to
// the next, and lines from horizontal sync.
TEST(CRTC6845, PCAdaptorFrameTiming) {
	struct Case {
		const char *name;
		std::vector<std::pair<uint8_t, uint8_t>> registers;
		size_t line_length, lines;
	};
	const std::vector<Case> cases = {
	    {"MDA text", {{0, 97}, {1, 80}, {2, 82}, {3, 15}, {4, 25}, {5, 6}, {6, 25}, {7, 25}, {8, 2}, {9, 13}}, 98, 370},
	    {"CGA 80 columns",
	     {{0, 113}, {1, 80}, {2, 90}, {3, 10}, {4, 31}, {5, 6}, {6, 25}, {7, 28}, {8, 2}, {9, 7}},
	     114,
	     262},
	    {"CGA graphics",
	     {{0, 56}, {1, 40}, {2, 45}, {3, 10}, {4, 127}, {5, 6}, {6, 100}, {7, 112}, {8, 2}, {9, 1}},
	     57,
	     262},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		Fixture<false> f;
		f.program(test.registers);
		f.run(int(test.line_length * test.lines) * 4);
		const auto lines = f.rises(hsync);
		ASSERT_GT(lines.size(), 10u);
		EXPECT_EQ(lines[5] - lines[4], test.line_length);
		const auto frames = f.rises(vsync);
		ASSERT_GE(frames.size(), 3u);
		for(size_t c = 1; c < frames.size(); ++c)
			EXPECT_EQ(frames[c] - frames[c - 1], test.line_length * test.lines);
		// A vertical sync width of 0 in R3's top nibble is sixteen lines.
		for(const auto length : f.pulse_lengths(vsync))
			EXPECT_EQ(length, 16 * test.line_length - 1);
	}
}

// The cursor's modes as the chip has them (0 steady, 1 off, 2 and 3 blinking with periods of 16 and 32
// fields), counted over 64 fields; a start line beyond the end line shows no cursor at all.
TEST(CRTC6845, CursorModesAndLines) {
	struct Case {
		uint8_t r10, r11;
		int fields_shown; // of 64
	};
	const Case cases[] = {{0x06, 7, 64}, {0x26, 7, 0}, {0x46, 7, 32}, {0x66, 7, 32}, {0x07, 6, 0}, {0x07, 7, 64}};
	for(const auto &test : cases) {
		SCOPED_TRACE(int(test.r10));
		Fixture<true> f;
		f.program(standard);
		f.program({{14, 0x30}, {15, 0}, {10, test.r10}, {11, test.r11}});
		constexpr int field = 64 * 39 * 8;
		f.run(field); // the display starts with the first new frame
		int shown = 0;
		for(int count = 0; count < 64; ++count) {
			f.recorder.states.clear();
			f.run(field);
			shown += std::any_of(f.recorder.states.begin(), f.recorder.states.end(),
			                     [](const Motorola::CRTC::BusState &state) { return state.cursor; });
		}
		EXPECT_EQ(shown, test.fields_shown);
	}
}

// More edge cases of the registers: R1 = 0 never enables display; the register index wraps at 32; in
// interlace sync-and-video an odd R9 counts with its bit 0 clear and the row address carries the field.
TEST(CRTC6845, RegisterEdgeCases) {
	{
		Fixture<false> f;
		f.program(standard);
		f.set(1, 0);
		f.run(64 * 39 * 8 * 2);
		EXPECT_TRUE(f.rises(display).empty());
		EXPECT_FALSE(f.recorder.states.back().display_enable);
	}
	{
		Fixture<false> f;
		f.program(standard);
		f.set(0x21, 20); // R1
		f.run(64 * 39 * 8 * 2);
		const auto shown = f.pulse_lengths(display);
		ASSERT_FALSE(shown.empty());
		EXPECT_EQ(shown.front(), 20u);
	}
	{
		Fixture<false> f;
		f.program(standard);
		f.program({{8, 3}, {9, 7}});
		f.run(64 * 39 * 8 * 4);
		// Each field shows rows of four scan lines, 0 2 4 6 on one field and 1 3 5 7 on the other.
		std::vector<int> seen[2];
		for(const auto &state : f.recorder.states) {
			if(!state.display_enable) continue;
			auto &rows = seen[state.field_count & 1];
			if(std::find(rows.begin(), rows.end(), state.row_address) == rows.end()) rows.push_back(state.row_address);
		}
		for(auto &rows : seen)
			std::sort(rows.begin(), rows.end());
		EXPECT_TRUE((seen[0] == std::vector<int>{0, 2, 4, 6} && seen[1] == std::vector<int>{1, 3, 5, 7}) ||
		            (seen[1] == std::vector<int>{0, 2, 4, 6} && seen[0] == std::vector<int>{1, 3, 5, 7}));
	}
}

} // namespace

// Clocks on which only the refresh address moves take a short path; the full clock is the reference. Each
// set-up (interlace, sync and video, a line shorter than its display, a counter left past a lowered R0)
// is run in uneven slices with register writes between them, and every clock's outputs must match, also
// where a bus handler takes the quiet stretches in one call. After each slice the chip's forecast of the
// next clock that may hand over a new vertical sync level must hold.
TEST(CRTC6845, QuietClocksMatchTheFullClock) {
	struct Case {
		const char *name;
		std::vector<std::pair<uint8_t, uint8_t>> registers;
	};
	const std::vector<Case> cases = {
	    {"standard", standard},
	    {"interlaced sync and video",
	     {{0, 63},
	      {1, 40},
	      {2, 46},
	      {3, 0x24},
	      {4, 30},
	      {5, 3},
	      {6, 25},
	      {7, 27},
	      {8, 3},
	      {9, 18},
	      {10, 0x67},
	      {11, 0x12},
	      {12, 0x28},
	      {13, 0x10},
	      {14, 0x28},
	      {15, 0x30}}},
	    {"interlaced",
	     {{0, 127},
	      {1, 80},
	      {2, 98},
	      {3, 0x28},
	      {4, 38},
	      {5, 0},
	      {6, 32},
	      {7, 34},
	      {8, 1},
	      {9, 7},
	      {10, 0x40},
	      {11, 7},
	      {14, 0x06},
	      {15, 0x20}}},
	    {"display past the total", {{0, 20}, {1, 30}, {2, 25}, {3, 0x44}, {4, 10}, {5, 2}, {6, 40}, {7, 5}, {9, 3}}},
	    {"odd total, no sync", {{0, 37}, {1, 11}, {2, 200}, {3, 0x00}, {4, 6}, {5, 1}, {6, 3}, {7, 4}, {9, 2}}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		Recorder quick_recorder, full_recorder;
		BatchRecorder batch_recorder;
		Motorola::CRTC::CRTC6845<Recorder, true> quick{quick_recorder};
		Motorola::CRTC::CRTC6845<Recorder, true, false> full{full_recorder};
		Motorola::CRTC::CRTC6845<BatchRecorder, true> batch{batch_recorder};
		const auto set = [&](uint8_t reg, uint8_t value) {
			quick.select_register(reg);
			quick.set_register(value);
			full.select_register(reg);
			full.set_register(value);
			batch.select_register(reg);
			batch.set_register(value);
		};
		for(const auto &[reg, value] : test.registers)
			set(reg, value);

		// The forecast holds until the next register write: (clocks run before it, clocks until vsync may change).
		std::vector<std::pair<size_t, int>> forecasts;
		std::mt19937 random(7);
		for(int slice = 0; slice < 4000; ++slice) {
			forecasts.emplace_back(quick_recorder.states.size(), quick.clocks_before_vsync_can_change());
			const int clocks = int(random() % 90);
			quick.run_for(Cycles(clocks));
			batch.run_for(Cycles(clocks));
			for(int clock = 0; clock < clocks; ++clock)
				full.run_for(Cycles(1));
			// Now and then move a register, as a program does mid-frame: the start address, the cursor, the
			// total (leaving the counter past it), the sync position or the interlace mode.
			switch(random() % 16) {
			case 0:
				set(13, uint8_t(random()));
				break;
			case 1:
				set(15, uint8_t(random()));
				break;
			case 2:
				set(0, uint8_t(test.registers[0].second - 1 + random() % 3));
				break;
			case 3:
				set(7, uint8_t(random() % 12));
				break;
			case 4:
				set(8, uint8_t(random() % 4));
				break;
			default:
				break;
			}
		}
		EXPECT_GT(batch_recorder.batches, 1000);
		for(const Recorder *recorder :
		    {static_cast<const Recorder *>(&quick_recorder), static_cast<const Recorder *>(&batch_recorder)}) {
			SCOPED_TRACE(recorder == &quick_recorder ? "clock by clock" : "in stretches");
			ASSERT_EQ(recorder->states.size(), full_recorder.states.size());
			for(size_t clock = 0; clock < recorder->states.size(); ++clock) {
				const auto &a = recorder->states[clock];
				const auto &b = full_recorder.states[clock];
				ASSERT_TRUE(a.display_enable == b.display_enable && a.hsync == b.hsync && a.vsync == b.vsync &&
				            a.cursor == b.cursor && a.refresh_address == b.refresh_address &&
				            a.row_address == b.row_address && a.field_count == b.field_count)
				    << "clock " << clock;
			}
		}
		const auto &states = quick_recorder.states;
		forecasts.emplace_back(states.size(), 1);
		for(size_t slice = 0; slice + 1 < forecasts.size(); ++slice) {
			const auto [start, horizon] = forecasts[slice];
			const size_t end = std::min(forecasts[slice + 1].first, start + size_t(horizon) - 1);
			ASSERT_GE(horizon, 1);
			// The clocks before the forecast one hand over the level of the clock before them.
			for(size_t clock = std::max<size_t>(start, 1); clock < end; ++clock) {
				const bool before = states[clock - 1].vsync;
				ASSERT_EQ(states[clock].vsync, before) << "at " << start << ": vertical sync moved " << clock - start
				                                       << " clocks on, forecast " << horizon;
			}
		}
	}
}

// A machine that runs the chip lazily up to the next change of horizontal sync relies on the chip's forecast
// of it: from any point at which the level held is the one last handed over, no clock before the forecast
// one may hand over another. Each set-up is run in uneven slices, its sync position and width moved now and
// then, and the forecast checked against every clock.
TEST(CRTC6845, HorizontalSyncForecastHolds) {
	struct Case {
		const char *name;
		std::vector<std::pair<uint8_t, uint8_t>> registers;
	};
	const std::vector<Case> cases = {
	    {"a 64-clock line", {{0, 63}, {1, 40}, {2, 46}, {3, 0x8e}, {4, 38}, {6, 25}, {7, 30}, {9, 7}}},
	    {"sync past the total", {{0, 30}, {1, 20}, {2, 40}, {3, 0x24}, {4, 10}, {6, 8}, {7, 9}, {9, 3}}},
	    {"zero width", {{0, 37}, {1, 11}, {2, 20}, {3, 0x00}, {4, 6}, {6, 3}, {7, 4}, {9, 2}}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		Recorder recorder;
		Motorola::CRTC::CRTC6845<Recorder, false> crtc{recorder};
		const auto set = [&](uint8_t reg, uint8_t value) {
			crtc.select_register(reg);
			crtc.set_register(value);
		};
		for(const auto &[reg, value] : test.registers)
			set(reg, value);

		std::vector<std::pair<size_t, int>> forecasts;
		std::mt19937 random(11);
		for(int slice = 0; slice < 3000; ++slice) {
			const auto &states = recorder.states;
			if(!states.empty() && states.back().hsync == crtc.bus_state().hsync)
				forecasts.emplace_back(states.size(), crtc.clocks_before_hsync_can_change());
			crtc.run_for(Cycles(int(random() % 70)));
			switch(random() % 12) {
			case 0:
				set(2, uint8_t(test.registers[2].second - 2 + random() % 5));
				break;
			case 1:
				set(3, uint8_t(random() & 0x0f));
				break;
			case 2:
				set(0, uint8_t(test.registers[0].second - 1 + random() % 3));
				break;
			default:
				break;
			}
			if(!forecasts.empty() && forecasts.back().first == states.size()) forecasts.pop_back();
			if(!forecasts.empty()) {
				// The forecast holds only up to the next register write.
				auto &[start, horizon] = forecasts.back();
				horizon = int(std::min<size_t>(size_t(horizon), states.size() - start + 1));
			}
		}
		const auto &states = recorder.states;
		for(const auto &[start, horizon] : forecasts) {
			ASSERT_GE(horizon, 1);
			for(size_t clock = start; clock + 1 < start + size_t(horizon) && clock < states.size(); ++clock) {
				ASSERT_EQ(states[clock].hsync, states[start - 1].hsync)
				    << "at " << start << ": horizontal sync moved " << clock - start << " clocks on, forecast "
				    << horizon;
			}
		}
	}
}

// A machine whose screen memory is split by MA13-12 asks which values those bits may take over the clocks before
// it next runs the chip: every address handed over in them must be among the answer, wherever the screen runs
// from one value into the next, or wraps at 14 bits, and after the start address is moved.
TEST(CRTC6845, RefreshTopsForecastHolds) {
	struct Case {
		const char *name;
		std::vector<std::pair<uint8_t, uint8_t>> registers;
	};
	const std::vector<Case> cases = {
	    {"across MA12",
	     {{0, 63}, {1, 40}, {2, 46}, {3, 0x8e}, {4, 38}, {6, 25}, {7, 30}, {9, 7}, {12, 0x2f}, {13, 0xc0}}},
	    {"wrapping", {{0, 63}, {1, 40}, {2, 46}, {3, 0x8e}, {4, 38}, {6, 25}, {7, 30}, {9, 7}, {12, 0x3f}, {13, 0xe0}}},
	    {"short lines", {{0, 20}, {1, 12}, {2, 15}, {3, 0x24}, {4, 10}, {5, 2}, {6, 8}, {7, 9}, {9, 3}, {12, 0x1f}}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		Fixture<false> f;
		f.program(test.registers);
		const auto &states = f.recorder.states;
		std::mt19937 random(13);
		for(int slice = 0; slice < 3000; ++slice) {
			const int clocks = 1 + int(random() % 150);
			const int tops = f.crtc.refresh_tops_within(clocks);
			const size_t start = states.size();
			f.run(clocks);
			for(size_t clock = start; clock < states.size(); ++clock) {
				const int top = (states[clock].refresh_address >> 12) & 3;
				ASSERT_TRUE((tops >> top) & 1) << "at " << start << ", " << clock - start << " clocks on: MA13-12 of "
				                               << top << " outside " << tops;
			}
			if(random() % 8 == 0) f.set(uint8_t(12 + random() % 2), uint8_t(random()));
		}
	}
}

// The vertical sync forecast over long runs, as a machine that runs the chip lazily up to it uses it: from
// any point, however far it reaches, the clocks before the forecast one hand over the level already held,
// up to the next register write. Each set-up also has to show forecasts reaching past a whole line.
TEST(CRTC6845, VerticalSyncForecastHoldsAcrossLines) {
	struct VsyncRecorder {
		std::vector<uint8_t> levels;
		void perform_bus_cycle(const Motorola::CRTC::BusState &state) { levels.push_back(state.vsync); }
		void perform_bus_cycles(const Motorola::CRTC::BusState &state, int count) {
			levels.insert(levels.end(), size_t(count), state.vsync);
		}
	};
	struct Case {
		const char *name;
		std::vector<std::pair<uint8_t, uint8_t>> registers;
	};
	const std::vector<Case> cases = {
	    {"interlaced sync and video",
	     {{0, 63}, {1, 40}, {2, 51}, {3, 0x24}, {4, 30}, {5, 2}, {6, 25}, {7, 27}, {8, 0x93}, {9, 18}}},
	    {"interlaced", {{0, 127}, {1, 80}, {2, 98}, {3, 0x28}, {4, 38}, {5, 0}, {6, 32}, {7, 34}, {8, 1}, {9, 7}}},
	    {"standard", standard},
	    {"sixteen-line sync, ten-line rows",
	     {{0, 45}, {1, 32}, {2, 38}, {3, 0x05}, {4, 20}, {5, 5}, {6, 16}, {7, 18}, {8, 0}, {9, 9}}},
	    {"sync through the frame end",
	     {{0, 63}, {1, 40}, {2, 46}, {3, 0xf4}, {4, 30}, {5, 3}, {6, 25}, {7, 29}, {8, 1}, {9, 7}}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		VsyncRecorder recorder;
		Motorola::CRTC::CRTC6845<VsyncRecorder, true> crtc{recorder};
		const auto set = [&](uint8_t reg, uint8_t value) {
			crtc.select_register(reg);
			crtc.set_register(value);
		};
		for(const auto &[reg, value] : test.registers)
			set(reg, value);
		const int line = test.registers[0].second + 1;

		// (clocks run before it, clocks until vsync may change, writes before it), and the clocks run before
		// each write.
		std::vector<std::tuple<size_t, int, size_t>> forecasts;
		std::vector<size_t> writes;
		std::mt19937 random(19);
		const auto &levels = recorder.levels;
		for(int slice = 0; slice < 3000; ++slice) {
			forecasts.emplace_back(levels.size(), crtc.clocks_before_vsync_can_change(), writes.size());
			// Mostly short runs, as between a processor's accesses; now and then several lines.
			crtc.run_for(Cycles(int(random() % 4 ? random() % 200 : random() % 4000)));
			// Now and then move a register as a program might: the start address, the sync position, its width,
			// the rows' height, the interlace mode, the totals and the adjust.
			if(random() % 6) continue;
			writes.push_back(levels.size());
			switch(random() % 7) {
			case 0:
				set(13, uint8_t(random()));
				break;
			case 1:
				set(7, uint8_t(test.registers[7].second - 3 + random() % 6));
				break;
			case 2:
				set(3, uint8_t((test.registers[3].second & 0x0f) | ((random() & 0x0f) << 4)));
				break;
			case 3:
				set(9, uint8_t(test.registers[9].second - 1 + random() % 3));
				break;
			case 4:
				set(8, uint8_t(random() % 4));
				break;
			case 5:
				set(4, uint8_t(test.registers[4].second - 1 + random() % 3));
				break;
			default:
				set(5, uint8_t(random() % 4));
				break;
			}
		}
		writes.push_back(levels.size());

		int beyond_a_line = 0;
		for(const auto &[start, horizon, earlier_writes] : forecasts) {
			ASSERT_GE(horizon, 1);
			if(horizon > line + 3) ++beyond_a_line;
			const size_t end = std::min(writes[earlier_writes], start + size_t(horizon) - 1);
			for(size_t clock = std::max<size_t>(start, 1); clock < end; ++clock) {
				ASSERT_EQ(levels[clock], levels[clock - 1]) << "at " << start << ": vertical sync moved "
				                                            << clock - start << " clocks on, forecast " << horizon;
			}
		}
		EXPECT_GT(beyond_a_line, 100);
	}
}
