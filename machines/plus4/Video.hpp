#pragma once

// The video half of the TED.
//
// The TED counts 456 pixels to a line (a pixel is 2.5 master ticks in PAL mode, 2 in NTSC mode) and 312
// lines to a PAL frame, 262 to an NTSC one. Horizontal position 0 is the left edge of the 40-column display;
// a line begins, for the line counter, at position 392. Every character-fetch line (the line whose number
// within the display matches the vertical fine scroll) and the line after it hold the processor off the
// bus from position 416 to 295 while the TED fetches character codes and attributes. Outside the fetch
// lines the processor runs at double speed except in the display area and positions 296-335.
//
// The video runs in step with the processor: the machine asks `cycle_length` before each bus cycle, then
// advances the video by that many master ticks. Pixels are drawn from the memory the TED sees at the time
// they are shown.

#include "machines/plus4/Interrupts.hpp"
#include "outputs/CRT/CRT.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace Commodore::Plus4 {

class Video {
public:
	// `pages`: four pointers, one per 16 KB quarter of the TED's view of memory.
	Video(const std::array<const uint8_t *, 4> &pages, Interrupts &interrupts, BusController &bus)
	    : crt_(465, 1, Outputs::Display::VideoStandard::PAL50, Outputs::Display::InputDataType::LUMINANCE8_PHASE8),
	      pages_(pages), interrupts_(interrupts), bus_(bus) {
		crt_.set_fixed_framing(crt_.get_rect_for_area(26, 264, 89, 336));
	}

	Outputs::CRT::CRT &crt() { return crt_; }
	const Outputs::CRT::CRT &crt() const { return crt_; }

	enum class Mode { Text, MulticolourText, ExtendedColourText, MulticolourBitmap, Bitmap, Invalid };

	// The length in master ticks of the processor cycle that starts now.
	int cycle_length() const {
		const int single = ntsc_ ? 16 : 20;
		const int dbl = single >> 1;
		if(force_single_clock_ || (horizontal_ >= 296 && horizontal_ < 336)) return single;
		if(horizontal_ >= 400 || horizontal_ < 296) return vertical_fetch_ ? single : dbl;
		return dbl;
	}

	bool is_ntsc() const { return ntsc_; }

	void run_for(int64_t ticks) {
		const int divisor = ntsc_ ? 4 : 5;
		const int64_t total = 2 * ticks + tick_remainder_;
		int64_t pixels = total / divisor;
		tick_remainder_ = int(total % divisor);
		while(pixels--)
			step();
	}

	// MARK: - Registers 0xFF06, 0xFF07, 0xFF0A-0xFF0D, 0xFF12-0xFF1F.

	void write(int reg, uint8_t value) {
		switch(reg) {
		case 0x06:
			control1_ = value;
			extended_colour_ = value & 0x40;
			bitmap_ = value & 0x20;
			display_enable_ = value & 0x10;
			rows25_ = value & 0x08;
			vertical_scroll_ = value & 7;
			update_mode();
			break;
		case 0x07:
			control2_ = value;
			ntsc_ = value & 0x40;
			multicolour_ = value & 0x10;
			columns40_ = value & 0x08;
			horizontal_scroll_ = value & 7;
			character_base_mask_ = (value & 0x80) ? 0xf800 : 0xfc00;
			character_code_mask_ = (value & 0x80) ? 0xff : 0x7f;
			reverse_mask_ = (value & 0x80) ? 0x00 : 0xff;
			update_mode();
			break;
		case 0x0a:
			raster_compare_ = uint16_t((raster_compare_ & 0xff) | ((value & 1) << 8));
			break;
		case 0x0b:
			raster_compare_ = uint16_t((raster_compare_ & 0x100) | value);
			break;
		case 0x0c:
			cursor_ = uint16_t((cursor_ & 0xff) | ((value & 3) << 8));
			break;
		case 0x0d:
			cursor_ = uint16_t((cursor_ & 0x300) | value);
			break;
		case 0x12:
			bitmap_base_ = uint16_t((value & 0x38) << 10);
			break;
		case 0x13:
			character_base_ = uint16_t((value << 8) & 0xfc00);
			force_single_clock_ = value & 0x02;
			break;
		case 0x14:
			screen_base_ = uint16_t((value & 0xf8) << 8);
			break;
		case 0x15:
		case 0x16:
		case 0x17:
		case 0x18:
		case 0x19:
			colour_registers_[size_t(reg - 0x15)] = value;
			colours_[size_t(reg - 0x15)] = colour(value & 0x0f, (value >> 4) & 7);
			break;
		case 0x1a:
			counter_reload_ = uint16_t((counter_reload_ & 0xff) | ((value & 3) << 8));
			break;
		case 0x1b:
			counter_reload_ = uint16_t((counter_reload_ & 0x300) | value);
			break;
		case 0x1c:
			line_ = (line_ & 0xff) | ((value & 1) << 8);
			break;
		case 0x1d:
			line_ = (line_ & 0x100) | value;
			break;
		case 0x1e:
			horizontal_ = ((~value) & 0xfc) * 2 + (horizontal_ & 7);
			break;
		case 0x1f:
			row_ = value & 7;
			flash_counter_ = ((value >> 3) & 0x0f) | (flash_counter_ & 0x10);
			break;
		default:
			break;
		}
	}

