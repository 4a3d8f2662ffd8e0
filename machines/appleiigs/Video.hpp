#pragma once

// The Apple IIgs's video: the VGC and the Mega II together. Every Apple II mode (40- and 80-column text,
// low, double-low, high and double-high resolution, mixed with four text rows) and the super
// high-resolution modes (320 or 640 pixels by 200 rows, a palette per row, fill mode), inside a border of
// one of the sixteen standard colours; the video interrupts (scan line, one second, vertical blank,
// quarter second) and the horizontal and vertical counters. Everything is fetched from banks E0 and E1.
//
// Time is counted in video cycles, half the 14.31818 MHz master clock. A line is 456 cycles, 65 columns
// of 7 plus one; a frame 262 lines. Each line goes to the CRT as a colour burst (columns 0..4), the left
// border (5..11), one data span of pixels (12..52), the right border (53..60) and sync; rows 220..222
// are vertical sync. Samples are 16-bit RGB, four bits a component, in the palette entries' own layout.
//
// The video runs lazily: its owner only counts time and runs it when a register is touched, when
// displayed memory is about to change, or at the next sequence point (the scan-line interrupt's column,
// the vertical-blank point). It draws whatever stretch of a row it is asked for, so a row may be drawn in
// pieces; within a row one data run stays open until the pixel class changes or the row's pixels end.
//
// The Apple II colour modes are decoded from a 32-bit shift register of the row's bits into the sixteen
// standard colours by a small state machine that finds where colour changes fall, as a monitor would;
// super hires looks each pixel up in the palette cache that the row's control byte loaded.

#include "machines/appleii/VideoSwitches.hpp"
#include "outputs/CRT/CRT.hpp"
#include "utility/ClockReceiver.hpp"

#include <array>
#include <cstdint>

namespace Apple::IIgs::Video {

class Video : public Apple::II::VideoSwitches<Cycles> {
public:
	// Raster geometry, in video cycles.
	static constexpr int CyclesPerLine = 456;
	static constexpr int LinesPerFrame = 262;
	static constexpr int CyclesPerFrame = CyclesPerLine * LinesPerFrame; // 119472
	// Line 191, cycle 349: where the Mega II raises its vertical-blank interrupt.
	static constexpr int VerticalBlankInterruptPoint = 191 * CyclesPerLine + 349;
	// Line 192: where C019 starts to report vertical blank.
	static constexpr int VerticalBlankStart = 192 * CyclesPerLine;

	enum class Mode : uint8_t {
		Text40Column = 0,
		Text80Column = 1,
		Hires = 2,
		DoubleHires = 3,
		Lores = 4,
		DoubleLores = 5,
		WideLores = 6,
		DoubleHiresMonochrome = 7,
		SuperHires = 8,
	};

	Video();

	// The start of banks E0 and E1, E1 at 0x10000 beyond E0.
	void set_internal_ram(const uint8_t *ram);

	void set_scan_target(Outputs::Display::ScanTarget *target) { crt_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() const { return crt_.get_scan_status(); }
	void set_display_type(Outputs::Display::DisplayType type) { crt_.set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const { return crt_.get_display_type(); }

	// MARK: - Time.

	// Runs the switches' queue, which advances the raster up to each pending switch change in turn.
	void run_for(Cycles cycles) { queue_.run_for(cycles); }
	// Advances the raster by `cycles` with the switches as they stand.
	void advance(Cycles cycles);
	// The cycles until the video must next be run for an interrupt to be seen on time.
	Cycles get_next_sequence_point() const;

	// MARK: - Registers. The counters take the owner's time not yet run as an offset.

	bool get_is_vertical_blank(Cycles offset) const;
	uint8_t get_vertical_counter(Cycles offset) const;
	uint8_t get_horizontal_counter(Cycles offset) const;

	void set_new_video(uint8_t value) { new_video_ = value; }
	uint8_t get_new_video() const { return new_video_; }

	void set_interrupt_register(uint8_t value);
	uint8_t get_interrupt_register() const { return interrupts_; }
	void clear_interrupts(uint8_t value);
	void notify_clock_tick();

	void set_megaii_interrupt_mask(uint8_t value) { megaii_interrupt_mask_ = value; }
	uint8_t get_megaii_interrupt_status() const {
		return uint8_t((external_.annunciator_3 ? 0x20 : 0x00) | megaii_interrupt_flags_);
	}
	void clear_megaii_interrupts() { megaii_interrupt_flags_ = 0; }

	bool get_interrupt_line() const {
		return (megaii_interrupt_flags_ & megaii_interrupt_mask_) || (interrupts_ & 0x80);
	}

	void set_border_colour(uint8_t value);
	uint8_t get_border_colour() const { return border_colour_index_; }
	void set_text_colour(uint8_t value);
	uint8_t get_text_colour() const { return text_colour_; }

	// The IIgs has no monochrome composite switch to speak of: writes are ignored, reads say colour.
	void set_composite_is_colour(bool) {}
	bool get_composite_is_colour() const { return true; }

	// MARK: - Views for tests and debugging.
	int cycles_into_frame() const { return cycles_into_frame_; }
	Mode mode_for_row(int row) const;
	static uint16_t standard_colour(int index);

private:
	void output_row(int row, int begin, int end);
	void output_pixels(int row, int begin, int end);
	void close_run(int column);
	void write_column(int row, int column, Mode mode);
	void output_colour_column(int phase);
	void recompute_interrupt_bit() {
		interrupts_ = uint8_t((interrupts_ & 0x7f) | ((interrupts_ & (interrupts_ << 4) & 0x60) ? 0x80 : 0x00));
	}
	void output_border(int cycles);

	Outputs::CRT::CRT crt_;

	uint8_t new_video_ = 0x01;
	uint8_t interrupts_ = 0;
	int cycles_into_frame_ = 0;
	const uint8_t *ram_ = nullptr;

	uint16_t border_colour_ = 0;
	uint8_t border_colour_index_ = 0;
	uint8_t text_colour_ = 0xf0;
	uint16_t text_foreground_ = 0xffff;
	uint16_t text_background_ = 0x0000;

	// The open data run.
	int pixel_class_ = -1;
	uint16_t *pixels_begin_ = nullptr;
	uint16_t *pixels_ = nullptr;
	int run_column_ = 0;

	// The row's scan-line control byte and what it loaded.
	uint8_t line_control_ = 0;
	std::array<uint16_t, 16> palette_{};
	std::array<uint16_t *, 4> fill_targets_{};
	uint16_t scratch_ = 0;

	// The Apple II colour decoder.
	static constexpr std::array<uint8_t, 20> decoder_table_{4, 4, 4, 4, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 4, 3, 3, 4};
	uint32_t shift_register_ = 0;
	uint32_t decoder_state_ = 0;

	uint8_t megaii_interrupt_mask_ = 0;
	uint8_t megaii_interrupt_flags_ = 0;
	int frame_counter_ = 0;
};

} // namespace Apple::IIgs::Video
