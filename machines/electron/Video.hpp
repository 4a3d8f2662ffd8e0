#pragma once

// The video half of the Electron's gate array. It has no clock of its own: the machine runs it one 2 MHz
// step (half a microsecond, 8 cycles of the CRT's 16 MHz timebase) for every processor cycle, so it is
// always current, and reports the display-end and real-time-clock conditions in the steps where they
// arise, in the bit positions of the gate array's interrupt status.
//
// A line is 1024 CRT cycles walked in 128 steps; a field 312 or 313 lines, alternately, so that two
// fields make a 625-line frame. Every line, displayed or not, is laid out as: pixels (or blank) for 640
// cycles, blank to 768, 4 us of sync, blank to 856, 2.5 us of colour burst, blank to the end.
//
// Screen memory is in character cells of 8 bytes, one per scan line, cells of a row 8 bytes apart. The
// gate array walks a row's cells on each of its scan lines and, at the row's last line, carries on from
// where it stopped; on running into 0x8000 it continues at the mode's wrap base, which is how hardware
// scrolling works. It shares the RAM with the processor: in the 80-byte modes it takes every cycle of
// the pixel area, so a processor RAM access there waits until the area ends; otherwise RAM, like the gate
// array's own page, runs at 1 MHz.

#include "outputs/CRT/CRT.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace Electron {

namespace Interrupt {
constexpr uint8_t DisplayEnd = 0x04;
constexpr uint8_t RealTimeClock = 0x08;
} // namespace Interrupt

class VideoOutput {
public:
	// Bytes per line, bits per pixel, displayed lines, blank lines in each row and wrap base of the modes.
	struct Mode {
		bool forty_bytes;
		int bits_per_pixel;
		bool blank_lines;
		uint16_t wrap_base;
	};
	static constexpr Mode Modes[8] = {
	    {false, 1, false, 0x3000}, {false, 2, false, 0x3000}, {false, 4, false, 0x3000}, {false, 1, true, 0x4000},
	    {true, 1, false, 0x5800},  {true, 2, false, 0x5800},  {true, 1, true, 0x6000},   {true, 1, false, 0x5800},
	};

	static constexpr int CyclesPerLine = 1024;
	static constexpr int CyclesPerStep = 8;
	static constexpr int PixelAreaEnd = 640;
	static constexpr int SyncStart = 768, SyncEnd = 832;
	static constexpr int BurstStart = 856, BurstEnd = 896;
	static constexpr int RealTimeClockLine = 99;

	struct Access {
		int64_t steps;
		uint8_t interrupts;
	};