	uint8_t read(int reg) const {
		switch(reg) {
		case 0x06:
			return control1_;
		case 0x07:
			return control2_;
		case 0x0b:
			return uint8_t(raster_compare_);
		case 0x0c:
			return uint8_t(0xfc | (cursor_ >> 8));
		case 0x0d:
			return uint8_t(cursor_);
		case 0x14:
			return uint8_t((screen_base_ >> 8) | 0x07);
		case 0x15:
		case 0x16:
		case 0x17:
		case 0x18:
		case 0x19:
			return uint8_t(colour_registers_[size_t(reg - 0x15)] | 0x80);
		case 0x1a:
			return uint8_t(0xfc | (counter_reload_ >> 8));
		case 0x1b:
			return uint8_t(counter_reload_);
		case 0x1c:
			return uint8_t(0xfe | (line_ >> 8));
		case 0x1d:
			return uint8_t(line_);
		case 0x1e:
			return uint8_t(horizontal_ >> 1);
		case 0x1f:
			return uint8_t((flash_counter_ << 3) | row_ | 0x80);
		default:
			return 0xff;
		}
	}
	uint16_t raster_compare() const { return raster_compare_; }
	int line() const { return line_; }
	int horizontal() const { return horizontal_; }
	Mode mode() const { return mode_; }

	// The colour word of hue `hue` at luminance `luminance`: the luminance in the low byte, the phase in the
	// high; a phase of 255 is colourless.
	static constexpr uint16_t colour(int hue, int luminance) {
		constexpr uint8_t phases[16] = {255, 255, 90, 23, 105, 59, 14, 69, 83, 78, 50, 96, 32, 9, 5, 41};
		const int level = hue ? luminance * 36 + (luminance >> 1) : 0;
		return uint16_t(level | (phases[hue & 15] << 8));
	}

private:
	enum class Output { Blank, Sync, Burst, Border, Pixels };

	int last_line() const { return ntsc_ ? 261 : 311; }

	void update_mode() {
		if(bitmap_) {
			mode_ = extended_colour_ ? Mode::Invalid : (multicolour_ ? Mode::MulticolourBitmap : Mode::Bitmap);
		} else if(multicolour_) {
			mode_ = extended_colour_ ? Mode::Invalid : Mode::MulticolourText;
		} else {
			mode_ = extended_colour_ ? Mode::ExtendedColourText : Mode::Text;
		}
	}

	uint8_t fetch(uint32_t address) const {
		address &= 0xffff;
		return pages_[address >> 14][address & 0x3fff];
	}

	bool is_character_fetch_line(int line) const {
		return vertical_fetch_ && line <= 202 && (line & 7) == vertical_scroll_;
	}

