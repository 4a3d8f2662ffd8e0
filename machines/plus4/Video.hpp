#pragma once

// The video half of the TED.
//
// The TED counts 456 pixels to a line (a pixel is 2.5 master ticks in PAL mode, 2 in NTSC mode) and 312
// lines to a PAL frame, 262 to an NTSC one. Horizontal position 0 is the left edge of the 40-column display;
// a line begins, for the line counter, at position 392. Every character-fetch line (the line whose number
// within the display matches the vertical fine scroll) fetches 40 character codes, and the line after it
// 40 attributes; both hold the processor off the bus from cell boundary 416 to 295 while they do.
//
// The chip works a cell at a time: at each cell boundary inside its fetch window it reads one code or
// attribute into a 40-byte buffer and one byte of pixel data, and pushes the code, attribute and data into
// three four-stage queues, so that what was fetched for column k is shown three cells later, in cell k of
// the display. The pixel data goes into a 16-bit shift register at a bit position set by the horizontal
// fine scroll; the attribute and code latches, which colour the pixels, change part way through a cell by
// the same scroll. Counters for the character position (the video counter, for bitmap data and the
// cursor) and for the fetches (the fetch index) are reloaded from values latched at row 6 of each row, or
// written through 0xFF1A/0xFF1B.
//
// Between the fixed positions at which things happen (the events), and the delayed actions that some of
// them schedule a few pixels on, nothing changes but the cell steps, so the video jumps from one such stop
// to the next.

#include "machines/plus4/Interrupts.hpp"
#include "outputs/CRT/CRT.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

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

	// The length in master ticks of the processor cycle that starts now: single speed while the TED
	// refreshes memory (296-335) and, on lines it fetches for, through the display; double elsewhere.
	int cycle_length() const { return cycle_length_; }

	bool is_ntsc() const { return ntsc_; }

	VYBRM_HOT_INLINE void run_for(int64_t ticks) {
		int remaining;
		if(uint64_t(ticks) < uint64_t(ShortRun)) {
			// A processor cycle's worth: pixels and the fraction left from a table.
			const auto &entry = short_runs[size_t(ntsc_)][size_t(tick_remainder_)][size_t(ticks)];
			remaining = entry.pixels;
			tick_remainder_ = entry.remainder;
		} else {
			const int64_t total = 2 * ticks + tick_remainder_;
			const int divisor = ntsc_ ? 4 : 5;
			remaining = int(std::min<int64_t>(total / divisor, std::numeric_limits<int32_t>::max()));
			tick_remainder_ = int(total % divisor);
		}

		// Short of the next stop (which includes the end of a pixel run's buffer), nothing but the cells moves.
		if(remaining <= stop_ - horizontal_) {
			step_cells(remaining);
			return;
		}
		run_through_stops(remaining);
	}

private:
	void run_through_stops(int remaining) {
		// Up to the next stop nothing but the cells moves, as for a run that ends short of it.
		if(stop_ > horizontal_) {
			const int first = stop_ - horizontal_;
			step_cells(first);
			remaining -= first;
		}

		while(remaining > 0) {
			run_delayed_actions();
			perform_event();
			// The raster compare and the vertical flags follow only the line counters and registers; they need
			// checking again only once one of those has changed.
			const bool recheck = recheck_;
			recheck_ = false;
			if(recheck) compare_raster();

			int n = std::min(remaining, next_event(horizontal_) - horizontal_);
			if(delayed_actions_) n = std::min(n, std::countr_zero(delayed_actions_) / 6);

			if(recheck) update_vertical();
			update_output();
			// A pixel run is cut where it fills its buffer, so that where a run of time ends never changes
			// what is shown: the display window can stay open past 320 pixels once 0xFF1E moves the counter.
			if(output_ == Output::Pixels) n = std::min(n, PixelBufferLength - run_length_);
			character_fetch_line_ = is_character_fetch_line();
			step_cells(n);
			remaining -= n;
		}

		update_cycle_length();

		// The next position at which an event or a delayed action is due; everything the loop above checks
		// at the start of each run is as it left it until then, or until a register write.
		stop_ = horizontal_ ? next_event(horizontal_ - 1) : 0;
		if(delayed_actions_) stop_ = std::min(stop_, horizontal_ + std::countr_zero(delayed_actions_) / 6);
		if(output_ == Output::Pixels) stop_ = std::min(stop_, horizontal_ + PixelBufferLength - run_length_);
	}

