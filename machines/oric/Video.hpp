#pragma once

// The Oric's video: its ULA walks a 64-microsecond line of 40 character cells, each fetched in one
// processor cycle and shown as six pixels at 6 MHz, over 224 displayed lines of a 312-line (50 Hz) or
// 264-line (60 Hz) field.
//
// Every fetched byte with bits 5 and 6 clear is a serial attribute: it changes the state for the rest of
// the line and shows as a cell of paper.
//   0x00-0x07 ink colour; 0x08-0x0F character set (bit 0 alternate set, bit 1 double height, bit 2 blink);
//   0x10-0x17 paper colour; 0x18-0x1F video mode (bit 1 50 Hz, bit 2 HIRES), which persists across lines.
// Bit 7 of any byte inverts its cell's colours. Ink, paper and character set return to white, black and
// the standard set at the start of every line.
//
// Text mode shows 28 rows of 40 characters from 0xBB80, patterns from 0xB400 (standard) or 0xB800
// (alternate). HIRES mode shows 200 lines of 40 bytes from 0xA000, each byte's low six bits as pixels, then
// three text rows from 0xBF68 whose patterns come from 0x9800 or 0x9C00.

#include "outputs/CRT/CRT.hpp"
#include "utility/HotInline.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace Oric {

class VideoOutput {
public:
	static constexpr int CyclesPerLine = 64;
	static constexpr int CRTCyclesPerCycle = 6;
	static constexpr int DisplayedCells = 40;
	static constexpr int DisplayedLines = 224;
	static constexpr int HiresLines = 200;

	explicit VideoOutput(const uint8_t *ram)
	    : ram_(ram), crt_(CyclesPerLine * CRTCyclesPerCycle, 1, Outputs::Display::VideoStandard::PAL50,
	                      Outputs::Display::InputDataType::RED1_GREEN1_BLUE1) {
		crt_.set_display_type(Outputs::Display::DisplayType::RGB);
		// The picture: the 224 lines that follow the 52 after vertical sync, and the 40 cells that follow the
		// 11 cycles of blank after horizontal sync.
		crt_.set_fixed_framing(
		    crt_.get_rect_for_area(52, DisplayedLines, 11 * CRTCyclesPerCycle, DisplayedCells * CRTCyclesPerCycle));
	}

	// Runs for `cycles` processor cycles.
	VYBRM_HOT_INLINE void run_for(int64_t cycles) {
		while(cycles--)
			step();
	}

	// MARK: - The CRT.

