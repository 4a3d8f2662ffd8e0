/*
 * Turns elapsed cycles into a PAL picture, one 16-cycle column at a time. run_for splits time at
 * line ends and calls column, which loads a 16-byte block description from video RAM in columns 0
 * to 7 when one is due, then draws pixels or border; end_of_line steps the line counter and the
 * block. Columns of one output type gather in pending_columns_ until the type changes, a flush is
 * forced or a pixel buffer fills. Register writes act on the state as it stands, so run_for has to
 * be brought up to date before them.
 */
#include "machines/enterprise/Nick.hpp"

#include <algorithm>
#include <limits>

using namespace Enterprise;

namespace {

constexpr int Columns = Nick::CyclesPerLine / 16; // 57
// The widest column has 16 samples, so the buffer fills exactly at a column's end, there after 21
// columns, and draw_column does not run past it.
constexpr int PixelBufferSamples = 336;           // A multiple of every samples-per-column figure.

inline void store(uint8_t *&target, uint16_t sample) {
	target[0] = uint8_t(sample);
	target[1] = uint8_t(sample >> 8);
	target += 2;
}

} // namespace

Nick::Nick(const uint8_t *video_ram)
    : crt_(CyclesPerLine, 16, Outputs::Display::VideoStandard::PAL50,
           Outputs::Display::InputDataType::RED4_GREEN4_BLUE4),
      ram_(video_ram) {
	crt_.set_display_type(Outputs::Display::DisplayType::RGB);
	crt_.set_fixed_framing(Outputs::Display::Rect(0.05f, 0.05f, 0.9f, 0.9f));
}

// Three bits each of red and green and two of blue, scattered through the byte, are widened to
// four: steps of 2 reach 14, steps of 5 reach 15. So 0x49 (bits 0, 3 and 6) is full red, 0x000e.
uint16_t Nick::colour(uint8_t c) {
	const auto bit = [c](int n) { return (c >> n) & 1; };
	const int red = 2 * (bit(0) * 4 + bit(3) * 2 + bit(6));
	const int green = 2 * (bit(1) * 4 + bit(4) * 2 + bit(7));
	const int blue = 5 * (bit(2) * 2 + bit(5));
	return uint16_t(red | (((green << 4) | blue) << 8));
}

void Nick::set_display_type(Outputs::Display::DisplayType type) {
	// The colour burst starts in column 6 and lasts until this column, so it covers two columns in
	// RGB and four otherwise.
	first_pixel_column_ = type == Outputs::Display::DisplayType::RGB ? 8 : 10;
	crt_.set_display_type(type);
}

void Nick::write(uint16_t address, uint8_t value) {
	switch(address & 3) {
	case 0:
		// The fixed bias: entries 8-15 take their top red, green and blue bits from the entry number.
		for(int k = 0; k < 8; ++k) {
			palette_[size_t(8 + k)] = colour(uint8_t(((value & 0x1f) << 3) | k));
		}
		break;
	case 1:
		// What has been drawn of a border span keeps the old colour.
		if(output_type_ == OutputType::Border) set_output_type(OutputType::Border, true);
		border_colour_ = colour(value);
		break;
	case 2:
		// This gives bits 4 to 11 and register 3 the top four, so tables start on 16-byte
		// boundaries: 0x23 here and 0x01 there make 0x1230.
		table_address_ = uint16_t((table_address_ & 0xf000) | (value << 4));
		break;
	case 3:
		table_address_ = uint16_t((table_address_ & 0x0ff0) | ((value & 0x0f) << 12));
		// A rising bit 7 ends the current block at the end of this line.
		if((value & 0x80) && !(control_ & 0x80)) {
			line_counter_ = 255;
			fetch_block_ = true;
		}
		control_ = value & 0xc0;
		break;
	}
}

Cycles Nick::get_next_sequence_point() const {
	if(!line_counter_ && horizontal_counter_ < 16) return Cycles(16 - horizontal_counter_);
	return Cycles((255 - line_counter_) * CyclesPerLine + (CyclesPerLine - horizontal_counter_) + 16);
}

void Nick::set_output_type(OutputType type, bool force) {
	if(type == output_type_ && !force) return;
	if(pending_columns_) {
		const int cycles = pending_columns_ * 16;
		switch(output_type_) {
		case OutputType::Sync:
			crt_.output_sync(cycles);
			break;
		case OutputType::Blank:
			crt_.output_blank(cycles);
			break;
		case OutputType::Pixels:
			crt_.output_data(cycles, size_t(pending_columns_ * samples_per_column_));
			pixels_ = pixels_begin_ = nullptr;
			break;
		case OutputType::Border:
			crt_.output_level<uint16_t>(cycles, border_colour_);
			break;
		case OutputType::ColourBurst:
			crt_.output_colour_burst(cycles, 0, false, 41);
			break;
		}
	}
	pending_columns_ = 0;
	output_type_ = type;
}

