#pragma once

#include "components/6847/Font.hpp"
#include "outputs/CRT/CRT.hpp"
#include "utility/ClockReceiver.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

// The Motorola MC6847 video display generator: 192 displayed lines of 32 eight-pixel columns, in an
// alphanumeric mode with its built-in font, two semigraphics modes (four or six blocks a cell) and eight
// graphics modes from 64 x 64 in four colours to 256 x 192 in two.
//
// Time is counted in half cycles of the chip's 3.58 MHz clock: the datasheet's line is 228 clocks (63.7 us),
// 456 counts. In each line: horizontal sync 0..27, colour burst 28..54, left border 55..129, 32 columns of
// 8 counts from 130, right border 386..455. Frames are 262 lines (the NTSC part) or 312 (the PAL variant
// as in the Dragon): 192 displayed lines, border, blank, two lines of vertical sync, blank, border.
//
// Memory addressing is not the chip's own. It produces a display address (DA) count whose bit 0 clocks an
// external address multiplexer, and takes one byte per column from it. The multiplexer is two template
// parameters, which may be the same object:
//
//	AddressSource:  uint8_t read_video(uint16_t display_address);  note a falling edge of DA0 since the
//	                                                               previous call, advance, return the byte
//	                                                               at the resulting address (0xff unmapped)
//	                void advance_video(uint16_t display_address);  the same advance, without a read
//	AddressControl: void start_line();                             at position 0 of every line
//	                void start_field();                            at the start of the field's address count
//
// They are called only from within `run_for`, in raster order, and must not call back into the chip.
// ModeMapper is the machine's mapping from its own port bits to `set_mode`; the chip itself does not use it.
//
// Output is emitted to the chip's own CRT as it is passed: sync and burst once a run reaches the end of
// the burst, border runs as they are covered, each column's eight pixels once the run passes the column's
// end and the line's pixels as one data span once the run reaches the right border.
namespace Motorola::MC6847 {

enum class FrameTiming : int {
	NTSC = 0, // 262 lines: the Color Computer
	PAL = 1,  // 312 lines: the Dragon
};

template <FrameTiming frame_timing, typename AddressSource, typename AddressControl, typename ModeMapper> class MC6847 {
public:
	static constexpr int LineLength = 456;
	static constexpr int LinesPerFrame = frame_timing == FrameTiming::NTSC ? 262 : 312;
	static constexpr int FrameLength = LineLength * LinesPerFrame;

	MC6847(AddressSource &address_source, AddressControl &address_control)
	    : address_source_(address_source), address_control_(address_control),
	      crt_(LineLength, 1, video_standard, Outputs::Display::InputDataType::RED8_GREEN8_BLUE8) {
		if constexpr(video_standard == Outputs::Display::VideoStandard::NTSC60) {
			// The colour clock is the chip's own: two counts a cycle, 228 cycles a line, rather than
			// broadcast NTSC's 227.5.
			crt_.set_timing(LineLength, LinesPerFrame, Outputs::Display::ColourSpace::YIQ, LineLength, 2, 6, false);
		}
		crt_.set_display_type(Outputs::Display::DisplayType::CompositeColour);
		crt_.settle_framing([this] { run_for(Cycles(10'000)); });
	}

	MC6847(const MC6847 &) = delete;
	MC6847 &operator=(const MC6847 &) = delete;

	// MARK: - Running.

	void run_for(Cycles cycles) {
		int remaining = int(std::clamp<int64_t>(cycles.as_integral(), 0, std::numeric_limits<int>::max()));
		while(remaining > 0) {
			const int line = frame_position_ / LineLength;
			const int start = frame_position_ % LineLength;
			const int end = std::min(LineLength, start + remaining);
			run_line(line, start, end);

			frame_position_ += end - start;
			remaining -= end - start;
			if(frame_position_ == FrameLength) {
				frame_position_ = 0;
				row_ = 0;
				display_address_ = 0;
			}
		}
	}

	// Counts since the start of the frame; modulo LineLength it is the position in the line.
	int frame_position() const { return frame_position_; }

	// MARK: - Mode inputs.

	void set_mode(bool alpha_graphics, bool alpha_semigraphics, bool int_ext, bool invert, uint8_t graphics_mode,
	              bool css) {
		if((mode_bits_ & Graphics) && !alpha_graphics) row_ = 0;
		mode_bits_ = uint8_t((alpha_semigraphics ? Semigraphics : 0) | (alpha_graphics ? Graphics : 0) |
		                     (int_ext ? IntExt : 0) | (invert ? Invert : 0) | (css ? ColourSet : 0));
		if(alpha_graphics) {
			const int mode = graphics_mode & 7;
			const bool half_width = mode == 0 || mode == 1 || mode == 3 || mode == 5;
			if(half_width) mode_bits_ |= HalfWidth;
			if(!(mode & 1)) mode_bits_ |= FourColour;
			display_address_step_ = half_width ? 0 : 1;
			display_address_mask_ = half_width ? 0xfff0 : 0xffe0;
			lines_per_row_ = mode <= 2 ? 3 : (mode <= 4 ? 2 : 1);
			border_colour_ = css ? rgb(0xf0f0f0) : rgb(0x28e028);
		} else {
			display_address_step_ = 1;
			display_address_mask_ = 0xffe0;
			lines_per_row_ = 12;
			border_colour_ = rgb(0x000000);
		}
	}

	// The machines flip the NTSC burst phase once a frame.
	void invert_colour_burst_phase() { colour_burst_phase_ ^= 128; }

	// MARK: - Horizontal sync output, as the machines' PIAs see it.

	static bool get_horizontal_sync(int position_in_line) { return position_in_line <= 72; }
	static int cycles_until_horizontal_sync_change(int position_in_line) {
		return position_in_line < 72 ? 72 - position_in_line : LineLength - position_in_line;
	}

	// MARK: - Outputs.

	// A line's pixel buffer belongs to the old target: a line in progress continues in a new one.
	void set_scan_target(Outputs::Display::ScanTarget *target) {
		crt_.set_scan_target(target);
		if(pixel_target_) pixel_target_ = reinterpret_cast<uint32_t *>(crt_.begin_data(Columns * 8, 1));
	}
	Outputs::Display::ScanStatus get_scan_status() const { return crt_.get_scan_status(); }
	void set_display_type(Outputs::Display::DisplayType type) { crt_.set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const { return crt_.get_display_type(); }

	// For tests and diagnostics.
	const Outputs::CRT::CRT &crt() const { return crt_; }

private:
	static constexpr Outputs::Display::VideoStandard video_standard = frame_timing == FrameTiming::NTSC
	                                                                      ? Outputs::Display::VideoStandard::NTSC60
	                                                                      : Outputs::Display::VideoStandard::PAL50;

	// MARK: - Line layout.

	static constexpr int SyncLength = 28;
	static constexpr int BurstEnd = 55; // the colour burst runs from 28 to here
	static constexpr int PixelsStart = 130;
	static constexpr int PixelsEnd = 386;
	static constexpr int Columns = 32;
	static constexpr int TrailingColumns = 8; // DA keeps counting through the right border

	enum class LineKind { Displayed, Border, Blank, VerticalSync };

	// Lines 0..191 are displayed; then border, two blank, two of sync, blank (the first of which restarts
	// the address count) and border to the end of the frame.
	static constexpr int FirstBlankLine = frame_timing == FrameTiming::NTSC ? 219 : 244;
	static constexpr int FirstSyncLine = FirstBlankLine + 2;
	static constexpr int FieldStartLine = FirstSyncLine + 2;
	static constexpr int FirstLowerBorderLine = FieldStartLine + 12;

	static constexpr LineKind kind_of(int line) {
		if(line < 192) return LineKind::Displayed;
		if(line < FirstBlankLine) return LineKind::Border;
		if(line < FirstSyncLine) return LineKind::Blank;
		if(line < FieldStartLine) return LineKind::VerticalSync;
		if(line < FirstLowerBorderLine) return LineKind::Blank;
		return LineKind::Border;
	}

	// MARK: - Colours: bytes red, green, blue and an unused fourth, as the CRT reads them.

	static constexpr uint32_t rgb(uint32_t rrggbb) {
		const uint32_t r = rrggbb >> 16, g = (rrggbb >> 8) & 0xff, b = rrggbb & 0xff;
		if constexpr(std::endian::native == std::endian::little) {
			return r | (g << 8) | (b << 16);
		} else {
			return (r << 24) | (g << 16) | (b << 8);
		}
	}
	static constexpr uint32_t Black = rgb(0x000000);

	// By colour set: text and 1-bit graphics share the first table under colour set 0.
	static constexpr uint32_t text_colours[2][2] = {{rgb(0x106010), rgb(0x28e028)}, {rgb(0xf0b040), rgb(0x803010)}};
	static constexpr uint32_t two_colours[2][2] = {{rgb(0x106010), rgb(0x28e028)}, {rgb(0x000000), rgb(0xf0f0f0)}};
	static constexpr uint32_t four_colours[2][4] = {
	    {rgb(0x28e028), rgb(0xf0f070), rgb(0x2020d8), rgb(0xa82020)},
	    {rgb(0xf0f0f0), rgb(0x28a8a8), rgb(0xd361fa), rgb(0xf08828)},
	};
	static constexpr uint32_t semigraphics_colours[8] = {
	    rgb(0x28e028), rgb(0xf0f070), rgb(0x2020d8), rgb(0xa82020),
	    rgb(0xf0f0f0), rgb(0x28a8a8), rgb(0xd361fa), rgb(0xf08828),
	};

	// MARK: - Mode bits, as latched and as each column's attribute.

	static constexpr uint8_t Semigraphics = 0x80; // A/S; also set by bit 7 of a fetched byte
	static constexpr uint8_t Graphics = 0x40;     // A/G
	static constexpr uint8_t IntExt = 0x20;
	static constexpr uint8_t Invert = 0x10;
	static constexpr uint8_t ColourSet = 0x08;
	static constexpr uint8_t FourColour = 0x02;
	static constexpr uint8_t HalfWidth = 0x01; // each byte spans two columns

	// MARK: - One line.

	static constexpr int overlap(int start, int end, int region_start, int region_end) {
		return std::max(0, std::min(end, region_end) - std::max(start, region_start));
	}

	void run_line(int line, int start, int end) {
		if(!start) {
			address_control_.start_line();
			if(line == FieldStartLine) address_control_.start_field();
		}

		switch(kind_of(line)) {
		case LineKind::Displayed:
			output_sync_and_burst(start, end);
			output_border(overlap(start, end, BurstEnd, PixelsStart));
			output_pixels(start, end);
			output_border(overlap(start, end, PixelsEnd, LineLength));
			if(end == LineLength) end_displayed_line();
			break;
		case LineKind::Border:
			output_sync_and_burst(start, end);
			output_border(overlap(start, end, BurstEnd, LineLength));
			break;
		case LineKind::Blank:
			if(end == LineLength) {
				crt_.output_sync(SyncLength);
				crt_.output_blank(LineLength - SyncLength);
			}
			break;
		case LineKind::VerticalSync:
			if(end == LineLength) crt_.output_sync(LineLength);
			break;
		}
	}

	void output_sync_and_burst(int start, int end) {
		if(start >= BurstEnd || end < BurstEnd) return;
		crt_.output_sync(SyncLength);
		if constexpr(video_standard == Outputs::Display::VideoStandard::NTSC60) {
			crt_.output_colour_burst(BurstEnd - SyncLength, colour_burst_phase_, false, 41);
		} else {
			crt_.output_default_colour_burst(BurstEnd - SyncLength, 41);
		}
	}

	void output_border(int length) {
		if(length) crt_.output_level(length, border_colour_);
	}

	void output_pixels(int start, int end) {
		if(start <= PixelsStart && end > PixelsStart) {
			pixel_target_ = reinterpret_cast<uint32_t *>(crt_.begin_data(Columns * 8, 1));
		}

		// Columns, and the trailing DA counts after them, act as the run passes their ends.
		if(end >= PixelsStart + 8) {
			const int first = start < PixelsStart ? 0 : (start - PixelsStart) / 8;
			const int last = std::min(Columns + TrailingColumns, (end - PixelsStart) / 8) - 1;
			for(int column = first; column <= last; column++) {
				if(column < Columns) {
					fetch(column);
					if(pixel_target_) draw(column, pixel_target_ + column * 8);
				} else {
					address_source_.advance_video(uint16_t(display_address_ + column));
				}
			}
		}

		if(start < PixelsEnd && end >= PixelsEnd) {
			crt_.output_data(Columns * 8, Columns * 8);
			pixel_target_ = nullptr;
		}
	}

	void fetch(int column) {
		const uint8_t data = address_source_.read_video(display_address_);
		line_bytes_[size_t(column)] = {data, uint8_t(mode_bits_ | (data & Semigraphics))};
		// Half-width modes count only after odd columns, so both columns of a pair see the same address.
		display_address_ = uint16_t(display_address_ + ((column & 1) | display_address_step_));
	}

	// Back to the start of the row, or on to the next once its lines are done.
	void end_displayed_line() {
		row_ = (row_ + 1) & 15;
		if(row_ == (lines_per_row_ & 15)) {
			row_ = 0;
			display_address_ &= display_address_mask_;
		} else {
			display_address_ = uint16_t((display_address_ - 1) & display_address_mask_);
		}
	}

	void draw(int column, uint32_t *target) const {
		const uint8_t attribute = line_bytes_[size_t(column)].attribute;
		const bool odd = column & 1;
		const uint8_t data = line_bytes_[size_t((attribute & HalfWidth) ? (column & ~1) : column)].data;
		const int css = (attribute & ColourSet) ? 1 : 0;

		if(attribute & Graphics) {
			switch(attribute & (FourColour | HalfWidth)) {
			case 0: // eight pixels a byte
				for(int bit = 0; bit < 8; bit++)
					target[bit] = two_colours[css][(data >> (7 - bit)) & 1];
				break;
			case HalfWidth: // eight pixels a byte over two columns
				for(int bit = 0; bit < 4; bit++) {
					const int shift = (odd ? 3 : 7) - bit;
					target[bit * 2] = target[bit * 2 + 1] = two_colours[css][(data >> shift) & 1];
				}
				break;
			case FourColour: // four pixels a byte
				for(int pair = 0; pair < 4; pair++) {
					const uint32_t colour = four_colours[css][(data >> (6 - pair * 2)) & 3];
					target[pair * 2] = target[pair * 2 + 1] = colour;
				}
				break;
			default: // four pixels a byte over two columns
				for(int pair = 0; pair < 2; pair++) {
					const int shift = (odd ? 2 : 6) - pair * 2;
					const uint32_t colour = four_colours[css][(data >> shift) & 3];
					std::fill_n(target + pair * 4, 4, colour);
				}
				break;
			}
			return;
		}

		if(attribute & Semigraphics) {
			uint32_t colour;
			int left_bit;
			if(attribute & IntExt) {
				// Six blocks: two colour bits, rows of four lines; the colour set picks colours 4-7.
				colour = semigraphics_colours[(css << 2) | ((data >> 6) & 3)];
				left_bit = row_ < 4 ? 5 : (row_ < 8 ? 3 : 1);
			} else {
				// Four blocks: three colour bits, rows of six lines.
				colour = semigraphics_colours[(data >> 4) & 7];
				left_bit = row_ < 6 ? 3 : 1;
			}
			const uint32_t left = ((data >> left_bit) & 1) ? colour : Black;
			const uint32_t right = ((data >> (left_bit - 1)) & 1) ? colour : Black;
			std::fill_n(target, 4, left);
			std::fill_n(target + 4, 4, right);
			return;
		}

		const bool invert = attribute & Invert;
		if(attribute & IntExt) {
			// External characters are not modelled: the cell is solid.
			std::fill_n(target, 8, text_colours[css][invert ? 1 : 0]);
			return;
		}
		uint8_t pattern = Font::row(data & 0x3f, row_);
		if(bool(data & 0x40) != invert) pattern ^= 0xff;
		for(int bit = 0; bit < 8; bit++)
			target[bit] = text_colours[css][(pattern >> (7 - bit)) & 1];
	}

	// MARK: - State.

	AddressSource &address_source_;
	AddressControl &address_control_;
	Outputs::CRT::CRT crt_;
	uint32_t *pixel_target_ = nullptr;
	uint32_t border_colour_ = Black;

	uint8_t mode_bits_ = 0;
	struct ColumnByte {
		uint8_t data = 0;
		uint8_t attribute = 0;
	};
	std::array<ColumnByte, Columns> line_bytes_{};

	uint16_t display_address_step_ = 1;
	uint16_t display_address_mask_ = 0xffe0;
	uint8_t lines_per_row_ = 12;
	uint16_t display_address_ = 0;
	uint8_t row_ = 0;
	uint8_t colour_burst_phase_ = 215;
	int frame_position_ = 2;
};

} // namespace Motorola::MC6847
