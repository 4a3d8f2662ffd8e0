// The SAA5050 driven as a teletext display drives it, its rounded pixels sent through the real CRT, and
// pages of control codes compared with pictures of their cells.

#include "components/SAA5050/SAA5050.hpp"
#include "outputs/CRT/CRT.hpp"

#include "RasterCapture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

using Mullard::SAA5050::SAA5050;

// A field of 312 lines of 640 cycles: sync, back porch, 40 characters of 12 pixels, front porch. Each
// character row of the page takes ten lines; lines 300 to 302 are vertical sync.
class TeletextDisplay {
public:
	static constexpr int Width = 40;

	// The capture is declared before crt_, so it exists before the CRT is built and is destroyed
	// after it; the destructor detaches it while both are still alive.
	TeletextDisplay() { crt_.set_scan_target(&capture); }
	~TeletextDisplay() { crt_.set_scan_target(nullptr); }

	void show(const std::vector<std::vector<uint8_t>> &page, bool odd_field, int fields) {
		for(int field = 0; field < fields; field++) {
			chip_.begin_frame(odd_field);
			for(int line = 0; line < 312; line++) {
				// Sync lines bypass the chip, as do the blank lines below the page: it is told
				// only of lines that carry characters.
				if(line >= 300 && line < 303) {
					crt_.output_sync(640);
					continue;
				}
				// The parts of a line must add up to the 640 cycles given to the CRT: 64 + 56 +
				// 480 + 40.
				crt_.output_sync(64);
				crt_.output_blank(56);
				// Lines past the page are blank rather than data, so the capture's data area ends
				// with the page: seven rows give 70 lines.
				if(size_t(line) < page.size() * 10) {
					draw_line(page[size_t(line / 10)]);
				} else {
					crt_.output_blank(480);
				}
				crt_.output_blank(40);
			}
		}
	}

	RasterCapture capture;

private:
	// Draws one scan line of a character row, so the same codes pass through the chip ten times
	// per row. Short rows are padded with spaces (0x20), which keeps each data span 480 pixels
	// wide.
	void draw_line(const std::vector<uint8_t> &codes) {
		chip_.begin_line();
		uint8_t *const pixels = crt_.begin_data(Width * 12, 1);
		for(size_t column = 0; column < Width; column++) {
			chip_.add(column < codes.size() ? codes[column] : 0x20);
			const auto output = chip_.get_output();
			const uint16_t pattern = SAA5050::smooth_output(output);
			// Bit 11 of the pattern is the leftmost pixel: column 2, bit 3 tests 0x100 and writes
			// sample 27. Without a buffer only the writes are skipped; the chip still receives
			// each code, as its state carries on from one to the next.
			for(int bit = 0; bit < 12; bit++) {
				if(pixels)
					pixels[column * 12 + size_t(bit)] =
					    (pattern & (0x800 >> bit)) ? output.foreground : output.background;
			}
		}
		// 480 cycles for 480 samples: one pixel per cycle, so a column of the capture is a pixel.
		crt_.output_data(Width * 12, Width * 12);
	}

	Outputs::CRT::CRT crt_{640, 1, Outputs::Display::VideoStandard::PAL50,
	                       Outputs::Display::InputDataType::RED1_GREEN1_BLUE1};
	SAA5050 chip_;
};

// Black, blue, green, cyan, red, magenta, yellow, white.
const std::map<uint32_t, char> teletext_legend = {{0, '.'}, {1, 'B'}, {2, 'G'}, {3, 'C'},
                                                  {4, 'R'}, {5, 'M'}, {6, 'Y'}, {7, 'W'}};

// Cell shapes, ten lines of twelve pixels of one even field, '#' lit.
using Shape = std::array<std::string, 10>;

const Shape blank = {"............", "............", "............", "............", "............",
                     "............", "............", "............", "............", "............"};
const Shape letter_a = {"............", ".....####...", "...###..###.", "..##......##", "..##......##",
                        "..##########", "..##......##", "..##......##", "............", "............"};
