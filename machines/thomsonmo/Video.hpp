#pragma once

// The Thomson MO raster: a 64-cycle line at the processor's 1 MHz, 312 lines a frame. Lines 0-199
// show 40 columns, one byte of the pixel plane and one of the colour plane each, from column 14 to 53;
// lines 256-258 are vertical sync; every other line is border. The gate array reads the two halves of
// video RAM at the same offset, so one address counter serves both planes.
//
// The frame pulse, which the system PIA's CB1 sees, is high for the first 8 cycles of line 256.
//
// The mode value (fixed at 0x20 on the MO5, written through the MO6's gate array) decides how a column's
// two bytes become pixels, bits 0-2, and how many samples a column spans, bits 3-4: 8, 16 or 4.

#include "outputs/CRT/CRT.hpp"
#include "utility/ClockReceiver.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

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
		settle();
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
				(this->*active_segment_for(mode_))(column, end);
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

	// Whether the byte at `offset` of the two planes is fetched within the next `cycles` cycles from where
	// the raster now is. Each offset below 8000 is fetched once a frame, at a fixed point of it.
	bool fetches_within(uint16_t offset, int64_t cycles) const {
		if(offset >= DisplayedLines * (PixelEnd - PixelStart)) return false;
		if(cycles >= CyclesPerFrame) return true;
		const int columns = PixelEnd - PixelStart;
		int until = (offset / columns) * CyclesPerLine + PixelStart + offset % columns - frame_position_;
		if(until < 0) until += CyclesPerFrame;
		return until < cycles;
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

	void set_scan_target(Outputs::Display::ScanTarget *target) {
		output_border();
		output_unbuffered();
		crt_.set_scan_target(target);
	}
	Outputs::Display::ScanStatus get_scan_status() {
		output_border();
		output_unbuffered();
		return crt_.get_scan_status();
	}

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
	// The CRT is given the power-on signal for 999 steps of 10,000 cycles before anything is attached, so
	// that it has locked to the raster by the time a scan target arrives. With nothing attached the picture
	// columns reach it as single samples, so its framing search cannot end early, and the signal is the same
	// every frame: once a frame leaves the CRT as the frame before it did, the remaining whole frames are
	// passed over in one step and only the last part frame is given again.
	void settle() {
		constexpr int64_t SettleCycles = 999 * 10'000;
		int64_t given = 0;
		auto previous = crt_.repeat_state();
		while(given + CyclesPerFrame <= SettleCycles) {
			run_for(Cycles(CyclesPerFrame));
			given += CyclesPerFrame;
			const auto state = crt_.repeat_state();
			if(state == previous) {
				const int64_t frames = (SettleCycles - given) / CyclesPerFrame;
				crt_.skip_repeats(frames, CyclesPerFrame);
				given += frames * CyclesPerFrame;
				break;
			}
			previous = state;
		}
		run_for(Cycles(SettleCycles - given));
	}

	void sync(int begin, int end) {
		const int length = std::min(end, SyncColumns) - begin;
		if(length > 0) crt_.output_sync(length);
	}
	// A border run that a flush splits is held and given to the CRT as one span when it reaches the pixels or
	// the end of the line, or when the colour changes part way along it.
	void border(int begin, int end) {
		if(end <= begin) return;
		if(border_length_ && border_run_colour_ != border_colour_) output_border();
		border_run_colour_ = border_colour_;
		border_length_ += end - begin;
		if(end == PixelStart || end == CyclesPerLine) output_border();
	}
	void output_border() {
		if(!border_length_) return;
		crt_.output_level(border_length_, border_run_colour_);
		border_length_ = 0;
	}

	void border_segment(int begin, int end) {
		sync(begin, end);
		border(std::max(begin, SyncColumns), end);
	}

	// Bits 5-7 of the mode value change nothing on screen, so the low five bits pick the generator.
	using Segment = void (Video::*)(int, int);
	static Segment active_segment_for(uint8_t mode) {
		static constexpr auto table = []<size_t... modes>(std::index_sequence<modes...>) {
			return std::array<Segment, 32>{&Video::active_segment<int(modes)>...};
		}
		(std::make_index_sequence<32>());
		return table[mode & 0x1f];
	}

	// One generator per mode value: the line's layout is the same for all, the pixel writer differs.
	template <int mode> void active_segment(int begin, int end) {
		sync(begin, end);
		border(std::max(begin, SyncColumns), std::min(end, PixelStart));
		const int pixels_begin = std::max(begin, PixelStart), pixels_end = std::min(end, PixelEnd);
		if(pixels_end > pixels_begin) output_pixels<mode>(pixels_begin, pixels_end);
		border(std::max(begin, PixelEnd), end);
	}

	// Samples per column: bit 3 clear gives 8; bit 3 alone 16; bits 3 and 4 together 4.
	static constexpr int samples_per_column(int mode) { return (mode & 0x08) ? ((mode & 0x10) ? 4 : 16) : 8; }

	// The W samples of one column in the given pixel form. A form with fewer pixels than W fills the rest
	// of the column with the colour an all-zero pixel would have; one with more shows only its first W.
	template <int form, int width> void write_column(uint16_t *target, uint8_t p, uint8_t c) const {
		uint16_t pixels[16];
		int count = 8;
		uint16_t zero = palette_[0];
		if constexpr(form == 0) {
			const uint16_t ink = palette_[c >> 4], paper = palette_[c & 0x0f];
			for(int i = 0; i < 8; i++)
				pixels[i] = (p & (0x80 >> i)) ? ink : paper;
			zero = paper;
		} else if constexpr(form == 1) {
			for(int i = 0; i < 4; i++) {
				pixels[i] = palette_[(p >> (6 - i * 2)) & 3];
				pixels[i + 4] = palette_[(c >> (6 - i * 2)) & 3];
			}
		} else if constexpr(form == 2) {
			count = 16;
			for(int i = 0; i < 8; i++) {
				pixels[i * 2] = palette_[(p >> (7 - i)) & 1];
				pixels[i * 2 + 1] = palette_[(c >> (7 - i)) & 1];
			}
		} else if constexpr(form == 3) {
			count = 4;
			pixels[0] = palette_[p >> 4], pixels[1] = palette_[p & 0x0f];
			pixels[2] = palette_[c >> 4], pixels[3] = palette_[c & 0x0f];
		} else if constexpr(form == 4 || form == 5 || form == 6) {
			zero = palette_[8];
			const uint16_t p_colour = palette_[9], c_colour = palette_[10];
			for(int i = 0; i < 8; i++) {
				const uint8_t bit = uint8_t(0x80 >> i);
				uint16_t colour = zero;
				if constexpr(form != 4) {
					if(c & bit) colour = c_colour;
				}
				if constexpr(form != 5) {
					if(p & bit) colour = p_colour;
				}
				pixels[i] = colour;
			}
		} else {
			// Each nibble picks from five colours; fifteen is black whatever the palette holds.
			count = 4;
			const uint8_t nibbles[4] = {uint8_t(p >> 4), uint8_t(p & 0x0f), uint8_t(c >> 4), uint8_t(c & 0x0f)};
			for(int i = 0; i < 4; i++) {
				const uint8_t n = nibbles[i];
				pixels[i] = n < 7    ? palette_[0]
				            : n == 7 ? palette_[8]
				            : n == 8 ? palette_[9]
				            : n < 11 ? palette_[10]
				            : n < 15 ? palette_[12]
				                     : sample(0, 0, 0);
			}
		}
		for(int s = 0; s < width; s++)
			target[s] = s < count ? pixels[s] : zero;
	}

	// Columns begin to end of the pixel area. Columns go into a run of samples that lasts to the end of
	// the line unless the samples per column change, which closes it where the change was made.
	template <int mode> void output_pixels(int begin, int end) {
		constexpr int width = samples_per_column(mode);
		if(pixel_pointer_ && run_samples_per_column_ != width) {
			crt_.output_data(begin - run_start_column_, size_t(pixel_pointer_ - run_start_));
			pixel_pointer_ = run_start_ = nullptr;
		}
		if(!pixel_pointer_) {
			run_start_ = pixel_pointer_ = reinterpret_cast<uint16_t *>(
			    crt_.begin_data(size_t((PixelEnd - PixelStart) * width), alignof(uint16_t)));
			if(!pixel_pointer_) {
				// No room: the columns still pass, and the CRT still sees their time, as one span for
				// every flush that finds no room until the line's pixels end or room is found.
				video_address_ = uint16_t(video_address_ + (end - begin));
				unbuffered_columns_ += end - begin;
				if(end == PixelEnd) output_unbuffered();
				return;
			}
			output_unbuffered();
			run_start_column_ = begin;
			run_samples_per_column_ = width;
		}
		for(int column = begin; column < end; column++) {
			const uint8_t pixels = pixel_plane_[video_address_ & 0x1fff];
			const uint8_t colours = colour_plane_[video_address_ & 0x1fff];
			++video_address_;
			write_column<mode & 7, width>(pixel_pointer_, pixels, colours);
			pixel_pointer_ += width;
		}
		if(end == PixelEnd) {
			crt_.output_data(PixelEnd - run_start_column_, size_t(pixel_pointer_ - run_start_));
			run_start_ = pixel_pointer_ = nullptr;
		}
	}

	void output_unbuffered() {
		if(!unbuffered_columns_) return;
		crt_.output_data(unbuffered_columns_, 1);
		unbuffered_columns_ = 0;
	}

	const uint8_t *pixel_plane_;
	const uint8_t *colour_plane_;
	Outputs::CRT::CRT crt_;
	uint16_t video_address_ = 0;
	uint16_t *pixel_pointer_ = nullptr;
	uint16_t *run_start_ = nullptr;
	int run_start_column_ = 0;
	int run_samples_per_column_ = 0;
	int unbuffered_columns_ = 0;
	std::array<uint16_t, 16> palette_{};
	uint16_t border_colour_ = 0;
	int border_length_ = 0;
	uint16_t border_run_colour_ = 0;
	std::array<uint8_t, 32> palette_bytes_{};
	uint8_t border_index_ = 0;
	uint8_t palette_address_ = 0;
	uint8_t mode_ = 0x20;
	int frame_position_ = 0;
};

} // namespace Thomson