	// One pixel of time.
	void step() {
		switch(horizontal_) {
		case 296:
			if(ready_) {
				ready_ = false;
				bus_.set_ready_line(false);
			}
			break;
		case 352:
			if(line_ == 205) {
				++flash_counter_;
				blink_mask_ = (flash_counter_ & 0x10) ? 0xff : 0x00;
			}
			break;
		case 384:
			next_line_ = internal_line_ == last_line() ? 0 : (line_ + 1) & 0x1ff;
			break;
		case 392:
			begin_line();
			break;
		case 416:
			if((character_fetch_line_ || attribute_fetch_line_) && !ready_) {
				ready_ = true;
				bus_.set_ready_line(true);
			}
			break;
		case 456:
		case 512:
			horizontal_ = 0;
			break;
		default:
			break;
		}

		if(raster_compare_ == line_) {
			if(!raster_matched_) {
				raster_matched_ = true;
				interrupts_.apply(Interrupts::Raster);
			}
		} else {
			raster_matched_ = false;
		}

		output_pixel();
		++horizontal_;
	}

	void begin_line() {
		const bool was_fetch_line = character_fetch_line_;
		line_ = next_line_;
		internal_line_ = line_;

		if(internal_line_ == 0 && display_enable_) vertical_fetch_ = true;
		if(internal_line_ == 204) vertical_fetch_ = false;
		if(internal_line_ == (rows25_ ? 4 : 8)) vertical_display_ = true;
		if(internal_line_ == (rows25_ ? 204 : 200)) vertical_display_ = false;

		const int blank_start = ntsc_ ? 226 : 251, sync_start = ntsc_ ? 229 : 254;
		vertical_blank_ = internal_line_ >= blank_start && internal_line_ < blank_start + 18;
		vertical_sync_ = internal_line_ >= sync_start && internal_line_ < sync_start + 3;

		character_fetch_line_ = is_character_fetch_line(internal_line_);
		attribute_fetch_line_ = was_fetch_line;
		if(character_fetch_line_ && first_row_line_ < 0) first_row_line_ = internal_line_ + 1;
		if(!vertical_fetch_) first_row_line_ = -1;
	}

	Output wanted_output() const {
		if(vertical_sync_ || (horizontal_ >= 359 && horizontal_ < 391)) return Output::Sync;
		if(vertical_blank_ || (horizontal_ >= 353 && horizontal_ < 423))
			return (horizontal_ >= 384 && horizontal_ < 407) ? Output::Burst : Output::Blank;
		if(vertical_display_ && vertical_fetch_) {
			if(columns40_ ? horizontal_ < 320 : (horizontal_ >= 8 && horizontal_ < 312)) return Output::Pixels;
		}
		return Output::Border;
	}

	void output_pixel() {
		const Output wanted = wanted_output();
		if(wanted != output_ || (output_ == Output::Pixels && run_length_ == PixelBufferLength)) {
			flush_run();
			output_ = wanted;
			if(output_ == Output::Pixels) pixels_ = crt_.begin_data(PixelBufferLength, 1);
		}
		if(output_ == Output::Pixels && pixels_ && run_length_ < PixelBufferLength) {
			const uint16_t sample = pixel_colour();
			pixels_[run_length_ * 2] = uint8_t(sample);
			pixels_[run_length_ * 2 + 1] = uint8_t(sample >> 8);
		}
		++run_length_;
	}

	void flush_run() {
		if(!run_length_) return;
		switch(output_) {
		case Output::Blank:
			crt_.output_blank(run_length_);
			break;
		case Output::Sync:
			crt_.output_sync(run_length_);
			break;
		case Output::Burst:
			crt_.output_default_colour_burst(run_length_, 41);
			break;
		case Output::Border:
			crt_.output_level<uint16_t>(run_length_, colours_[4]);
			break;
		case Output::Pixels:
			crt_.output_data(run_length_, size_t(std::min(run_length_, PixelBufferLength)));
			pixels_ = nullptr;
			break;
		}
		run_length_ = 0;
	}