// The odd field's lines lie between the even field's: line n here belongs just below line n of
// letter_a.
const Shape letter_a_odd_field = {"......##....", "....######..", "..###....###", "..##......##", "..##########",
                                  "..##......##", "..##......##", "............", "............", "............"};
const Shape double_a_top = {"............", "......##....", ".....####...", "....######..", "...###..###.",
                            "..###....###", "..##......##", "..##......##", "..##......##", "..##########"};
const Shape double_a_bottom = {"..##########", "..##......##", "..##......##", "..##......##", "..##......##",
                               "............", "............", "............", "............", "............"};

// Mosaics by band, top to bottom, each band's left and right blocks as "##", "#.", ".#" or "..".
Shape mosaic(const std::string &top, const std::string &middle, const std::string &bottom, bool separated) {
	// Expands two block marks to twelve pixels, six for each: contiguous "#." gives
	// "######......".
	const auto band = [separated](const std::string &blocks) {
		const std::string left = separated ? "..####" : "######", right = separated ? "..####" : "######";
		return (blocks[0] == '#' ? left : std::string(6, '.')) + (blocks[1] == '#' ? right : std::string(6, '.'));
	};
	Shape shape;
	for(size_t line = 0; line < 10; line++) {
		// The bands are three, four and three lines high: 0 to 2, 3 to 6 and 7 to 9.
		shape[line] = band(line < 3 ? top : (line < 7 ? middle : bottom));
		// Separated mosaics lose the last line of each band.
		if(separated && (line == 3 || line == 6 || line == 9)) shape[line] = std::string(12, '.');
	}
	return shape;
}

// The colours are characters of teletext_legend, not colour numbers.
struct Cell {
	Shape shape;
	char foreground, background;
};

// Joins cells side by side into ten strings, in the form captured_row returns. A blank cell's
// foreground never reaches the text, and a cell with equal colours comes out uniform whatever its
// shape, so such cells check only the background.
std::vector<std::string> row_of(const std::vector<Cell> &cells) {
	std::vector<std::string> lines(10);
	for(const auto &cell : cells) {
		for(size_t line = 0; line < 10; line++) {
			for(const char c : cell.shape[line])
				lines[line].push_back(c == '#' ? cell.foreground : cell.background);
		}
	}
	return lines;
}

// Lines `row` x 10 onwards of the captured picture, `cells` characters wide.
std::vector<std::string> captured_row(const TeletextDisplay &display, size_t row, size_t cells) {
	// The data area begins at the first line with data, so page row 0 is at the top whatever the
	// position of the picture in the frame.
	const auto picture = RasterCapture::as_text(display.capture.data_area(), teletext_legend, cells * 12);
	// A picture too short for this row gives an empty result, which fails the comparison instead
	// of reading past the end.
	if(picture.size() < (row + 1) * 10) return {};
	return std::vector<std::string>(picture.begin() + ptrdiff_t(row * 10), picture.begin() + ptrdiff_t(row * 10 + 10));
}

} // namespace