void Nick::set_pairs(uint8_t control, bool character_modes) {
	// Character modes take their pair offsets from the other two bits, and have no mask.
	const int pair1 = (control & (character_modes ? 0x80 : 0x40)) ? 4 : 0;
	const int pair2 = (control & (character_modes ? 0x40 : 0x80)) ? 2 : 0;
	pairs_ = {0, pair1, pair2, pair1 + pair2};
	if(!character_modes) {
		alt_mask_ = 0xff;
		if(control & 0x80) alt_mask_ &= 0xfe;
		if(control & 0x40) alt_mask_ &= 0x7f;
	}
}

void Nick::fetch_header(int index) {
	const auto at = [this](int offset) { return byte(uint16_t(block_address_ + offset)); };
	switch(index) {
	case 0: {
		line_counter_ = at(0);
		const uint8_t mode_byte = at(1);
		last_read_ = mode_byte;
		interrupt_line_ = mode_byte & 0x80;
		mode_ = (mode_byte >> 1) & 7;
		const int depth = (mode_byte >> 5) & 3;
		bits_per_pixel_ = 1 << depth;
		vres_ = mode_byte & 0x10;
		reload_flag_ = mode_byte & 0x01;

		static constexpr int bytes_per_column[8] = {2, 2, 1, 1, 1, 1, 2, 1};
		// Bits fetched for drawing, divided by the depth: two bytes at 2 bits a pixel give 16 >> 1
		// = 8. Mode 2 ignores the depth.
		samples_per_column_ = mode_ == 2 ? 8 : (bytes_per_column[mode_] * 8) >> depth;
		static constexpr int increments[8][2] = {{2, 0}, {2, 0}, {1, 1}, {1, 0}, {1, 0}, {1, 0}, {2, 0}, {1, 0}};
		increment_[0] = increments[mode_][0];
		increment_[1] = increments[mode_][1];
	} break;
	case 1:
		left_margin_ = at(2) & 0x3f;
		right_margin_ = at(3) & 0x3f;
		last_read_ = at(3);
		if(mode_ >= 3 && mode_ <= 5) set_pairs(at(3), true);
		if(mode_ == 1 || mode_ == 7) set_pairs(at(2), false);
		break;
	case 2:
	case 3: {
		const int which = index - 2;
		pointer_[which] = reload_[which] = uint16_t(at(2 * index) | (at(2 * index + 1) << 8));
		last_read_ = at(2 * index + 1);
	} break;
	}
}

void Nick::end_of_column(int index) {
	++pending_columns_;
	if(output_enabled_) {
		pointer_[0] = uint16_t(pointer_[0] + increment_[0]);
		pointer_[1] = uint16_t(pointer_[1] + increment_[1]);
	}
	const int next = index + 1;
	// Margins of 10 and 54 enable columns 10 to 53. The right one is tested last, so equal margins
	// enable nothing.
	if(next == left_margin_) output_enabled_ = true;
	if(next == right_margin_) output_enabled_ = false;
}

void Nick::draw_column() {
	if(!pixels_) {
		// Columns still waiting here were drawn without a buffer, so they go out first; otherwise
		// they would be counted against the new buffer's samples.
		set_output_type(OutputType::Pixels, pending_columns_ != 0);
		pixels_ = pixels_begin_ = crt_.begin_data(PixelBufferSamples, 1);
	}

	// Fetch this column's bytes whether or not there is anywhere to draw them: the last one is on the bus.
	uint8_t bytes[2]{};
	uint8_t attribute = 0;
	int count = 1;
	int pair = -1;
	switch(mode_) {
	case 1:
	case 6:
		bytes[0] = byte(pointer_[0]);
		bytes[1] = byte(uint16_t(pointer_[0] + 1));
		last_read_ = bytes[1];
		count = 2;
		break;
	case 7:
		bytes[0] = byte(pointer_[0]);
		last_read_ = byte(uint16_t(pointer_[0] + 1));
		break;
	case 2:
		attribute = byte(pointer_[0]);
		bytes[0] = last_read_ = byte(pointer_[1]);
		break;
	default: {
		const uint8_t code = byte(pointer_[0]);
		uint16_t address = 0;
		if(mode_ == 3) address = uint16_t(pointer_[1] * 256 + code);
		if(mode_ == 4) address = uint16_t(uint16_t(pointer_[1] * 128) | (code & 0x7f));
		// With pointer_[1] at 0x0100, code 0x85 reads the byte at 0x8005 and takes pair 2.
		// end_of_line adds one to pointer_[1], which moves on 128 bytes to the characters' next
		// row.
		if(mode_ == 5) address = uint16_t(uint16_t(pointer_[1] * 64) | (code & 0x3f));
		bytes[0] = last_read_ = byte(address);
		pair = code >> 6;
	} break;
	}

	if(pixels_) {
		uint8_t *target = pixels_;
		for(int c = 0; c < count; ++c) {
			const uint8_t b = bytes[c];
			if(mode_ == 2) {
				for(int bit = 7; bit >= 0; --bit) {
					store(target, palette_[size_t((b >> bit) & 1 ? attribute & 0x0f : attribute >> 4)]);
				}
				continue;
			}
			switch(bits_per_pixel_) {
			case 1: {
				int base;
				uint8_t drawn = b;
				if(pair >= 0) {
					base = pairs_[size_t(pair)];
				} else {
					base = pairs_[size_t((b & 1) + 2 * (b >> 7))];
					drawn &= alt_mask_;
				}
				for(int bit = 7; bit >= 0; --bit)
					store(target, palette_[size_t(base + ((drawn >> bit) & 1))]);
			} break;
			case 2:
				for(int j = 0; j < 4; ++j) {
					// Each pixel's low bit is in the high half of the byte and its high bit in the
					// low half: 0x88 gives 3, 0, 0, 0.
					store(target, palette_[size_t(((b >> (7 - j)) & 1) | (((b >> (3 - j)) & 1) << 1))]);
				}
				break;
			case 4: {
				const auto bit = [b](int n) { return (b >> n) & 1; };
				store(target, palette_[size_t(bit(7) | (bit(3) << 1) | (bit(5) << 2) | (bit(1) << 3))]);
				store(target, palette_[size_t(bit(6) | (bit(2) << 1) | (bit(4) << 2) | (bit(0) << 3))]);
			} break;
			default:
				store(target, colour(b));
				break;
			}
		}
		pixels_ = target;
	}
}