	uint16_t pixel_colour() const {
		const int x = horizontal_ - horizontal_scroll_;
		const int row_line = internal_line_ - first_row_line_;
		if(x < 0 || first_row_line_ < 0 || row_line < 0 || row_line >= 200) return colours_[0];
		const int pixel_row = row_line & 7;
		const int position = (row_line >> 3) * 40 + (x >> 3);
		const int bit = 7 - (x & 7);

		const uint8_t code = fetch(uint32_t(screen_base_ + 0x400 + position));
		const uint8_t attribute = fetch(uint32_t(screen_base_ + position));
		const uint8_t cursor_mask = (position == cursor_) ? blink_mask_ : 0x00;
		const uint8_t flash_mask = (attribute & 0x80) ? blink_mask_ : 0xff;
		const int luminance = (attribute >> 4) & 7;
		const auto pair = [&](uint8_t data) { return (data >> (6 - ((7 - bit) & 6))) & 3; };

		switch(mode_) {
		case Mode::Text:
		case Mode::MulticolourText: {
			const uint8_t data = uint8_t(cursor_mask ^ fetch(uint32_t((character_base_ & character_base_mask_) +
			                                                          (code & character_code_mask_) * 8 + pixel_row)));
			if(mode_ == Mode::MulticolourText && (attribute & 0x08)) {
				switch(pair(data)) {
				case 0:
					return colours_[0];
				case 1:
					return colours_[1];
				case 2:
					return colours_[2];
				default:
					return colour(attribute & 7, luminance);
				}
			}
			bool set = ((data & flash_mask) >> bit) & 1;
			if((code & reverse_mask_) & 0x80) set = !set;
			if(!set) return colours_[0];
			return mode_ == Mode::Text ? colour(attribute & 0x0f, luminance) : colour(attribute & 7, luminance);
		}
		case Mode::ExtendedColourText: {
			const uint8_t data =
			    uint8_t(cursor_mask ^ fetch(uint32_t(character_base_ + (code & 0x3f) * 8 + pixel_row)));
			return (((data & flash_mask) >> bit) & 1) ? colour(attribute & 0x0f, luminance) : colours_[code >> 6];
		}
		case Mode::Bitmap: {
			const uint8_t data = fetch(uint32_t(bitmap_base_ + position * 8 + pixel_row));
			return (((data & flash_mask) >> bit) & 1) ? colour(code >> 4, attribute & 7)
			                                          : colour(code & 0x0f, luminance);
		}
		case Mode::MulticolourBitmap: {
			const uint8_t data = fetch(uint32_t(bitmap_base_ + position * 8 + pixel_row));
			switch(pair(data)) {
			case 0:
				return colours_[0];
			case 1:
				return colour(code >> 4, attribute & 7);
			case 2:
				return colour(code & 0x0f, luminance);
			default:
				return colours_[1];
			}
		}
		case Mode::Invalid:
		default:
			return 0;
		}
	}

	static constexpr int PixelBufferLength = 320;

	Outputs::CRT::CRT crt_;
	const std::array<const uint8_t *, 4> &pages_;
	Interrupts &interrupts_;
	BusController &bus_;

	// Registers.
	uint8_t control1_ = 0, control2_ = 0;
	bool extended_colour_ = false, bitmap_ = false, display_enable_ = false, rows25_ = false;
	bool ntsc_ = false, multicolour_ = false, columns40_ = false, force_single_clock_ = false;
	int vertical_scroll_ = 0, horizontal_scroll_ = 0;
	uint16_t character_base_mask_ = 0xf800;
	uint8_t character_code_mask_ = 0xff, reverse_mask_ = 0x00;
	Mode mode_ = Mode::Text;
	uint16_t cursor_ = 0, character_base_ = 0, screen_base_ = 0, bitmap_base_ = 0, raster_compare_ = 0x1ff;
	uint16_t counter_reload_ = 0;
	std::array<uint8_t, 5> colour_registers_{};
	std::array<uint16_t, 5> colours_{}; // Backgrounds 0-3, then the border.

	// Counters.
	int tick_remainder_ = 0;
	int horizontal_ = 0, line_ = 0, next_line_ = 0, internal_line_ = 0, row_ = 0, flash_counter_ = 0;
	uint8_t blink_mask_ = 0xff;
	int first_row_line_ = -1;

	// Windows.
	bool vertical_fetch_ = false, vertical_display_ = false, vertical_blank_ = false, vertical_sync_ = false;
	bool character_fetch_line_ = false, attribute_fetch_line_ = false, raster_matched_ = false, ready_ = false;

	// Output.
	Output output_ = Output::Blank;
	int run_length_ = 0;
	uint8_t *pixels_ = nullptr; // Luminance then phase, per sample.
};

} // namespace Commodore::Plus4