	void set_scan_target(Outputs::Display::ScanTarget *target) { crt_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() const { return crt_.get_scan_status(); }
	void set_display_type(Outputs::Display::DisplayType type) { crt_.set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const { return crt_.get_display_type(); }

	// MARK: - Inspection, for tests.

	int line() const { return line_; }
	// True during the field's vertical sync, which the board feeds to the VIA's CB1 while the tape is idle.
	bool vsync() const { return vsync_; }
	bool is_hires() const { return mode_ & 0x04; }
	bool is_50hz() const { return mode_ & 0x02; }
	int field_lines() const { return is_50hz() ? 312 : 264; }
	// The colours of the most recently completed displayed line, one byte per pixel, 0..7 with bit 0 red,
	// bit 1 green and bit 2 blue, as the hardware numbers them.
	const std::array<uint8_t, DisplayedCells * 6> &line_pixels(int line) const {
		return frame_[size_t(line < 0 || line >= DisplayedLines ? 0 : line)];
	}

private:
	VYBRM_HOT_INLINE void step() {
		if(line_ < DisplayedLines && position_ < DisplayedCells) fetch_cell();

		if(position_ == CyclesPerLine - 1) end_line();
		position_ = (position_ + 1) & (CyclesPerLine - 1);
	}

	void fetch_cell() {
		const int l = line_;
		const uint8_t byte = ram_[uint16_t(row_address_ + position_)];

		uint8_t pattern = 0;
		if(!(byte & 0x60)) {
			const uint8_t value = byte & 7;
			switch((byte >> 3) & 3) {
			case 0:
				ink_ = value;
				break;
			case 1:
				character_set_ = value;
				break;
			case 2:
				paper_ = value;
				break;
			default:
				mode_ = value;
				break;
			}
			update_addresses();
		} else if(hires_here_) {
			pattern = byte & 0x3f;
		} else {
			pattern = ram_[uint16_t(pattern_address_ + (byte & 0x7f) * 8)] & 0x3f;
			if((character_set_ & 4) && (frame_counter_ & 0x10)) pattern = 0;
		}

		uint8_t fg = ink_, bg = paper_;
		if(byte & 0x80) {
			fg ^= 7;
			bg ^= 7;
		}
		// All six pixels at once: each lit bit of the pattern picks the ink's byte, each clear bit the paper's.
		constexpr uint64_t EveryByte = 0x0101'0101'0101'0101;
		const uint64_t lit = PatternMasks[pattern];
		const uint64_t pixels = (lit & (fg * EveryByte)) | (~lit & (bg * EveryByte));
		uint8_t *const target = &frame_[size_t(l)][size_t(position_ * 6)];
		if constexpr(std::endian::native == std::endian::little) {
			// The pixels' bytes already lie in memory order, leftmost first.
			std::memcpy(target, &pixels, 6);
		} else {
			for(size_t c = 0; c < 6; ++c)
				target[c] = uint8_t(pixels >> (c * 8));
		}
	}

	// Where this line's cells and, in text, the patterns' rows come from, as the mode and character set
	// now stand.
	void update_addresses() {
		const int l = line_;
		hires_here_ = (mode_ & 0x04) && l < HiresLines;
		if(hires_here_) {
			row_address_ = uint16_t(0xa000 + l * 40);
		} else if(mode_ & 0x04) {
			row_address_ = uint16_t(0xbf68 + ((l - HiresLines) >> 3) * 40);
		} else {
			row_address_ = uint16_t(0xbb80 + (l >> 3) * 40);
		}
		const uint16_t base =
		    (mode_ & 0x04) ? ((character_set_ & 1) ? 0x9c00 : 0x9800) : ((character_set_ & 1) ? 0xb800 : 0xb400);
		const int row_line = (character_set_ & 2) ? ((l >> 1) & 7) : (l & 7);
		pattern_address_ = uint16_t(base + row_line);
	}

	// Per six-bit pattern, 0xff in each of the bytes 0..5 whose pixel is lit, the leftmost pixel (bit 5) first.
	static constexpr std::array<uint64_t, 64> PatternMasks = [] {
		std::array<uint64_t, 64> masks{};
		for(size_t pattern = 0; pattern < 64; ++pattern)
			for(size_t bit = 0; bit < 6; ++bit)
				if(pattern & (0x20 >> bit)) masks[pattern] |= uint64_t(0xff) << (bit * 8);
		return masks;
	}();

	// The CRT is fed a line at a time: pixels (or blank), then the horizontal blank and sync.
	void end_line() {
		constexpr int pixel_cycles = DisplayedCells * CRTCyclesPerCycle;
		const int lines = field_lines();
		const bool vertical_sync = line_ >= lines - 56 && line_ < lines - 52;
		if(vertical_sync) {
			crt_.output_sync(CyclesPerLine * CRTCyclesPerCycle);
		} else {
			if(line_ < DisplayedLines) {
				const auto &pixels = frame_[size_t(line_)];
				if(uint8_t *const data = crt_.begin_data(pixels.size())) {
					for(size_t c = 0; c < pixels.size(); ++c)
						data[c] = CRTColour[pixels[c]];
					crt_.output_data(pixel_cycles, pixels.size());
				} else {
					crt_.output_blank(pixel_cycles);
				}
			} else {
				crt_.output_blank(pixel_cycles);
			}
			crt_.output_blank(9 * CRTCyclesPerCycle);
			crt_.output_sync(4 * CRTCyclesPerCycle);
			crt_.output_blank(11 * CRTCyclesPerCycle);
		}

		// Ink, paper and character set start every line afresh.
		ink_ = 7;
		paper_ = 0;
		character_set_ = 0;

		++line_;
		if(line_ >= lines) {
			line_ = 0;
			++frame_counter_;
		}
		vsync_ = line_ >= lines - 56 && line_ < lines - 52;
		update_addresses();
	}

	// The hardware's colour numbers (bit 0 red, bit 2 blue) in the CRT's order (bit 2 red, bit 0 blue).
	static constexpr uint8_t CRTColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

	const uint8_t *ram_;
	Outputs::CRT::CRT crt_;
	int position_ = 0, line_ = 0;
	uint8_t ink_ = 7, paper_ = 0, character_set_ = 0, mode_ = 0x02;
	int frame_counter_ = 0;
	bool vsync_ = false;
	bool hires_here_ = false;
	uint16_t row_address_ = 0xbb80, pattern_address_ = 0xb400;
	std::array<std::array<uint8_t, DisplayedCells * 6>, DisplayedLines> frame_{};
};

} // namespace Oric