void Nick::column(int index) {
	if(!index) {
		// Sends out the last line's final span before fetch_header can change samples_per_column_,
		// from which its sample count is worked out.
		set_output_type(OutputType::Sync);
		output_enabled_ = !left_margin_;
		if(!right_margin_) output_enabled_ = false;
	}
	last_read_ = 0xff;

	if(index < 4) {
		if(fetch_block_) fetch_header(index);
		end_of_column(index);
		if(index == 3) {
			set_output_type(mode_ ? OutputType::Blank : (output_enabled_ ? OutputType::Sync : OutputType::Blank));
		}
		return;
	}

	// In mode 0 the margins place a sync pulse instead of pixels: sync between them, blank
	// outside.
	if(!mode_) {
		end_of_column(index);
		set_output_type(output_enabled_ ? OutputType::Sync : OutputType::Blank);
		return;
	}

	if(index < first_pixel_column_) {
		if(index == 6) set_output_type(OutputType::ColourBurst);
		if(index < 8 && fetch_block_) {
			// Column 5, for example, loads bytes 10 and 11 of the block into entries 2 and 3.
			const auto offset = uint16_t(block_address_ + 2 * index);
			palette_[size_t(2 * index - 8)] = colour(byte(offset));
			palette_[size_t(2 * index - 7)] = colour(byte(uint16_t(offset + 1)));
			last_read_ = byte(uint16_t(offset + 1));
		}
		end_of_column(index);
		if(index + 1 == first_pixel_column_) {
			set_output_type(output_enabled_ ? OutputType::Pixels : OutputType::Border);
		}
		return;
	}

	const bool drew = output_enabled_;
	if(drew) draw_column();
	end_of_column(index);
	// A full buffer goes to the CRT at once and the next column asks for another.
	if(drew && pixels_ && pixels_ - pixels_begin_ >= PixelBufferSamples * 2) {
		crt_.output_data(pending_columns_ * 16, PixelBufferSamples);
		pending_columns_ = 0;
		pixels_ = pixels_begin_ = nullptr;
	}
	set_output_type(output_enabled_ ? OutputType::Pixels : OutputType::Border);
}

void Nick::end_of_line() {
	// A block lasts through the line numbered 255: one that starts at 252 covers four lines.
	if(line_counter_ == 255) {
		fetch_block_ = true;
		block_address_ = reload_flag_ ? table_address_ : uint16_t(block_address_ + 16);
	} else {
		fetch_block_ = false;
	}
	++line_counter_;

	switch(mode_) {
	case 3:
	case 4:
	case 5:
		pointer_[0] = reload_[0];
		++pointer_[1];
		break;
	case 1:
	case 2:
	case 7:
		// Without vres_ the next line reads from the same address again; with it, the data runs
		// on.
		if(!vres_) pointer_[0] = reload_[0];
		break;
	default:
		break;
	}
}

void Nick::run_for(Cycles cycles) {
	int64_t remaining = std::clamp<int64_t>(cycles.as_integral(), 0, std::numeric_limits<int32_t>::max());
	while(remaining) {
		const int step = int(std::min<int64_t>(CyclesPerLine - horizontal_counter_, remaining));
		const int first = horizontal_counter_ / 16;
		// A column is carried out once its last cycle has passed: 30 cycles from position 10 do
		// columns 0 and 1 and stop at 40, so the next call begins with column 2.
		const int end = (horizontal_counter_ + step) / 16;
		for(int index = first; index < end; ++index)
			column(index);
		horizontal_counter_ += step;
		remaining -= step;
		if(horizontal_counter_ == CyclesPerLine) {
			horizontal_counter_ = 0;
			end_of_line();
		}
	}
	static_assert(Columns * 16 == CyclesPerLine);
}