// A mosaic code lights its blocks through bits 0 to 4 and 6, left to right and top to bottom: 0x39
// has bits 0, 3 and 4, hence "#.", ".#", "#.". Bit 5 marks it as a mosaic; 0x41 lacks it and stays
// a letter. Rows with no colour code expect white on black, whatever the row above selected. The
// order of the cases matters around the double-height pair, whose second row depends on the first.
TEST(SAA5050, ControlCodes) {
	struct Case {
		const char *name;
		std::vector<uint8_t> codes;
		std::vector<Cell> cells;
	};
	// Each row of the page is one case; rows 3 and 4 are the two halves of a double-height row.
	const std::vector<Case> page = {
	    {"alphanumeric colours and new background",
	     {0x01, 0x41, 0x1d, 0x02, 0x41},
	     {{blank, 'R', '.'}, {letter_a, 'R', '.'}, {blank, 'R', 'R'}, {blank, 'G', 'R'}, {letter_a, 'G', 'R'}}},
	    {"contiguous and separated mosaics; capitals show through",
	     {0x11, 0x7f, 0x1a, 0x7f, 0x19, 0x39, 0x41},
	     {{blank, 'R', '.'},
	      {mosaic("##", "##", "##", false), 'R', '.'},
	      {blank, 'R', '.'},
	      {mosaic("##", "##", "##", true), 'R', '.'},
	      {blank, 'R', '.'},
	      {mosaic("#.", ".#", "#.", false), 'R', '.'},
	      {letter_a, 'R', '.'}}},
	    {"held graphics from the hold code's own cell, through colour and background changes, until after release",
	     {0x11, 0x33, 0x1e, 0x13, 0x1e, 0x1d, 0x1f, 0x1c, 0x1e},
	     {{blank, 'R', '.'},
	      {mosaic("##", "..", "#.", false), 'R', '.'},
	      {mosaic("##", "..", "#.", false), 'R', '.'},
	      {mosaic("##", "..", "#.", false), 'Y', '.'},
	      {mosaic("##", "..", "#.", false), 'Y', '.'},
	      {mosaic("##", "..", "#.", false), 'Y', 'Y'},
	      {mosaic("##", "..", "#.", false), 'Y', 'Y'},
	      {blank, 'Y', '.'},
	      {blank, 'Y', '.'}}},
	    {"double height, top half; normal height beside it",
	     {0x0d, 0x41, 0x0c, 0x41},
	     {{blank, 'W', '.'}, {double_a_top, 'W', '.'}, {blank, 'W', '.'}, {letter_a, 'W', '.'}}},
	    {"double height, bottom half; normal height there is hidden",
	     {0x0d, 0x41, 0x0c, 0x41},
	     {{blank, 'W', '.'}, {double_a_bottom, 'W', '.'}, {blank, 'W', '.'}, {blank, 'W', '.'}}},
	    {"after the pair, normal height again", {0x41}, {{letter_a, 'W', '.'}}},
	    {"concealed text, revealed by the next colour",
	     {0x18, 0x41, 0x07, 0x41},
	     {{blank, 'W', '.'}, {blank, 'W', '.'}, {blank, 'W', '.'}, {letter_a, 'W', '.'}}},
	};

	std::vector<std::vector<uint8_t>> codes;
	for(const auto &row : page)
		codes.push_back(row.codes);
	TeletextDisplay display;
	display.show(codes, false, 5);

	// Stops here on a wrong height, since the row offsets used below would then be meaningless.
	ASSERT_EQ(display.capture.data_area().size(), page.size() * 10);
	for(size_t row = 0; row < page.size(); row++) {
		SCOPED_TRACE(page[row].name);
		// Only the cells a case lists are compared; the padding to their right is not.
		EXPECT_EQ(captured_row(display, row, page[row].cells.size()), row_of(page[row].cells));
	}
}

TEST(SAA5050, OddFieldsShowTheOtherGlyphRows) {
	TeletextDisplay display;
	// All five fields are odd, so the latest captured frame shows the odd glyph rows.
	display.show({{0x41}}, true, 5);
	EXPECT_EQ(captured_row(display, 0, 1), row_of({{letter_a_odd_field, 'W', '.'}}));
}

TEST(SAA5050, FlashingCellsVanishForEightFieldsInThirtyTwo) {
	SAA5050 chip;
	// Counting from 1 matches the number of begin_frame calls made on this new chip. Over two
	// periods of 32, the cell must vanish in fields 24 to 31 and 56 to 63, where both bits of 0x18
	// are set.
	for(int field = 1; field <= 64; field++) {
		chip.begin_frame(false);
		chip.begin_line();
		chip.begin_line(); // glyph row 1 of the solid block
		chip.add(0x08);
		chip.add(0x7f);
		// The output read is that of the last code added, the block after the flash code.
		EXPECT_EQ(chip.get_output().row_pixels != 0, (field & 0x18) != 0x18) << field;
	}
}
