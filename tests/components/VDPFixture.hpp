#pragma once

// Helpers for driving a TMS9918-family VDP in tests: a scan target that keeps every sample the chip hands
// its CRT, and frame capture in time slices of any size.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "components/9918/TMS9918.hpp"
#include "outputs/display/ScanTarget.hpp"

namespace VDPTest {

using namespace TI::TMS;

constexpr int HalfCyclesPerLine = 456; // 342 chip cycles.

// Keeps each data run (a line's pixels) and each level sample (border) in the order the CRT took them.
class CaptureScanTarget : public Outputs::Display::ScanTarget {
public:
	std::vector<std::vector<uint32_t>> pixel_lines;
	std::vector<uint32_t> levels;

	void clear() {
		pixel_lines.clear();
		levels.clear();
	}

	void set_modals(Modals) override {}
	Scan *begin_scan() override { return &scan_; }
	void end_scan() override {}
	uint8_t *begin_data(size_t, size_t) override { return area_.data(); }
	void end_data(size_t length) override {
		std::vector<uint32_t> samples(length);
		std::memcpy(samples.data(), area_.data(), length * 4);
		if(length == 1) {
			levels.push_back(samples[0]);
		} else {
			pixel_lines.push_back(std::move(samples));
		}
	}
	void abandon_output() override {}
	void submit() override {}
	void announce(Event, bool, const Scan::EndPoint &, uint8_t) override {}
	void report_preferences(Delegate &) override {}

private:
	std::vector<uint8_t> area_ = std::vector<uint8_t>(1024 * 4);
	Scan scan_{};
};

template <Personality personality> void set_register(TMS9918<personality> &vdp, int reg, uint8_t value) {
	vdp.write(1, value);
	vdp.write(1, uint8_t(0x80 | reg));
}

template <Personality personality>
void load(TMS9918<personality> &vdp, uint32_t address, const std::vector<uint8_t> &bytes) {
	for(size_t c = 0; c < bytes.size(); c++)
		vdp.memory(address + uint32_t(c)) = bytes[c];
}

template <Personality personality>
void fill(TMS9918<personality> &vdp, uint32_t address, size_t length, uint8_t value) {
	for(size_t c = 0; c < length; c++)
		vdp.memory(address + uint32_t(c)) = value;
}

// Runs one frame to let register changes reach every line buffer, then captures the next, from the output
// side's first line. `slice` is the length of each run_for call.
template <Personality personality>
std::vector<std::vector<uint32_t>> capture_frame(TMS9918<personality> &vdp, CaptureScanTarget &target, int lines = 262,
                                                 int slice = 0) {
	const int frame = lines * HalfCyclesPerLine;
	vdp.run_for(HalfCycles(frame));
	for(int guard = 0; guard < frame; guard++) {
		const auto position = vdp.peek_output_position();
		if(!position.row && !position.column) break;
		vdp.run_for(HalfCycles(1));
	}
	target.clear();
	if(!slice) {
		vdp.run_for(HalfCycles(frame));
	} else {
		int left = frame;
		int size = slice;
		while(left) {
			const int step = std::min(left, size);
			vdp.run_for(HalfCycles(step));
			left -= step;
			size = size * 7 % 97 + 1; // A spread of slice lengths, so runs end at every kind of column.
		}
	}
	return target.pixel_lines;
}

// Steps the chip a half cycle at a time until the fetch side reaches the given row and column.
template <Personality personality> void run_to_fetch_position(TMS9918<personality> &vdp, int row, int column) {
	for(int guard = 0; guard < 400 * HalfCyclesPerLine; guard++) {
		const auto position = vdp.peek_fetch_position();
		if(position.row == row && position.column == column) return;
		vdp.run_for(HalfCycles(1));
	}
}

// A picture as characters, one per pixel, through a map from colours to characters.
template <typename Map> std::string picture_row(const std::vector<uint32_t> &line, int first, int count, Map map) {
	std::string row;
	for(int c = first; c < first + count; c++)
		row.push_back(map(line[size_t(c)]));
	return row;
}

// Rows of an expected picture: line, first pixel, the pixels as characters.
using PictureRows = std::vector<std::tuple<int, int, std::string>>;

// Checks a captured frame of 192 lines of `width` pixels against expected rows, read through `map`.
template <typename Map>
void expect_picture(const std::vector<std::vector<uint32_t>> &lines, int width, const PictureRows &rows, Map map) {
	ASSERT_EQ(lines.size(), 192u);
	for(const auto &line : lines)
		ASSERT_EQ(line.size(), size_t(width));
	for(const auto &[line, first, expected] : rows) {
		EXPECT_EQ(picture_row(lines[size_t(line)], first, int(expected.size()), map), expected) << "line " << line;
	}
}

// MARK: - The Yamaha V9938.

using V9938 = TMS9918<Personality::V9938>;

// A V9938 with its CRT connected to a capture target.
struct YamahaChip {
	V9938 vdp;
	CaptureScanTarget target;
	YamahaChip() { vdp.set_scan_target(&target); }
	~YamahaChip() { vdp.set_scan_target(nullptr); }
};

// Reads status register n through register 15, leaving it pointing at status register 0.
inline uint8_t status_register(V9938 &vdp, int n) {
	set_register(vdp, 15, uint8_t(n));
	const uint8_t value = vdp.read(1);
	set_register(vdp, 15, 0);
	return value;
}

// Palette entry n as this helper programs it: red level n & 7, green level 7 if n >= 8, no blue; all 16
// distinct, so that a picture can be read back as entry numbers.
inline uint32_t yamaha_entry(int n) {
	const auto level = [](int x) { return uint32_t(x * 255 / 7); };
	return level(n & 7) | (level((n >> 3) * 7) << 8);
}

inline void program_palette(V9938 &vdp) {
	set_register(vdp, 16, 0);
	for(int n = 0; n < 16; n++) {
		vdp.write(2, uint8_t((n & 7) << 4));
		vdp.write(2, uint8_t((n >> 3) * 7));
	}
}

// An entry of that palette as its hex digit.
inline char yamaha_colour(uint32_t colour) {
	for(int n = 0; n < 16; n++) {
		if(yamaha_entry(n) == colour) return "0123456789ABCDEF"[n];
	}
	return '?';
}

// Colour n of the fixed palette as its hex digit; black is '.', as colours 0 and 1 are the same black.
inline char tms_colour(uint32_t colour) {
	for(int c = 1; c < 16; c++) {
		if(TMS9918<Personality::TMS9918A>::palette_entry(c) == colour) return c == 1 ? '.' : "0123456789ABCDEF"[c];
	}
	return '?';
}

} // namespace VDPTest