	explicit VideoOutput(const uint8_t *ram)
	    : ram_(ram), crt_(CyclesPerLine, 1, Outputs::Display::VideoStandard::PAL50,
	                      Outputs::Display::InputDataType::RED1_GREEN1_BLUE1) {
		// Lock the raster before the machine starts, so its first picture is steady.
		crt_.settle_framing([this] { run_for(10'000); });
	}

	// Runs `steps` 2 MHz steps; answers the interrupt conditions that arose in them.
	uint8_t run_for(int64_t steps) {
		const int count = int(std::min<int64_t>(steps, std::numeric_limits<int32_t>::max()));
		uint8_t interrupts = 0;
		for(int c = 0; c < count; ++c)
			interrupts |= step();
		return interrupts;
	}

	// One processor access to the gate array's own page, which runs at 1 MHz: to the next odd step and
	// through it.
	Access one_mhz_access() {
		const int steps = (position_ & 8) ? 2 : 3;
		uint8_t interrupts = 0;
		for(int c = 0; c < steps; ++c)
			interrupts |= step();
		return {steps, interrupts};
	}

	// One processor access to RAM.
	Access ram_access() {
		if(forty_bytes_) return one_mhz_access();

		Access result{0, 0};
		if(position_ & 8) {
			result.interrupts |= step();
			result.steps = 1;
		}
		int wait = 1;
		if(position_ < PixelAreaEnd && line_ < display_lines() && line_in_row_ <= 7) {
			wait = (PixelAreaEnd - position_) / CyclesPerStep + 1;
		}
		for(int c = 0; c < wait; ++c)
			result.interrupts |= step();
		result.steps += wait;
		return result;
	}

	// A write to a gate array register; only 2, 3, 7 and 8..15 (by address & 15) concern the video.
	void write(uint16_t address, uint8_t value) {
		switch(address & 15) {
		case 2:
			start_address_ = uint16_t((start_address_ & ~0x01c0) | ((value & 0xe0) << 1));
			break;
		case 3:
			start_address_ = uint16_t((start_address_ & ~0x7e00) | ((value & 0x3f) << 9));
			break;
		case 7: {
			const Mode &mode = Modes[(value >> 3) & 7];
			forty_bytes_ = mode.forty_bytes;
			blank_lines_ = mode.blank_lines;
			bits_per_pixel_ = mode.bits_per_pixel;
			wrap_base_ = mode.wrap_base;
			mode_changed_ = true;
		} break;
		case 8:
		case 9:
		case 10:
		case 11:
		case 12:
		case 13:
		case 14:
		case 15:
			palette_registers_[address & 7] = uint8_t(~value);
			update_palette_pair((address & 7) >> 1);
			break;
		default:
			break;
		}
	}

	// MARK: - The CRT.

	void set_scan_target(Outputs::Display::ScanTarget *target) { crt_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() const { return crt_.get_scan_status(); }
	void set_display_type(Outputs::Display::DisplayType type) { crt_.set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const { return crt_.get_display_type(); }

	// MARK: - Inspection, for tests.

	int line() const { return line_; }
	int position() const { return position_; }
	bool is_long_field() const { return long_field_; }
	uint8_t palette_entry(int index) const { return palette_[size_t(index & 15)]; }
	uint16_t start_address() const { return start_address_; }
	uint16_t current_address() const { return current_address_; }

private:
	enum class Span : int32_t { Sync = 0, Blank = 1, Pixels = 2, Burst = 3 };

	int last_line() const { return long_field_ ? 312 : 311; }
	int display_lines() const { return blank_lines_ ? 250 : 256; }
	int last_line_in_row() const { return blank_lines_ ? 9 : 7; }

	// Whether anything but pixels can happen at a position: syncs, span changes, interrupts and the
	// start of a line or field all fall on these steps.
	static constexpr std::array<bool, 128> EventSteps = [] {
		std::array<bool, 128> events{};
		for(const int p :
		    {0, 512, PixelAreaEnd, SyncStart, SyncEnd, BurstStart, BurstEnd, CyclesPerLine - CyclesPerStep})
			events[size_t(p / CyclesPerStep)] = true;
		return events;
	}();

	// One 2 MHz step at the current position; answers its interrupt conditions. Between events, which is
	// most steps, a step only fetches and shows pixels.
	uint8_t step() {
		if(!EventSteps[size_t(position_ >> 3)] && !mode_changed_) {
			span_length_ += CyclesPerStep;
			if(position_ < PixelAreaEnd && (!forty_bytes_ || (position_ & 8))) {
				if(span_type_ == Span::Pixels && write_pointer_ &&
				   write_pointer_ + (8 / bits_per_pixel_) <= start_pointer_ + pixel_allocation_) {
					output_byte(ram_[current_address_ | line_in_row_]);
				}
				advance_address();
			}
			position_ += CyclesPerStep;
			return 0;
		}
		mode_changed_ = false;
		return event_step();
	}

	void advance_address() {
		current_address_ = uint16_t(current_address_ + 8);
		if(!(current_address_ & 0x7800)) current_address_ = uint16_t((current_address_ & 0x111) | wrap_base_);
	}

	uint8_t event_step() {
		const int p = position_;
		const int n = line_;
		uint8_t interrupts = 0;

		// Vertical sync lasts two and a half lines, starting half a line later in the long field.
		bool vertical_edge = false;
		if(n == 274 && p == (long_field_ ? 512 : 0)) {
			vertical_sync_ = true;
			vertical_edge = true;
		} else if(long_field_ ? (n == 277 && p == 0) : (n == 276 && p == 512)) {
			vertical_sync_ = false;
			vertical_edge = true;
		}

		if(!vertical_edge) {
			if(p == SyncStart) {
				horizontal_sync_ = true;
				if(n == display_lines() - 1) interrupts |= Interrupt::DisplayEnd;
			} else if(p == SyncEnd) {
				horizontal_sync_ = false;
				if(n == last_line() || line_in_row_ == last_line_in_row()) {
					line_in_row_ = 0;
				} else {
					++line_in_row_;
				}
			}
		}
		// Leaving a ten-line mode mid-row must not leave a row line beyond 7.
		if(!blank_lines_) line_in_row_ &= 7;

		// The start address is taken once a field, so a new one shows from the next field.
		if(p == CyclesPerLine - CyclesPerStep && n == last_line()) {
			row_base_ = current_address_ = start_address_;
		}

		Span type;
		int allocation = pixel_allocation_;
		if(horizontal_sync_) {
			if(line_in_row_ == last_line_in_row()) {
				row_base_ = current_address_;
			} else {
				current_address_ = row_base_;
			}
			type = Span::Sync;
		} else if(vertical_sync_) {
			type = Span::Sync;
		} else if(p >= PixelAreaEnd || n >= display_lines() || line_in_row_ >= 8) {
			type = (p >= BurstStart && p < BurstEnd) ? Span::Burst : Span::Blank;
		} else {
			type = Span::Pixels;
			allocation = (forty_bytes_ ? 320 : 640) / bits_per_pixel_;
		}

		if(type != span_type_ || (type == Span::Pixels && allocation != pixel_allocation_)) {
			end_span();
			span_type_ = type;
			if(type == Span::Pixels) {
				pixel_allocation_ = allocation;
				start_pointer_ = write_pointer_ = crt_.begin_data(size_t(allocation), 1);
			}
		}
		span_length_ += CyclesPerStep;

		const bool fetches = !forty_bytes_ || (p & 8);
		if(fetches && span_type_ == Span::Pixels && write_pointer_ &&
		   write_pointer_ + (8 / bits_per_pixel_) <= start_pointer_ + pixel_allocation_) {
			output_byte(ram_[current_address_ | line_in_row_]);
		}
		if(fetches && p < PixelAreaEnd) advance_address();

		if(n == RealTimeClockLine && p == (long_field_ ? 512 : 0)) interrupts |= Interrupt::RealTimeClock;

		position_ += CyclesPerStep;
		if(position_ == CyclesPerLine) {
			position_ = 0;
			if(line_ == last_line()) {
				line_ = 0;
				long_field_ = !long_field_;
			} else {
				++line_;
			}
		}
		return interrupts;
	}

	void output_byte(uint8_t b) {
		switch(bits_per_pixel_) {
		case 1:
			for(int k = 7; k >= 0; --k)
				*write_pointer_++ = palette_[size_t(((b >> k) & 1) << 3)];
			break;
		case 2:
			for(int k = 3; k >= 0; --k)
				*write_pointer_++ = palette_[size_t((((b >> (k + 4)) & 1) << 3) | (((b >> k) & 1) << 1))];
			break;
		default:
			*write_pointer_++ = palette_[size_t(((b >> 4) & 8) | ((b >> 3) & 4) | ((b >> 2) & 2) | ((b >> 1) & 1))];
			*write_pointer_++ = palette_[size_t(((b >> 3) & 8) | ((b >> 2) & 4) | ((b >> 1) & 2) | (b & 1))];
			break;
		}
	}

	void end_span() {
		switch(span_type_) {
		case Span::Sync:
			crt_.output_sync(span_length_);
			break;
		case Span::Blank:
			crt_.output_blank(span_length_);
			break;
		case Span::Burst:
			crt_.output_default_colour_burst(span_length_, 41);
			break;
		case Span::Pixels:
			crt_.output_data(span_length_,
			                 write_pointer_ ? size_t(write_pointer_ - start_pointer_) : size_t(span_length_));
			break;
		}
		span_length_ = 0;
	}

	// A pair of palette registers drives four entries; a written 0 bit turns a gun on. The table gives
	// each pair's entries and, for each of the four, which register bits are red, green and blue.
	void update_palette_pair(int pair) {
		static constexpr uint8_t entries[4][4] = {{0, 2, 8, 10}, {4, 6, 12, 14}, {5, 7, 13, 15}, {1, 3, 9, 11}};
		const uint8_t even = palette_registers_[size_t(pair * 2)];
		const uint8_t odd = palette_registers_[size_t(pair * 2 + 1)];
		const auto colour = [](bool red, bool green, bool blue) {
			return uint8_t((red ? 4 : 0) | (green ? 2 : 0) | (blue ? 1 : 0));
		};
		const uint8_t *const target = entries[pair];
		palette_[target[0]] = colour(odd & 0x01, odd & 0x10, even & 0x10);
		palette_[target[1]] = colour(odd & 0x02, odd & 0x20, even & 0x20);
		palette_[target[2]] = colour(odd & 0x04, even & 0x04, even & 0x40);
		palette_[target[3]] = colour(odd & 0x08, even & 0x08, even & 0x80);
	}

	const uint8_t *ram_;

	// The span being built for the CRT.
	Span span_type_ = Span::Blank;
	int span_length_ = 0;
	int pixel_allocation_ = 0;
	uint8_t *write_pointer_ = nullptr, *start_pointer_ = nullptr;
	Outputs::CRT::CRT crt_;

	// Palette: the registers as written, complemented, and the 16 colours they make.
	std::array<uint8_t, 8> palette_registers_{};
	std::array<uint8_t, 16> palette_{};

	// Mode and screen start.
	uint16_t start_address_ = 0;
	uint16_t wrap_base_ = 0;
	bool forty_bytes_ = true;
	bool blank_lines_ = false;
	int bits_per_pixel_ = 1;
	bool mode_changed_ = false; // the next step looks at everything, as at an event

	// The raster.
	int line_ = 0, position_ = 0;
	bool long_field_ = true;
	uint16_t row_base_ = 0, current_address_ = 0;
	int line_in_row_ = 0;
	bool vertical_sync_ = false, horizontal_sync_ = false;
};

} // namespace Electron