public:
	// MARK: - Registers 0xFF06, 0xFF07, 0xFF0A-0xFF0D, 0xFF12-0xFF1F.
	// Every write may change what the next run checks first, so it sends the next run through the full path.

	void set_control1(uint8_t value) {
		stop_ = 0;
		recheck_ = true;
		control1_ = value;
		extended_colour_ = value & 0x40;
		bitmap_ = value & 0x20;
		display_enable_ = value & 0x10;
		rows25_ = value & 0x08;
		vertical_scroll_ = value & 7;
		update_mode();
	}

	void set_control2(uint8_t value) {
		stop_ = 0;
		recheck_ = true;
		control2_ = value;
		ntsc_ = value & 0x40;
		multicolour_ = value & 0x10;
		columns40_ = value & 0x08;
		horizontal_scroll_ = value & 7;
		character_base_mask_ = (value & 0x80) ? 0xf800 : 0xfc00;
		character_code_mask_ = (value & 0x80) ? 0xff : 0x7f;
		reverse_mask_ = (value & 0x80) ? 0x00 : 0xff;
		update_mode();
		update_cycle_length();
	}

	void write(int reg, uint8_t value) {
		stop_ = 0;
		recheck_ = true;
		switch(reg) {
		case 0x06:
			set_control1(value);
			break;
		case 0x07:
			set_control2(value);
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
		update_cycle_length();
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

private:
	// The flags that set the processor's cycle length change only at stops and register writes.
	void update_cycle_length() {
		const int single = ntsc_ ? 16 : 20;
		cycle_length_ = (force_single_clock_ || forced_single_window_ || (slow_clock_window_ && vertical_fetch_))
		                    ? single
		                    : single >> 1;
	}

public:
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

	bool both_windows() const { return vertical_display_ && vertical_fetch_; }

	bool is_character_fetch_line() const {
		return vertical_fetch_ && internal_line_ <= 202 && (internal_line_ & 7) == vertical_scroll_;
	}

	// MARK: - Stops.

	// The positions at which something happens, in order; past the end of a line (after a write to
	// 0xFF1E) the counter runs on to 512.
	static int next_event(int position) {
		static constexpr auto table = [] {
			constexpr int events[] = {0,   8,   288, 295, 296, 312, 320, 336, 348, 353, 359,
			                          380, 384, 391, 392, 400, 407, 423, 432, 440, 455, 512};
			std::array<int16_t, 513> next{};
			for(int at = 0; at <= 512; at++) {
				next[size_t(at)] = 512;
				for(const int event : events) {
					if(event > at) {
						next[size_t(at)] = int16_t(event);
						break;
					}
				}
			}
			return next;
		}();
		return table[size_t(std::min(position, 512))];
	}

	// Actions run a few pixels after the event that schedules them: bit 6k + b of the word is action b, k
	// pixels from now.
	void schedule(int action, int pixels) { delayed_actions_ |= uint64_t(1) << (6 * pixels + action); }

	void run_delayed_actions() {
		const auto due = delayed_actions_ & 0x3f;
		if(!due) return;
		delayed_actions_ &= ~uint64_t(0x3f);

		if(due & 0x01) {
			// At the end of row 6 the counters are latched for the next row.
			if(row_was_6_ && rows_active_) counter_reload_ = video_counter_;
			row_was_6_ = row_ == 6;
			if(row_ == 6 && vertical_fetch_) fetch_index_reload_ = fetch_index_;
		}
		if(due & 0x02) {
			if(line_ == 205) {
				++flash_counter_;
				blink_mask_ = (flash_counter_ & 0x10) ? 0xff : 0x00;
			}
		}
		if(due & 0x08) {
			recheck_ = true;
			line_ = next_line_;
			attribute_fetch_line_ = is_character_fetch_line();
		}
		if(due & 0x04) {
			if(!internal_line_) {
				row_ = 7;
			} else if(display_enable_ && rows_active_) {
				row_ = (row_ + 1) & 7;
			}
		}
		if(due & 0x10) horizontal_ = 0;
	}

	void perform_event() {
		switch(horizontal_) {
		case 512:
			horizontal_ = 0;
			[[fallthrough]];
		case 0:
			if(both_windows()) window40_ = true;
			break;
		case 8:
			if(both_windows()) window38_ = true;
			break;
		case 288:
			schedule(0, 8);
			break;
		case 295:
			ready_window_ = false;
			break;
		case 296:
			slow_clock_window_ = false;
			count_window_ = false;
			if(vertical_fetch_) fetch_window_ = false;
			forced_single_window_ = true;
			break;
		case 312:
			if(both_windows()) {
				window38_ = false;
				shift_window_ = false;
			}
			break;
		case 320:
			if(both_windows()) window40_ = false;
			break;
		case 336:
			forced_single_window_ = false;
			break;
		case 348:
			schedule(1, 4);
			break;
		case 353:
			horizontal_blank_ = true;
			break;
		case 359:
			horizontal_sync_ = true;
			break;
		case 380:
			if(vertical_fetch_) {
				if(internal_line_ <= 202 && (internal_line_ & 7) == vertical_scroll_) rows_active_ = true;
			} else {
				rows_active_ = false;
			}
			break;
		case 384:
			schedule(3, 8);
			next_line_ = internal_line_ == last_line() ? 0 : (line_ + 1) & 0x1ff;
			colour_burst_ = true;
			break;
		case 391:
			horizontal_sync_ = false;
			break;
		case 392:
			recheck_ = true;
			schedule(2, 8);
			internal_line_ = line_;
			video_counter_ = 0;
			if(line_ == last_line()) {
				counter_reload_ = 0;
				fetch_index_reload_ = 0;
			}
			break;
		case 400:
			slow_clock_window_ = true;
			if(internal_line_ == (ntsc_ ? 229 : 254)) {
				vertical_sync_ = true;
			} else if(internal_line_ == (ntsc_ ? 232 : 257)) {
				vertical_sync_ = false;
			}
			break;
		case 407:
			ready_window_ = true;
			colour_burst_ = false;
			break;
		case 423:
			horizontal_blank_ = false;
			break;
		case 432:
			count_window_ = true;
			if(vertical_fetch_) {
				fetch_window_ = true;
				if(rows_active_) video_counter_ = counter_reload_;
				fetch_index_ = fetch_index_reload_;
			}
			break;
		case 440:
			shift_register_ = 0;
			attribute_latch_ = character_latch_ = 0;
			if(vertical_fetch_) shift_window_ = true;
			break;
		case 455:
			schedule(4, 1);
			break;
		default:
			break;
		}
	}

	void compare_raster() {
		if(raster_compare_ == line_) {
			if(!raster_matched_) {
				raster_matched_ = true;
				interrupts_.apply(Interrupts::Raster);
			}
		} else {
			raster_matched_ = false;
		}
	}

	void update_vertical() {
		if(internal_line_ == (rows25_ ? 4 : 8)) vertical_display_ = true;
		if(internal_line_ == (rows25_ ? 204 : 200)) vertical_display_ = false;
		counter_increment_ |= attribute_fetch_line_;

		if(internal_line_ == (ntsc_ ? 226 : 251)) {
			vertical_blank_ = true;
		} else if(internal_line_ == (ntsc_ ? 244 : 269)) {
			vertical_blank_ = false;
		} else if(!internal_line_ && display_enable_) {
			vertical_fetch_ = true;
		} else if(internal_line_ == 204) {
			vertical_fetch_ = false;
			counter_increment_ = false;
		}
	}

	// Pixels are 5/2 master ticks in PAL mode, 2 in NTSC mode: the pixels and the fraction of one (in halves
	// of a tick) left over by runs of fewer than ShortRun ticks, by standard and the fraction before.
	static constexpr int ShortRun = 64;
	struct ShortRunEntry {
		uint8_t pixels, remainder;
	};
	static constexpr auto short_runs = [] {
		std::array<std::array<std::array<ShortRunEntry, ShortRun>, 5>, 2> table{};
		for(int ntsc = 0; ntsc < 2; ntsc++) {
			const int divisor = ntsc ? 4 : 5;
			for(int remainder = 0; remainder < 5; remainder++) {
				for(int ticks = 0; ticks < ShortRun; ticks++) {
					const int total = 2 * ticks + remainder;
					table[size_t(ntsc)][size_t(remainder)][size_t(ticks)] = {uint8_t(total / divisor),
					                                                         uint8_t(total % divisor)};
				}
			}
		}
		return table;
	}();

	// MARK: - Cells.

	// Moves `n` pixels on, taking the cell boundaries passed.
	VYBRM_HOT_INLINE void step_cells(int n) {
		for(int cells = ((horizontal_ & 7) + n) >> 3; cells; --cells)
			character_step();
		run_length_ += n;
		horizontal_ += n;
		if(delayed_actions_) delayed_actions_ = n >= 11 ? 0 : delayed_actions_ >> (6 * n);
	}

	void character_step() {
		// The ready line: raised three cells into the ready window on a fetch line, dropped at the first
		// cell boundary after it closes.
		const bool fetching = ready_window_ && (attribute_fetch_line_ || character_fetch_line_);
		if(fetching) {
			if(ready_state_ < 4) {
				if(ready_state_) bus_.set_ready_line(true);
				++ready_state_;
			}
		} else if(ready_state_) {
			ready_state_ = 0;
			bus_.set_ready_line(false);
		}

		if(shift_window_ || window40_) {
			attribute_queue_ >>= 8;
			character_queue_ >>= 8;
			data_queue_ >>= 8;
			const int x = horizontal_scroll_;
			const bool pairs =
			    mode_ == Mode::MulticolourBitmap || (mode_ == Mode::MulticolourText && (attribute_latch_ & 0x08));
			const int p = 8 - x - (pairs ? (x & 1) : 0);
			shift_register_ = uint16_t(((data_queue_ & 0xff) << p) | (shift_register_ & ~(0xff << p) & 0xffff));
		}

		if(fetch_window_) {
			const uint8_t code = characters_[size_t(column_)];
			const uint32_t address = uint32_t(screen_base_ + fetch_index_);
			if(character_fetch_line_) {
				characters_[size_t(column_)] = fetch(address + 0x400);
			} else if(attribute_fetch_line_) {
				attributes_[size_t(column_)] = fetch(address);
			}
			const uint8_t attribute = attributes_[size_t(column_)];

			const uint8_t cursor_mask =
			    ((!cursor_ && !video_counter_) || (cursor_ == video_counter_ && rows_active_)) ? blink_mask_ : 0;
			uint8_t data = 0;
			switch(mode_) {
			case Mode::Text:
			case Mode::MulticolourText:
				data = uint8_t(cursor_mask ^ fetch(uint32_t((character_base_ & character_base_mask_) + row_ +
				                                            (code & character_code_mask_) * 8)));
				break;
			case Mode::ExtendedColourText:
				data = uint8_t(cursor_mask ^ fetch(uint32_t(character_base_ + (code & 0x3f) * 8 + row_)));
				break;
			case Mode::MulticolourBitmap:
			case Mode::Bitmap:
				data = fetch(uint32_t(bitmap_base_ + row_ + video_counter_ * 8));
				break;
			case Mode::Invalid:
				break;
			}

			character_queue_ = (character_queue_ & 0x00ff'ffff) | (uint32_t(code) << 24);
			attribute_queue_ = (attribute_queue_ & 0x00ff'ffff) | (uint32_t(attribute) << 24);
			data_queue_ = (data_queue_ & 0x00ff'ffff) | (uint32_t(data) << 24);

			column_ = column_ == 39 ? 0 : column_ + 1;
			fetch_index_ = (fetch_index_ + 1) & 0x3ff;
		}

		if(count_window_ && counter_increment_) video_counter_ = (video_counter_ + 1) & 0x3ff;
		if(vertical_fetch_) output_cell();
	}

	// Eight pixels from the shift register: the first `x` (the horizontal fine scroll) with the latches as
	// they were, the rest with the next cell's attribute and code.
	VYBRM_HOT_INLINE void output_cell() {
		const int x = horizontal_scroll_;
		if(output_ != Output::Pixels) {
			// Nothing is shown, so only the shift register moves on: a pixel at a time, but a pair at a time
			// for multicolour pixels, where a run of odd length before the latches load takes its last pair
			// whole and one after leaves its last pair's second half.
			int shift = x + (pairs_shown() && (x & 1));
			attribute_latch_ = uint8_t(attribute_queue_);
			character_latch_ = uint8_t(character_queue_);
			shift += 8 - x - (pairs_shown() && (x & 1));
			shift_register_ = uint16_t(shift_register_ << shift);
			return;
		}

		std::array<uint16_t, 8> cell;
		if(x) {
			draw<false>(cell.data(), x, true);
			attribute_latch_ = uint8_t(attribute_queue_);
			character_latch_ = uint8_t(character_queue_);
			draw<false>(cell.data() + x, 8 - x, false);
		} else {
			attribute_latch_ = uint8_t(attribute_queue_);
			character_latch_ = uint8_t(character_queue_);
			draw<true>(cell.data(), 8, false);
		}

		// A run is never longer than the buffer taken for it: what would pass its end is cut.
		const int room = std::clamp(PixelBufferLength - pixels_written_, 0, 8);
		if(pixels_) {
			if(std::endian::native == std::endian::little && room == 8) {
				std::memcpy(&pixels_[pixels_written_ * 2], cell.data(), sizeof(cell));
			} else {
				for(int index = 0; index < room; index++) {
					pixels_[(pixels_written_ + index) * 2] = uint8_t(cell[size_t(index)]);
					pixels_[(pixels_written_ + index) * 2 + 1] = uint8_t(cell[size_t(index)] >> 8);
				}
			}
		}
		pixels_written_ += room;
	}

	// Pixel i is `one` where bit 15 - i of `bits` is set, `zero` elsewhere; four pixels at a time, by masks
	// of 16 bits a pixel.
	static void spread(uint16_t *target, unsigned bits, uint16_t one, uint16_t zero) {
		static constexpr auto masks = [] {
			std::array<std::array<uint64_t, 2>, 256> table{};
			for(size_t byte = 0; byte < 256; byte++) {
				for(size_t pixel = 0; pixel < 8; pixel++) {
					if(byte & (0x80 >> pixel)) table[byte][pixel >> 2] |= uint64_t(0xffff) << ((pixel & 3) * 16);
				}
			}
			return table;
		}();
		const auto &mask = masks[(bits >> 8) & 0xff];
		const uint64_t zeroes = zero * 0x0001'0001'0001'0001ull;
		const uint64_t difference = (one ^ zero) * 0x0001'0001'0001'0001ull;
		std::array<uint64_t, 2> pixels{zeroes ^ (difference & mask[0]), zeroes ^ (difference & mask[1])};
		// The words are laid out as the host holds four 16-bit pixels in a 64-bit one.
		if constexpr(std::endian::native == std::endian::little) {
			std::memcpy(target, pixels.data(), 16);
		} else {
			for(size_t pixel = 0; pixel < 8; pixel++)
				target[pixel] = uint16_t(pixels[pixel >> 2] >> ((pixel & 3) * 16));
		}
	}

	// Whether the latches as they are now show multicolour pixel pairs.
	bool pairs_shown() const {
		return mode_ == Mode::MulticolourBitmap || (mode_ == Mode::MulticolourText && (attribute_latch_ & 0x08));
	}

	// `whole_cell`: a full cell after the latches load, `count` 8, which the compiler can then lay out.
	template <bool whole_cell> VYBRM_HOT_INLINE void draw(uint16_t *target, int count, bool before_load) {
		if constexpr(whole_cell) {
			count = 8;
			before_load = false;
		}
		if(!count) return;
		const uint8_t attribute = attribute_latch_, character = character_latch_;
		const int luminance = (attribute >> 4) & 7;
		const bool flash_hidden = (attribute & 0x80) && !blink_mask_;

		const auto hires = [&](uint16_t one, uint16_t zero, bool reverse) {
			unsigned bits = flash_hidden ? 0u : shift_register_;
			if(reverse) bits = ~bits;
			if constexpr(whole_cell) {
				spread(target, bits, one, zero);
			} else {
				for(int index = 0; index < count; index++)
					target[index] = (bits & (0x8000u >> index)) ? one : zero;
			}
			shift_register_ = uint16_t(shift_register_ << count);
		};
		const auto pairs = [&](const std::array<uint16_t, 4> &palette) {
			int index = 0;
			if(before_load && (count & 1)) {
				target[index++] = palette[shift_register_ >> 14];
				shift_register_ = uint16_t(shift_register_ << 2);
			}
			for(int pair = 0; pair < count / 2; pair++) {
				target[index] = target[index + 1] = palette[shift_register_ >> 14];
				index += 2;
				shift_register_ = uint16_t(shift_register_ << 2);
			}
			if(!before_load && (count & 1)) target[index] = palette[shift_register_ >> 14];
		};

		switch(mode_) {
		case Mode::Text:
			hires(colour(attribute & 0x0f, luminance), colours_[0], (character & reverse_mask_) & 0x80);
			break;
		case Mode::MulticolourText:
			if(attribute & 0x08) {
				pairs({colours_[0], colours_[1], colours_[2], colour(attribute & 7, luminance)});
			} else {
				hires(colour(attribute & 7, luminance), colours_[0], (character & reverse_mask_) & 0x80);
			}
			break;
		case Mode::ExtendedColourText:
			hires(colour(attribute & 0x0f, luminance), colours_[size_t(character >> 6)], false);
			break;
		case Mode::Bitmap:
			hires(colour(character >> 4, attribute & 7), colour(character & 0x0f, luminance), false);
			break;
		case Mode::MulticolourBitmap:
			pairs(
			    {colours_[0], colour(character >> 4, attribute & 7), colour(character & 0x0f, luminance), colours_[1]});
			break;
		case Mode::Invalid:
			std::fill(target, target + count, uint16_t(0));
			shift_register_ = uint16_t(shift_register_ << count);
			break;
		}
	}

	// MARK: - Output.

	Output wanted_output() const {
		if(vertical_sync_ || horizontal_sync_) return Output::Sync;
		if(vertical_blank_ || horizontal_blank_) return colour_burst_ ? Output::Burst : Output::Blank;
		if(vertical_fetch_ && (columns40_ ? window40_ : window38_)) return Output::Pixels;
		return Output::Border;
	}

	void update_output() {
		const Output wanted = wanted_output();
		if(wanted == output_ && (output_ != Output::Pixels || run_length_ < PixelBufferLength)) return;
		flush_run();
		output_ = wanted;
		if(output_ == Output::Pixels) {
			pixels_ = crt_.begin_data(PixelBufferLength, 1);
			pixels_written_ = 0;
		}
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
	std::array<uint8_t, 5> colour_registers_{};
	std::array<uint16_t, 5> colours_{}; // Backgrounds 0-3, then the border.

	// Counters.
	int tick_remainder_ = 0;
	int horizontal_ = 0, line_ = 0, next_line_ = 0, internal_line_ = 0, row_ = 0, flash_counter_ = 0;
	uint16_t video_counter_ = 0, counter_reload_ = 0, fetch_index_ = 0, fetch_index_reload_ = 0;
	int column_ = 0;
	uint8_t blink_mask_ = 0xff;

	// Windows and flags.
	bool window40_ = false, window38_ = false, vertical_display_ = false, vertical_fetch_ = false;
	bool rows_active_ = false, attribute_fetch_line_ = false, counter_increment_ = false;
	bool character_fetch_line_ = false; // is_character_fetch_line(), as of the last run through a stop.
	bool count_window_ = false, fetch_window_ = false, shift_window_ = false, ready_window_ = false;
	bool slow_clock_window_ = false, forced_single_window_ = false;
	bool horizontal_blank_ = false, horizontal_sync_ = false, colour_burst_ = false;
	bool vertical_blank_ = false, vertical_sync_ = false, raster_matched_ = false, row_was_6_ = false;

	// The fetch and pixel pipeline.
	std::array<uint8_t, 40> characters_{}, attributes_{};
	uint32_t attribute_queue_ = 0, character_queue_ = 0, data_queue_ = 0; // The newest byte on top.
	uint16_t shift_register_ = 0;                                         // The next pixel in bit 15.
	uint8_t attribute_latch_ = 0, character_latch_ = 0;

	uint64_t delayed_actions_ = 0;
	int ready_state_ = 0;
	int stop_ = 0;          // Runs that end at or before this position need only step cells.
	int cycle_length_ = 10; // In master ticks, as cycle_length() gives it.
	bool recheck_ = true;   // Set when the raster compare and vertical flags may have something new to see.

	// Output.
	Output output_ = Output::Blank;
	int run_length_ = 0, pixels_written_ = 0;
	uint8_t *pixels_ = nullptr; // Luminance then phase, per sample.
};

} // namespace Commodore::Plus4
