#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The Mullard SAA5050 teletext character generator. It is handed one 7-bit character code per character
// clock; it keeps the teletext attributes of the current line (colours, mosaic graphics, separation, flash,
// conceal, double height, held graphics) and answers with one output word per character: the foreground
// and background colours and the cell's pixels on this scan line, with the neighbouring scan line beside
// them for the chip's character rounding.
//
// A character row is ten glyph rows, drawn over twenty scan lines of an interlaced frame: each field
// shows ten of them, and each line of a field carries two adjacent glyph rows, in an order that depends on
// the field, so that rounding can fill in the diagonals of the other field's line.
//
// It has no clock and no output of its own: the owner calls `begin_frame` at each field, `begin_line` at
// the start of each displayed line, then `add` for each character and `get_output` for its word.
namespace Mullard::SAA5050 {

// Colours are three bits: red 4, green 2, blue 1.
struct Output {
	uint8_t foreground = 0;
	uint8_t background = 0;
	uint8_t row_pixels = 0;          // six pixels, the leftmost in bit 5
	uint8_t adjacent_row_pixels = 0; // the neighbouring glyph row, for rounding only
};
static_assert(sizeof(Output) == 4, "the word is four bytes: foreground, background, then the two pixel rows");

namespace Smoothing {

// Every pair of six-pixel rows, this row's in the top six bits of the index, worked out once.
constexpr uint16_t smooth(int a, int b) {
	uint16_t result = 0;
	for(int k = 0; k < 6; k++) {
		if((a >> k) & 1) result |= uint16_t(3 << (k * 2));
	}
	if(a == b) return result;

	// Rounding fills in half a pixel where a diagonal steps between this row and its neighbour.
	const auto bit = [](int value, int k) { return (value >> k) & 1; };
	for(int k = 3; k >= 0; k--) {
		if(bit(a, k + 1) && bit(b, k) && !bit(b, k + 1)) result |= uint16_t(1 << (k * 2 + 1));
		if(bit(a, k) && bit(b, k + 1) && !bit(b, k)) result |= uint16_t(1 << (k * 2 + 2));
	}
	return result;
}
inline constexpr std::array<uint16_t, 4096> patterns = [] {
	std::array<uint16_t, 4096> table{};
	for(int index = 0; index < 4096; ++index)
		table[size_t(index)] = smooth(index >> 6, index & 0x3f);
	return table;
}();

} // namespace Smoothing

class SAA5050 {
public:
	void begin_frame(bool is_odd_field);
	void begin_line();
	// Takes the next character code (the low seven bits are used) and makes its output word pending.
	void add(uint8_t code) {
		code &= 0x7f;
		if(code < 32) {
			add_control(code);
			return;
		}
		// Only the held mosaic is taken now; the pixels wait until they are asked for.
		has_output_ = true;
		const bool hidden = (flash_ && (frame_counter_ & 0x18) == 0x18) || conceal_;
		if(!hidden && !alpha_mode_ && (code & 0x20)) last_graphic_ = code;
		pending_code_ = code;
		cell_pending_ = true;
	}

	bool has_output() const { return has_output_; }
	// The latest word; it stays available, but is no longer pending.
	Output get_output() {
		has_output_ = false;
		if(cell_pending_) draw_pending_cell();
		return output_;
	}
	// As get_output, for an owner that does not show the word: its pixels need not be worked out.
	void discard_output() { has_output_ = false; }

	// The twelve pixels of a word's line, the leftmost in bit 11: each of the six pixels doubled, with half
	// pixels added where a diagonal crosses between this glyph row and its neighbour.
	static uint16_t smooth_output(Output output) {
		return Smoothing::patterns[size_t(((output.row_pixels & 0x3f) << 6) | (output.adjacent_row_pixels & 0x3f))];
	}

private:
	void add_control(uint8_t code);
	void set_cell_pixels(uint8_t code);

	// A character's pixels are worked out only when its word is asked for: every `add` replaces both rows, so
	// a word nobody asks for before the next is never drawn. `begin_frame` draws one still pending, as it
	// changes what the drawing reads; `begin_line` replaces the word.
	uint8_t pending_code_ = 0;
	bool cell_pending_ = false;
	void draw_pending_cell() {
		cell_pending_ = false;
		set_cell_pixels(pending_code_);
	}

	Output output_{};
	bool has_output_ = false;

	// MARK: - Raster position.
	int row_ = 0;      // scan position within the character row: 0, 2 .. 18
	int next_row_ = 0; // what row_ becomes at the next line
	bool is_odd_field_ = false;
	int frame_counter_ = 0; // fields begun; drives flashing

	// MARK: - Attributes of the line so far.
	bool flash_ = false;
	bool conceal_ = false;
	bool alpha_mode_ = true;
	bool separated_graphics_ = false;
	bool double_height_ = false;
	bool hold_graphics_ = false;
	uint8_t last_graphic_ = 0;

	// MARK: - Double height, across character rows.
	bool double_height_seen_ = false; // in this character row
	int double_height_offset_ = 0;    // 0 for a top-half row, 5 for a bottom-half row
};

} // namespace Mullard::SAA5050
