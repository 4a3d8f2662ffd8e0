#pragma once

// The Thomson MO raster: a 64-cycle line at the processor's 1 MHz, 312 lines a frame. Lines 0-199
// show 40 columns, one byte of the pixel plane and one of the colour plane each, from column 14 to 53;
// lines 256-258 are vertical sync; every other line is border. The gate array reads the two halves of
// video RAM at the same offset, so one address counter serves both planes.
//
// The frame pulse, which the system PIA's CB1 sees, is high for the first 8 cycles of line 256.

#include "outputs/CRT/CRT.hpp"
#include "utility/ClockReceiver.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Thomson {

class Video {
public:
	static constexpr int CyclesPerLine = 64;
	static constexpr int LinesPerFrame = 312;
	static constexpr int CyclesPerFrame = CyclesPerLine * LinesPerFrame;
	static constexpr int DisplayedLines = 200;
	static constexpr int SyncColumns = 4;
	static constexpr int PixelStart = 14, PixelEnd = 54;
	static constexpr int FramePulseStart = 256 * CyclesPerLine, FramePulseLength = 8;

	Video(const uint8_t *pixel_plane, const uint8_t *colour_plane)
	    : pixel_plane_(pixel_plane), colour_plane_(colour_plane),
	      crt_(CyclesPerLine, 1, Outputs::Display::VideoStandard::PAL50,
	           Outputs::Display::InputDataType::RED4_GREEN4_BLUE4) {
		crt_.settle_framing([this] { run_for(Cycles(10'000)); });
		crt_.set_display_type(Outputs::Display::DisplayType::RGB);
		static constexpr uint8_t defaults[16][3] = {
		    {0, 0, 0},   {15, 5, 5},   {0, 15, 0},   {15, 15, 0},  {5, 5, 15},   {15, 0, 15},
		    {5, 15, 15}, {15, 15, 15}, {10, 10, 10}, {15, 10, 10}, {10, 15, 10}, {15, 15, 10},
		    {5, 10, 15}, {15, 10, 15}, {10, 15, 15}, {15, 10, 5},
		};
		for(size_t c = 0; c < 16; c++) {
			palette_[c] = sample(defaults[c][0], defaults[c][1], defaults[c][2]);
		}
		// The palette register file powers up holding the same colours it shows.
		for(size_t c = 0; c < 16; c++) {
			palette_bytes_[c * 2] = uint8_t(defaults[c][0] | (defaults[c][1] << 4));
			palette_bytes_[c * 2 + 1] = defaults[c][2];
		}
	}

	// MARK: Timing.

	void run_for(Cycles cycles) {
		int remaining = int(std::min<int64_t>(cycles.as_integral(), std::numeric_limits<int32_t>::max()));
		while(remaining > 0) {
			const int column = frame_position_ % CyclesPerLine;
			const int line = frame_position_ / CyclesPerLine;
			const int step = std::min(remaining, CyclesPerLine - column);
			const int end = column + step;

			if(line >= 256 && line <= 258) {
				if(end == CyclesPerLine) crt_.output_sync(CyclesPerLine);
			} else if(line < DisplayedLines) {
				active_segment(column, end);
			} else {
				border_segment(column, end);
			}

			frame_position_ += step;
			if(frame_position_ == CyclesPerFrame) {
				frame_position_ = 0;
				video_address_ = 0;
			}
			remaining -= step;
		}
	}

	bool get_frame_pulse() const {
		return frame_position_ >= FramePulseStart && frame_position_ < FramePulseStart + FramePulseLength;
	}

	// Cycles until the frame pulse next changes.
	Cycles get_next_sequence_point() const {
		if(frame_position_ < FramePulseStart) return Cycles(FramePulseStart - frame_position_);
		if(frame_position_ < FramePulseStart + FramePulseLength) {
			return Cycles(FramePulseStart + FramePulseLength - frame_position_);
		}
		return Cycles(CyclesPerFrame + FramePulseStart - frame_position_);
	}

	// Bit 0 always set; bit 7 from the first pixel of line 0 to the last of line 199; bit 5 in pixel columns
	// within that window.
	uint8_t get_beam_status() const {
		constexpr int first = PixelStart, last = (DisplayedLines - 1) * CyclesPerLine + PixelEnd - 1;
		uint8_t status = 0x01;
		if(frame_position_ >= first && frame_position_ <= last) {
			status |= 0x80;
			const int column = frame_position_ % CyclesPerLine;
			if(column >= PixelStart && column < PixelEnd) status |= 0x20;
		}
		return status;
	}
	uint8_t get_counter_register() const { return 0; }

	// MARK: Colour registers.

	void set_border_colour(uint8_t value) {
		border_index_ = value & 0x0f;
		border_colour_ = palette_[border_index_];
	}
	uint8_t get_palette_address() const { return palette_address_; }
	void set_palette_address(uint8_t value) { palette_address_ = value & 0x1f; }
	uint8_t read_palette() {
		const uint8_t value = palette_bytes_[palette_address_];
		palette_address_ = (palette_address_ + 1) & 0x1f;
		return value;
	}
	void write_palette(uint8_t value) {
		const uint8_t index = palette_address_;
		palette_address_ = (palette_address_ + 1) & 0x1f;
		palette_bytes_[index] = value;
		const uint8_t even = palette_bytes_[index & 0x1e], odd = palette_bytes_[index | 1];
		palette_[index >> 1] = sample(even & 0x0f, even >> 4, odd & 0x0f);
		border_colour_ = palette_[border_index_];
	}
	void set_mode(uint8_t value) { mode_ = value; }
	uint8_t mode() const { return mode_; }

	// MARK: Output.

	void set_scan_target(Outputs::Display::ScanTarget *target) { crt_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() const { return crt_.get_scan_status(); }

	// MARK: Inspection.

	int frame_position() const { return frame_position_; }
	uint16_t video_address() const { return video_address_; }
	uint16_t palette(size_t index) const { return palette_[index]; }
	uint16_t border_colour() const { return border_colour_; }

	// A RED4_GREEN4_BLUE4 sample as it lies in memory: red in the first byte, green and blue in the second.
	static constexpr uint16_t sample(int red, int green, int blue) {
		const uint8_t bytes[2] = {uint8_t(red & 0x0f), uint8_t(((green & 0x0f) << 4) | (blue & 0x0f))};
		return uint16_t(bytes[0] | (bytes[1] << 8));
	}

private:
	void sync(int begin, int end) {
		const int length = std::min(end, SyncColumns) - begin;
		if(length > 0) crt_.output_sync(length);
	}
	void border(int begin, int end) {
		if(end > begin) crt_.output_level(end - begin, border_colour_);
	}

	void border_segment(int begin, int end) {
		sync(begin, end);
		border(std::max(begin, SyncColumns), end);
	}

	void active_segment(int begin, int end) {
		sync(begin, end);
		border(std::max(begin, SyncColumns), std::min(end, PixelStart));
		const int pixels_begin = std::max(begin, PixelStart), pixels_end = std::min(end, PixelEnd);
		if(pixels_end > pixels_begin) output_pixels(pixels_begin, pixels_end);
		border(std::max(begin, PixelEnd), end);
	}

	// The attribute form at 8 samples a column: each set bit of the pixel byte shows the colour byte's
	// high nibble, each clear one its low nibble.
	void output_pixels(int begin, int end) {
		static constexpr int SamplesPerColumn = 8;
		if(!pixel_pointer_ && begin < PixelEnd) {
			run_start_ = pixel_pointer_ = reinterpret_cast<uint16_t *>(
			    crt_.begin_data(size_t((PixelEnd - PixelStart) * SamplesPerColumn), alignof(uint16_t)));
			run_start_column_ = begin;
			run_open_ = true;
		}
		for(int column = begin; column < end; column++) {
			const uint8_t pixels = pixel_plane_[video_address_ & 0x1fff];
			const uint8_t colours = colour_plane_[video_address_ & 0x1fff];
			++video_address_;
			if(!pixel_pointer_) continue;
			const uint16_t ink = palette_[colours >> 4], paper = palette_[colours & 0x0f];
			for(int bit = 7; bit >= 0; bit--) {
				*pixel_pointer_++ = (pixels >> bit) & 1 ? ink : paper;
			}
		}
		if(end == PixelEnd && run_open_) {
			const int cycles = PixelEnd - run_start_column_;
			if(pixel_pointer_) {
				crt_.output_data(cycles, size_t(pixel_pointer_ - run_start_));
			} else {
				crt_.output_blank(cycles);
			}
			run_start_ = pixel_pointer_ = nullptr;
			run_open_ = false;
		}
	}

	const uint8_t *pixel_plane_;
	const uint8_t *colour_plane_;
	Outputs::CRT::CRT crt_;
	uint16_t video_address_ = 0;
	uint16_t *pixel_pointer_ = nullptr;
	uint16_t *run_start_ = nullptr;
	int run_start_column_ = 0;
	bool run_open_ = false;
	std::array<uint16_t, 16> palette_{};
	uint16_t border_colour_ = 0;
	std::array<uint8_t, 32> palette_bytes_{};
	uint8_t border_index_ = 0;
	uint8_t palette_address_ = 0;
	uint8_t mode_ = 0x20;
	int frame_position_ = 0;
};

} // namespace Thomson
