#include "machines/appleiigs/Video.hpp"

#include <algorithm>
#include <limits>

namespace Apple::IIgs::Video {

namespace {

// The sixteen colours of the border, the text and every Apple II colour mode, as R, G, B nibbles
// packed the way the CRT and the palettes hold them: green and blue in the high byte, red low.
constexpr uint16_t rgb(int r, int g, int b) { return uint16_t((g << 12) | (b << 8) | r); }
constexpr std::array<uint16_t, 16> StandardColours{
    rgb(0x0, 0x0, 0x0), rgb(0xd, 0x0, 0x3), rgb(0x0, 0x0, 0x9), rgb(0xd, 0x2, 0xd),
    rgb(0x0, 0x7, 0x2), rgb(0x5, 0x5, 0x5), rgb(0x2, 0x2, 0xf), rgb(0x6, 0xa, 0xf),
    rgb(0x8, 0x5, 0x0), rgb(0xf, 0x6, 0x0), rgb(0xa, 0xa, 0xa), rgb(0xf, 0x9, 0x8),
    rgb(0x1, 0xd, 0x0), rgb(0xf, 0xf, 0x0), rgb(0x4, 0xf, 0x9), rgb(0xf, 0xf, 0xf),
};

// Columns of a line: 7 cycles each; column 65 is the line's one extra cycle.
constexpr int CyclesPerColumn = 7;
constexpr int LastColumn = 65;
constexpr int BurstEnd = 5, PixelStart = 12, PixelEnd = 53, BorderEnd = 61;

// The samples the CRT is asked for a run: 16 of lead-in and 40 columns of 16 at most.
constexpr size_t RunSamples = 656;

// Where super hires lives in E1 (offsets into the E0/E1 storage).
constexpr size_t LineControls = 0x19d00, Palettes = 0x19e00, SuperHiresPixels = 0x12000;

constexpr bool is_sync_row(int row) { return row >= 220 && row <= 222; }

// Pixel classes: modes of one class share a data run; a change of class starts another.
constexpr int pixel_class(Video::Mode mode) {
	switch(mode) {
	case Video::Mode::Text40Column:
		return 0;
	case Video::Mode::Text80Column:
		return 1;
	case Video::Mode::DoubleHiresMonochrome:
		return 3;
	case Video::Mode::SuperHires:
		return 4;
	default:
		return 2;
	}
}
constexpr bool is_colour_mode(Video::Mode mode) { return pixel_class(mode) == 2; }

// A byte's low seven bits with every bit doubled, bit 0 first: a high-resolution byte's fourteen dots.
constexpr std::array<uint16_t, 128> DoubledBits = [] {
	std::array<uint16_t, 128> table{};
	for(int byte = 0; byte < 128; byte++) {
		for(int bit = 0; bit < 7; bit++) {
			if(byte & (1 << bit)) table[size_t(byte)] |= uint16_t(3 << (bit * 2));
		}
	}
	return table;
}();

// Fourteen bits of a low-resolution nibble repeating from its bit `start`.
constexpr uint32_t repeated_nibble(int nibble, int start, int count, int first_bit) {
	uint32_t bits = 0;
	for(int k = 0; k < count; k++) {
		if(nibble & (1 << ((start + k + first_bit) & 3))) bits |= 1u << (first_bit + k);
	}
	return bits;
}

} // namespace

Video::Video()
    : VideoSwitches<Cycles>(true, Cycles(2), [this](Cycles cycles) { advance(cycles); }),
      crt_(455, 1, Outputs::Display::VideoStandard::NTSC60, Outputs::Display::InputDataType::RED4_GREEN4_BLUE4) {
	crt_.set_display_type(Outputs::Display::DisplayType::RGB);
	fill_targets_.fill(&scratch_);
}

uint16_t Video::standard_colour(int index) { return StandardColours[size_t(index & 15)]; }

void Video::set_internal_ram(const uint8_t *ram) {
	ram_ = ram;
	// A monitor shows the border all round the 640 x 200 (or 280 x 192), so the border's levels, black or
	// not, are picture when the CRT measures what to show; the pixel runs alone would leave of it only the
	// lead-in column at the left. The first area is the one so measured: from the left border's start
	// (column 5) to sync, and every row outside vertical retrace; starting there, the view does not jump
	// once the CRT has locked, which would strand old pixels in the blank left border of pixel rows.
	crt_.set_framing_includes_levels(true);
	crt_.set_dynamic_framing(Outputs::Display::Rect(0.0351335f, 0.0038168f, 0.9673343f, 0.9915738f), 0.0f, 0.1f, 0.95f,
	                         0.6f);
}

// MARK: - Registers.

void Video::set_interrupt_register(uint8_t value) {
	interrupts_ = uint8_t((interrupts_ & ~0x06) | (value & 0x06));
	recompute_interrupt_bit();
}

void Video::clear_interrupts(uint8_t value) {
	// Writing a 0 to a status bit clears it; a 1 leaves it.
	interrupts_ &= uint8_t(value | ~0x60);
	recompute_interrupt_bit();
}

void Video::notify_clock_tick() {
	interrupts_ |= 0x40;
	recompute_interrupt_bit();
}

void Video::set_border_colour(uint8_t value) {
	border_colour_index_ = value & 0x0f;
	border_colour_ = StandardColours[border_colour_index_];
}

void Video::set_text_colour(uint8_t value) {
	text_colour_ = value;
	text_foreground_ = StandardColours[value >> 4];
	text_background_ = StandardColours[value & 0x0f];
}

bool Video::get_is_vertical_blank(Cycles offset) const {
	return (cycles_into_frame_ + offset.as_integral()) % CyclesPerFrame >= VerticalBlankStart;
}

uint8_t Video::get_vertical_counter(Cycles offset) const {
	// The counters run 12 cycles ahead of the raster as drawn. The vertical count is nine bits, 0x100
	// up for the first 256 lines, then 0xFA up; C02E shows its top eight.
	const int64_t t = (cycles_into_frame_ + offset.as_integral() + 12) % CyclesPerFrame;
	const int row = int(t / CyclesPerLine);
	const int count = row < 256 ? 0x100 + row : 0xfa + (row - 256);
	return uint8_t(count >> 1);
}

uint8_t Video::get_horizontal_counter(Cycles offset) const {
	const int64_t t = (cycles_into_frame_ + offset.as_integral() + 12) % CyclesPerFrame;
	const int row = int(t / CyclesPerLine);
	const int x = int(t % CyclesPerLine);
	const int count = row < 256 ? 0x100 + row : 0xfa + (row - 256);
	const int horizontal = x < CyclesPerColumn ? 0 : 0x40 + x / CyclesPerColumn;
	return uint8_t(((count & 1) << 7) | horizontal);
}

Cycles Video::get_next_sequence_point() const {
	const int f = cycles_into_frame_;
	// Cycle 91 of a row is where column 12 and its scan-line control byte have been reached.
	int candidate = CyclesPerFrame + 91 - f;
	if(f <= 200 * CyclesPerLine + 455) {
		const int in_line = f % CyclesPerLine;
		if(in_line <= 90) return Cycles(91 - in_line);
		if(f < 200 * CyclesPerLine) candidate = CyclesPerLine + 91 - in_line;
	}
	if(megaii_interrupt_mask_ && f < VerticalBlankInterruptPoint) {
		return Cycles(std::min(candidate, VerticalBlankInterruptPoint - f));
	}
	return Cycles(candidate);
}

// MARK: - The raster.

Video::Mode Video::mode_for_row(int row) const {
	if(new_video_ & 0x80) return Mode::SuperHires;
	if(internal_.text || (internal_.mixed && row >= 160 && row < 192)) {
		return internal_.columns_80 ? Mode::Text80Column : Mode::Text40Column;
	}
	if(internal_.high_resolution) {
		if(internal_.annunciator_3 && internal_.columns_80) {
			return (new_video_ & 0x20) ? Mode::DoubleHiresMonochrome : Mode::DoubleHires;
		}
		return Mode::Hires;
	}
	if(internal_.columns_80) return Mode::DoubleLores;
	return internal_.annunciator_3 ? Mode::WideLores : Mode::Lores;
}

void Video::advance(Cycles cycles) {
	int64_t remaining = std::clamp<int64_t>(cycles.as_integral(), 0, std::numeric_limits<int32_t>::max());
	if(!remaining) return;

	// The Mega II's vertical blank, and every sixteenth of them its quarter second. Every pass of the
	// vertical-blank point counts, however long the run: one that starts beyond it in one frame and
	// ends beyond it in the next has passed it too.
	const int64_t old_position = cycles_into_frame_;
	const int64_t first_pass = old_position < VerticalBlankInterruptPoint
	                               ? VerticalBlankInterruptPoint - old_position
	                               : VerticalBlankInterruptPoint + CyclesPerFrame - old_position;
	if(remaining >= first_pass) {
		const int64_t passes = 1 + (remaining - first_pass) / CyclesPerFrame;
		megaii_interrupt_flags_ |= 0x08;
		if(frame_counter_ + passes >= 16) megaii_interrupt_flags_ |= 0x10;
		frame_counter_ = int((frame_counter_ + passes) & 15);
	}

	int position = cycles_into_frame_;
	while(remaining) {
		const int row = position / CyclesPerLine;
		const int in_line = position % CyclesPerLine;
		const int column = in_line / CyclesPerColumn;
		const int to_line_end = CyclesPerLine - in_line;
		if(remaining >= to_line_end) {
			// The row's last cycle is column 65, which ends the row as soon as it is reached.
			if(column < LastColumn) output_row(row, column, LastColumn);
			position = (row + 1 == LinesPerFrame) ? 0 : position + to_line_end;
			remaining -= to_line_end;
		} else {
			const int end = (in_line + int(remaining)) / CyclesPerColumn;
			if(end != column) output_row(row, column, end);
			position += int(remaining);
			remaining = 0;
		}
	}
	cycles_into_frame_ = position;
}

void Video::output_border(int cycles) {
	if(cycles > 0) crt_.output_level(cycles, border_colour_);
}

void Video::output_row(int row, int begin, int end) {
	if(is_sync_row(row)) {
		if(end == LastColumn) {
			crt_.output_sync(427);
			crt_.output_blank(29);
			advance_flash();
		}
		return;
	}

	if(begin < BurstEnd) {
		if(end < BurstEnd) return;
		crt_.output_colour_burst(35, 224, false, 41);
		begin = BurstEnd;
	}

	const bool is_border_row = row >= ((new_video_ & 0x80) ? 200 : 192);
	if(is_border_row) {
		if(pixels_begin_ && run_column_ < begin) close_run(begin);
		if(begin <= BorderEnd - 1) output_border(CyclesPerColumn * (std::min(end, BorderEnd) - begin));
	} else {
		// The left border: a black one is left blank rather than drawn.
		const int left_end = std::min(end, PixelStart);
		if(begin < left_end) {
			const int cycles = CyclesPerColumn * (left_end - begin);
			if(border_colour_) {
				output_border(cycles);
			} else {
				crt_.output_blank(cycles);
			}
		}

		const int pixel_begin = std::max(begin, PixelStart), pixel_end = std::min(end, PixelEnd);
		if(pixel_begin < pixel_end) output_pixels(row, pixel_begin, pixel_end);

		const int right_begin = std::max(begin, PixelEnd), right_end = std::min(end, BorderEnd);
		if(right_begin < right_end) output_border(CyclesPerColumn * (right_end - right_begin));
	}

	if(end == LastColumn) {
		crt_.output_sync(29);
		advance_flash();
	}
}

void Video::close_run(int column) {
	const int cycles = CyclesPerColumn * (column - run_column_);
	const size_t samples = pixels_begin_ ? size_t(std::max<ptrdiff_t>(pixels_ - pixels_begin_, 1)) : 1;
	crt_.output_data(cycles, samples);
	pixels_begin_ = pixels_ = nullptr;
	run_column_ = column;
}

void Video::output_pixels(int row, int begin, int end) {
	const Mode mode = mode_for_row(row);

	if(begin == PixelStart) {
		// Column 12: the row's scan-line control byte, in every mode, and its palette and fill mode.
		line_control_ = ram_[LineControls + size_t(row)];
		const uint8_t *const palette = &ram_[Palettes + size_t(line_control_ & 0x0f) * 32];
		for(size_t entry = 0; entry < 16; entry++) {
			palette_[entry] = uint16_t((palette[entry * 2] << 8) | palette[entry * 2 + 1]);
		}
		if(line_control_ & 0x40) {
			interrupts_ |= 0x20;
			recompute_interrupt_bit();
		}
		if(line_control_ & 0x20) {
			fill_targets_ = {&palette_[0], &palette_[4], &palette_[8], &palette_[12]};
		} else {
			fill_targets_.fill(&scratch_);
		}
		decoder_state_ = 4;
		run_column_ = PixelStart;
	}

	const int cls = pixel_class(mode);
	if(cls != pixel_class_ || !pixels_begin_) {
		if(run_column_ < begin) close_run(begin);
		pixels_begin_ = pixels_ = reinterpret_cast<uint16_t *>(crt_.begin_data(RunSamples, 2));
		run_column_ = begin;
		pixel_class_ = cls;
	}

	if(pixels_) {
		if(begin == PixelStart) {
			int lead_in = 14;
			switch(mode) {
			case Mode::Text40Column:
			case Mode::Text80Column:
			case Mode::DoubleHires:
			case Mode::DoubleLores:
			case Mode::DoubleHiresMonochrome:
				lead_in = 7;
				break;
			case Mode::SuperHires:
				lead_in = (line_control_ & 0x80) ? 16 : 8;
				break;
			default:
				break;
			}
			pixels_ = std::fill_n(pixels_, lead_in, border_colour_);
		}

		for(int column = std::max(begin, PixelStart + 1); column < end; column++) {
			write_column(row, column - (PixelStart + 1), mode);
		}

		if(end == PixelEnd && is_colour_mode(mode)) {
			shift_register_ >>= 14;
			output_colour_column(81);
		}
	}

	if(end == PixelEnd) close_run(PixelEnd);
}

void Video::write_column(int row, int column, Mode mode) {
	if(mode == Mode::SuperHires) {
		const uint8_t *const source = &ram_[SuperHiresPixels + size_t(row) * 160 + size_t(column) * 4];
		if(line_control_ & 0x80) {
			// 640 mode: four pixels a byte, each from its own quarter of the palette; in fill mode each
			// overwrites the entry that a zero in the next pixel's quarter would pick.
			for(int byte = 0; byte < 4; byte++) {
				const uint8_t value = source[byte];
				*pixels_++ = *fill_targets_[3] = palette_[8 + (value >> 6)];
				*pixels_++ = *fill_targets_[0] = palette_[12 + ((value >> 4) & 3)];
				*pixels_++ = *fill_targets_[1] = palette_[0 + ((value >> 2) & 3)];
				*pixels_++ = *fill_targets_[2] = palette_[4 + (value & 3)];
			}
		} else {
			// 320 mode; in fill mode each pixel becomes entry 0, so a zero repeats the pixel before it.
			for(int byte = 0; byte < 4; byte++) {
				const uint8_t value = source[byte];
				*pixels_++ = *fill_targets_[0] = palette_[value >> 4];
				*pixels_++ = *fill_targets_[0] = palette_[value & 15];
			}
		}
		return;
	}

	// The Apple II modes read the text page or the high-resolution page of the row.
	const int page = internal_.store_80 ? 1 : (internal_.page_2 ? 2 : 1);
	const bool text_memory =
	    internal_.text || (internal_.mixed && row >= 160 && row < 192) || !internal_.high_resolution;
	const size_t base = size_t(((row >> 3) & 7) * 0x80 + (row >> 6) * 40) +
	                    (text_memory ? size_t(page * 0x400) : size_t((row & 7) * 0x400 + page * 0x2000));
	const uint8_t main = ram_[base + size_t(column)];
	const uint8_t auxiliary = ram_[0x10000 + base + size_t(column)];

	const auto glyph = [&](uint8_t code) {
		const CharacterZone zone = character_zones_[code >> 6];
		const size_t index = size_t(code & zone.address_mask) * 8 + size_t(row & 7);
		const uint8_t dots = index < character_rom_.size() ? character_rom_[index] : 0;
		for(int bit = 6; bit >= 0; bit--) {
			*pixels_++ = ((dots ^ zone.xor_mask) & (1 << bit)) ? text_foreground_ : text_background_;
		}
	};
	const auto nibble = [&](uint8_t byte) { return (row & 4) ? byte >> 4 : byte & 15; };

	switch(mode) {
	case Mode::Text80Column:
		glyph(auxiliary);
		[[fallthrough]];
	case Mode::Text40Column:
		glyph(main);
		break;

	case Mode::DoubleHiresMonochrome:
		for(int bit = 0; bit < 7; bit++)
			*pixels_++ = (auxiliary & (1 << bit)) ? 0xffff : 0x0000;
		for(int bit = 0; bit < 7; bit++)
			*pixels_++ = (main & (1 << bit)) ? 0xffff : 0x0000;
		break;

	case Mode::Hires: {
		const uint32_t bits = DoubledBits[main & 0x7f];
		if(main & high_resolution_mask_ & 0x80) {
			// Bit 7 delays the byte's dots by one: half a pixel.
			shift_register_ = (bits << 19) | ((shift_register_ >> 31) << 18) | (shift_register_ >> 14);
		} else {
			shift_register_ = (bits << 18) | (shift_register_ >> 14);
		}
		output_colour_column(2 * column + 1);
	} break;

	case Mode::DoubleHires:
		shift_register_ = (uint32_t(main & 0x7f) << 25) | (uint32_t(auxiliary & 0x7f) << 18) | (shift_register_ >> 14);
		output_colour_column(2 * column);
		break;

	case Mode::Lores:
		shift_register_ = (repeated_nibble(nibble(main), (column & 1) ? 2 : 0, 14, 0) << 18) | (shift_register_ >> 14);
		output_colour_column(2 * column + 1);
		break;

	case Mode::DoubleLores: {
		const int start = (column & 1) ? 0 : 2;
		const uint32_t bits =
		    repeated_nibble(nibble(auxiliary), start, 7, 0) | repeated_nibble(nibble(main), start, 7, 7);
		shift_register_ = (bits << 18) | (shift_register_ >> 14);
		output_colour_column(2 * column);
	} break;

	case Mode::WideLores: {
		const uint32_t bits = DoubledBits[(nibble(main) | (nibble(main) << 4)) & 0x7f];
		shift_register_ = (bits << 18) | (shift_register_ >> 14);
		output_colour_column(2 * column + 1);
	} break;

	default:
		break;
	}
}

void Video::output_colour_column(int phase) {
	if(!phase) {
		shift_register_ |= shift_register_ >> 14;
		return;
	}
	// The decoder watches each dot against the one four dots on: while they agree colour is steady;
	// where they differ, it waits out the four dots a change takes to settle.
	for(int k = 0; k < 14; k++) {
		const uint32_t bits = ((shift_register_ >> k) & 1) | (((shift_register_ >> (k + 4)) & 1) << 1);
		decoder_state_ = decoder_table_[decoder_state_ * 4 + bits];
		const uint32_t window = (shift_register_ >> (decoder_state_ + uint32_t(k))) & 0xf;
		const int rotation = (7 * phase + int(decoder_state_) + k + 3) & 3;
		const uint32_t index = ((window << rotation) | (window >> (4 - rotation))) & 0xf;
		*pixels_++ = StandardColours[index];
	}
}

} // namespace Apple::IIgs::Video
