// The MC6847 drawn through the real CRT: screen memory built here, every mode rendered and compared with
// small pictures of its top-left corner.

#include "components/6847/6847.hpp"

#include "RasterCapture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Motorola::MC6847::FrameTiming;

// Screen memory addressed directly by the chip's display-address count, as a plain counter would: the
// byte for column c of character or graphics row r is at r x (bytes per row) + c.
struct Memory {
	// Starts all zero, so a test writes just the bytes it cares about. The size is a power of two,
	// which lets read_video wrap an address with a mask: 0x2000 reads byte 0.
	std::array<uint8_t, 8192> ram{};
	int line_starts = 0;
	int field_starts = 0;

	uint8_t read_video(uint16_t display_address) { return ram[display_address & 0x1fff]; }
	// Nothing to do here, because read_video uses the address it is handed and keeps no count of
	// its own.
	void advance_video(uint16_t) {}
	void start_line() { ++line_starts; }
	void start_field() { ++field_starts; }
};
struct NoMapper {};

// Memory fills two of the template's roles, which is why one object is passed twice when a chip is
// built.
template <FrameTiming timing> using VDG = Motorola::MC6847::MC6847<timing, Memory, Memory, NoMapper>;

// Colours as the capture reads them: red, green and blue bytes, first byte lowest.
constexpr uint32_t rgb(uint32_t rrggbb) { return (rrggbb >> 16) | (rrggbb & 0xff00) | ((rrggbb & 0xff) << 16); }

// Keys are exact colours in the capture's byte order: rgb(0xf0b040) is 0x40b0f0, drawn as 'O'.
// Lower-case g and o are the dark partners of G and O, so a text cell and its inverse swap case.
const std::map<uint32_t, char> legend = {
    {rgb(0x000000), '.'}, {rgb(0x106010), 'g'}, {rgb(0x28e028), 'G'}, {rgb(0xf0b040), 'O'},
    {rgb(0x803010), 'o'}, {rgb(0xf0f0f0), 'W'}, {rgb(0xf0f070), 'Y'}, {rgb(0x2020d8), 'B'},
    {rgb(0xa82020), 'R'}, {rgb(0x28a8a8), 'C'}, {rgb(0xd361fa), 'M'}, {rgb(0xf08828), 'n'},
};

// The defaults describe plain internal text. Designated initialisers must follow the order of
// declaration, so moving a field breaks the tests that name several.
struct Mode {
	bool graphics = false, semigraphics = false, int_ext = false, invert = false;
	uint8_t graphics_mode = 0;
	bool css = false;
};

// Member order matters: memory is constructed before the chip that is given it, and capture,
// declared last, is destroyed first.
template <FrameTiming timing> struct VDGRig {
	Memory memory;
	VDG<timing> vdg{memory, memory};
	RasterCapture capture;

	VDGRig() { vdg.set_scan_target(&capture); }
	// Runs before any member is destroyed, so the chip no longer points at capture when capture
	// goes.
	~VDGRig() { vdg.set_scan_target(nullptr); }

	void set_mode(const Mode &mode) {
		vdg.set_mode(mode.graphics, mode.semigraphics, mode.int_ext, mode.invert, mode.graphics_mode, mode.css);
	}
	// To the start of the next frame.
	void run_to_frame_start() { vdg.run_for(Cycles(VDG<timing>::FrameLength - vdg.frame_position())); }
	// Whole frames, for the CRT to settle and the capture to fill.
	void run_frames(int frames) {
		// At a frame position of 0 this runs a whole frame rather than none, so the total may be
		// one frame more than asked for.
		run_to_frame_start();
		// Widened to 64 bits before the multiplication, so a large frame count can't overflow an
		// int.
		vdg.run_for(Cycles(int64_t(VDG<timing>::FrameLength) * frames));
	}
	std::vector<std::string> picture(size_t columns, size_t rows) const {
		return RasterCapture::as_text(capture.data_area(), legend, columns, rows);
	}
};

} // namespace

TEST(MC6847, DisplayIs256By192SamplesInsideTheBorder) {
	for(const bool pal : {false, true}) {
		SCOPED_TRACE(pal ? "312 lines" : "262 lines");
		// The timing is a template argument, so each branch has its own rig type. The results are
		// kept out here because the rig ends with its branch.
		std::vector<std::vector<uint32_t>> area;
		std::vector<uint32_t> border;
		if(pal) {
			VDGRig<FrameTiming::PAL> rig;
			// With memory all zero, mode 7 draws 0x106010 everywhere, a different colour from the
			// 0x28e028 expected of the border.
			rig.set_mode({.graphics = true, .graphics_mode = 7});
			rig.run_frames(4);
			area = rig.capture.data_area();
			border = rig.capture.level_values();
		} else {
			VDGRig<FrameTiming::NTSC> rig;
			rig.set_mode({.graphics = true, .graphics_mode = 7});
			rig.run_frames(4);
			area = rig.capture.data_area();
			border = rig.capture.level_values();
		}
		ASSERT_EQ(area.size(), 192u);
		for(const auto &row : area)
			ASSERT_EQ(row.size(), 256u);
		// A list of one value: the whole border must be that single colour.
		EXPECT_EQ(border, std::vector<uint32_t>{rgb(0x28e028)});
	}
}

TEST(MC6847, TextAndSemigraphics) {
	struct Case {
		const char *name;
		Mode mode;
		std::vector<uint8_t> bytes; // the first character row's first bytes
		std::vector<std::string> picture;
	};
	// In four-block cells bits 4-6 choose the colour and bits 3-0 the blocks, top left first: 0x99
	// is colour 1 (Y) with 1001, top left and bottom right. In six-block cells bits 6-7 choose the
	// colour and bits 5-0 the blocks: 0xa4 is colour 2 (B) with 100100, top left and middle right.
	// The colour set adds 4, turning B into M.
	const std::vector<Case> cases = {
	    {"bit 6 inverts: 'A' plain, then inverse",
	     {},
	     {0x01, 0x41},
	     {
	         "ggggggggGGGGGGGG",
	         "ggggggggGGGGGGGG",
	         "ggggggggGGGGGGGG",
	         "ggggGgggGGGGgGGG",
	         "gggGgGggGGGgGgGG",
	         "ggGgggGgGGgGGGgG",
	         "ggGgggGgGGgGGGgG",
	         "ggGGGGGgGGgggggG",
	         "ggGgggGgGGgGGGgG",
	         "ggGgggGgGGgGGGgG",
	         "ggggggggGGGGGGGG",
	         "ggggggggGGGGGGGG",
	     }},
	    {"the other colour set, with INV set",
	     {.invert = true, .css = true},
	     {0x00, 0x60},
	     {
	         "ooooooooOOOOOOOO",
	         "ooooooooOOOOOOOO",
	         "ooooooooOOOOOOOO",
	         "oooOOOooOOOOOOOO",
	         "ooOoooOoOOOOOOOO",
	         "ooooooOoOOOOOOOO",
	         "oooOOoOoOOOOOOOO",
	         "ooOoOoOoOOOOOOOO",
	         "ooOoOoOoOOOOOOOO",
	         "oooOOOooOOOOOOOO",
	         "ooooooooOOOOOOOO",
	         "ooooooooOOOOOOOO",
	     }},
	    {"external characters are solid",
	     {.int_ext = true},
	     {0x01, 0x41},
	     std::vector<std::string>(12, "gggggggggggggggg")},
	    {"four-block semigraphics from data bit 7, whatever A/S says",
	     {},
	     {0x99, 0xba},
	     {
	         "YYYY....RRRR....",
	         "YYYY....RRRR....",
	         "YYYY....RRRR....",
	         "YYYY....RRRR....",
	         "YYYY....RRRR....",
	         "YYYY....RRRR....",
	         "....YYYYRRRR....",
	         "....YYYYRRRR....",
	         "....YYYYRRRR....",
	         "....YYYYRRRR....",
	         "....YYYYRRRR....",
	         "....YYYYRRRR....",
	     }},
	    {"six-block semigraphics",
	     {.semigraphics = true, .int_ext = true},
	     {0xa4, 0x49},
	     {
	         "BBBB............",
	         "BBBB............",
	         "BBBB............",
	         "BBBB............",
	         "....BBBBYYYY....",
	         "....BBBBYYYY....",
	         "....BBBBYYYY....",
	         "....BBBBYYYY....",
	         "............YYYY",
	         "............YYYY",
	         "............YYYY",
	         "............YYYY",
	     }},
	    {"six-block semigraphics take colours 4-7 from the colour set",
	     {.semigraphics = true, .int_ext = true, .css = true},
	     {0xa4, 0x49},
	     {
	         "MMMM............",
	         "MMMM............",
	         "MMMM............",
	         "MMMM............",
	         "....MMMMCCCC....",
	         "....MMMMCCCC....",
	         "....MMMMCCCC....",
	         "....MMMMCCCC....",
	         "............CCCC",
	         "............CCCC",
	         "............CCCC",
	         "............CCCC",
	     }},
	};

	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		VDGRig<FrameTiming::NTSC> rig;
		for(size_t c = 0; c < test.bytes.size(); c++)
			rig.memory.ram[c] = test.bytes[c];
		// The next character row: spaces, plain then inverse.
		rig.memory.ram[32] = 0x20;
		// Text rows are 32 bytes long, so bytes 32 and 33 sit directly below the first two cells.
		// 0x60 is the space 0x20 with the inverting bit 6 set.
		rig.memory.ram[33] = 0x60;
		rig.set_mode(test.mode);
		rig.run_frames(3);

		auto expected = test.picture;
		// A thirteenth line, taken from the row below, shows that a cell is exactly 12 lines high.
		// It is left out for external characters and six-block cells, where 0x20 and 0x60 are not
		// drawn as blank text.
		if(!test.mode.int_ext && !test.mode.semigraphics) {
			const char plain = test.mode.css ? 'O' : 'g', inverse = test.mode.css ? 'o' : 'G';
			const bool swap = test.mode.invert;
			// With css and invert both set this gives eight 'o' and then eight 'O'; with neither,
			// eight 'g' and then eight 'G'.
			expected.push_back(std::string(8, swap ? inverse : plain) + std::string(8, swap ? plain : inverse));
		}
		EXPECT_EQ(rig.picture(16, expected.size()), expected);
		EXPECT_EQ(rig.capture.level_values(), std::vector<uint32_t>{rgb(0x000000)});
	}
}

TEST(MC6847, GraphicsModes) {
	struct Case {
		uint8_t mode;
		bool css;
		int lines_per_row;
		int bytes_per_row;
		// Sixteen samples of each row. A 16-byte row spreads each byte over 16 samples, so only
		// its first byte shows; a 32-byte row gives 8 samples a byte and shows both. In mode 2,
		// 0x1b is 00 01 10 11, hence WWCCMMnn, and 0xe4 is the reverse.
		std::string first_row, second_row;
	};
	// Row 0 holds 0x1b, 0xe4; row 1 holds 0xf0, 0x0f.
	const Case cases[] = {
	    {0, false, 3, 16, "GGGGYYYYBBBBRRRR", "RRRRRRRRGGGGGGGG"},
	    {1, false, 3, 16, "ggggggGGGGggGGGG", "GGGGGGGGgggggggg"},
	    {2, true, 3, 32, "WWCCMMnnnnMMCCWW", "nnnnWWWWWWWWnnnn"},
	    {3, true, 2, 16, "......WWWW..WWWW", "WWWWWWWW........"},
	    {4, false, 2, 32, "GGYYBBRRRRBBYYGG", "RRRRGGGGGGGGRRRR"},
	    {5, false, 1, 16, "ggggggGGGGggGGGG", "GGGGGGGGgggggggg"},
	    {6, true, 1, 32, "WWCCMMnnnnMMCCWW", "nnnnWWWWWWWWnnnn"},
	    {7, false, 1, 32, "gggGGgGGGGGggGgg", "GGGGggggggggGGGG"},
	};

	for(const auto &test : cases) {
		SCOPED_TRACE("mode " + std::to_string(test.mode));
		VDGRig<FrameTiming::NTSC> rig;
		rig.memory.ram[0] = 0x1b;
		rig.memory.ram[1] = 0xe4;
		rig.memory.ram[size_t(test.bytes_per_row)] = 0xf0;
		rig.memory.ram[size_t(test.bytes_per_row) + 1] = 0x0f;
		rig.set_mode({.graphics = true, .graphics_mode = test.mode, .css = test.css});
		rig.run_frames(3);

		// The first row repeated lines_per_row times and then one line of the second pins the row
		// height: a row one line too short or too long fails.
		std::vector<std::string> expected(size_t(test.lines_per_row), test.first_row);
		expected.push_back(test.second_row);
		EXPECT_EQ(rig.picture(16, expected.size()), expected);
		EXPECT_EQ(rig.capture.level_values(), std::vector<uint32_t>{test.css ? rgb(0xf0f0f0) : rgb(0x28e028)});
	}
}

TEST(MC6847, LeavingGraphicsRestartsTheTextRow) {
	VDGRig<FrameTiming::NTSC> rig;
	rig.memory.ram.fill(0x01); // 'A' everywhere
	rig.set_mode({.graphics = true, .graphics_mode = 0});
	rig.run_frames(3);

	// Line 100 is the second of a three-line graphics row; the text that follows starts its cell afresh.
	rig.run_to_frame_start();
	rig.vdg.run_for(Cycles(100 * 456));
	rig.set_mode({});
	// 100 + 162 lines complete the 262-line frame, so the capture holds graphics above the change
	// and text below it.
	rig.vdg.run_for(Cycles(162 * 456));

	const auto lines = rig.picture(8, 192);
	ASSERT_EQ(lines.size(), 192u);
	for(int line = 100; line < 103; line++)
		EXPECT_EQ(lines[size_t(line)], "gggggggg") << line;
	EXPECT_EQ(lines[103], "ggggGggg");
	EXPECT_EQ(lines[104], "gggGgGgg");
}

TEST(MC6847, FieldAndLineStartsReachTheAddressCounter) {
	VDGRig<FrameTiming::NTSC> ntsc;
	ntsc.run_to_frame_start();
	// Starts counted on the way to the frame's beginning are taken as the baseline, so only
	// differences are checked.
	const int lines = ntsc.memory.line_starts, fields = ntsc.memory.field_starts;
	ntsc.vdg.run_for(Cycles(223 * 456));
	EXPECT_EQ(ntsc.memory.field_starts, fields);
	// One more cycle catches the field start at its boundary: none within 223 whole lines, one in
	// the first cycle after them.
	ntsc.vdg.run_for(Cycles(1));
	EXPECT_EQ(ntsc.memory.field_starts, fields + 1);
	// Takes off the single cycle already run, so that 223 + 39 lines make exactly one frame of 262
	// line starts.
	ntsc.vdg.run_for(Cycles(39 * 456 - 1));
	EXPECT_EQ(ntsc.memory.line_starts, lines + 262);

	VDGRig<FrameTiming::PAL> pal;
	pal.run_to_frame_start();
	const int pal_fields = pal.memory.field_starts;
	pal.vdg.run_for(Cycles(248 * 456));
	EXPECT_EQ(pal.memory.field_starts, pal_fields);
	pal.vdg.run_for(Cycles(1));
	EXPECT_EQ(pal.memory.field_starts, pal_fields + 1);
}

TEST(MC6847, LineTimingIsTheDatasheets) {
	// 228 cycles of the 3.58 MHz clock a line, counted in halves; the CRT expects exactly that, with the
	// colour subcarrier at the chip's own clock.
	VDGRig<FrameTiming::NTSC> rig;
	const auto &modals = rig.vdg.crt().modals();
	EXPECT_EQ(modals.cycles_per_line, 456);
	// Cross-multiplied to stay in integers: any fraction equal to 228 colour cycles a line passes,
	// whether or not it is in lowest terms.
	EXPECT_EQ(modals.colour_cycle_numerator * 2, modals.colour_cycle_denominator * 456);

	// Horizontal sync as the machines' PIAs read it.
	using Chip = VDG<FrameTiming::NTSC>;
	EXPECT_TRUE(Chip::get_horizontal_sync(0));
	EXPECT_TRUE(Chip::get_horizontal_sync(72));
	EXPECT_FALSE(Chip::get_horizontal_sync(73));
	EXPECT_EQ(Chip::cycles_until_horizontal_sync_change(0), 72);
	// 72 + 384 = 456, so the second change falls at the end of the line, as does 455 + 1 below.
	EXPECT_EQ(Chip::cycles_until_horizontal_sync_change(72), 384);
	EXPECT_EQ(Chip::cycles_until_horizontal_sync_change(455), 1);
}

TEST(MC6847, RunsMayEndAnywhere) {
	// The same frame in odd-sized pieces as in one.
	VDGRig<FrameTiming::NTSC> whole, pieces;
	for(auto *rig : {&whole, &pieces}) {
		// 37 is odd, so each 256 bytes hold every value once; 512 bytes fill the first 16 rows of
		// this 32-byte mode.
		for(size_t c = 0; c < 512; c++)
			rig->memory.ram[c] = uint8_t(c * 37);
		rig->set_mode({.graphics = true, .graphics_mode = 2});
		rig->run_frames(2);
	}
	whole.vdg.run_for(Cycles(2 * 262 * 456));
	for(int64_t run = 0; run < 2 * 262 * 456;) {
		// Steps vary from 1 to 97 cycles, beginning 1, 2, 4, 8. The last is cut short so that both
		// chips stop at the same cycle.
		const int64_t step = std::min<int64_t>(1 + (run % 97), 2 * 262 * 456 - run);
		pieces.vdg.run_for(Cycles(step));
		run += step;
	}
	EXPECT_EQ(pieces.capture.data_area(), whole.capture.data_area());
}

TEST(MC6847, ScanTargetMayChangeMidLine) {
	// The pixels of the line in progress go on into the new target; nothing is written to the old one.
	Memory memory;
	VDG<FrameTiming::NTSC> vdg(memory, memory);
	// Held by pointer so that it can be destroyed while the chip is still running.
	auto first = std::make_unique<RasterCapture>();
	RasterCapture second;
	vdg.set_scan_target(first.get());
	// Reaches the next frame, then ten lines and 200 of the 456 cycles of the line after, so the
	// change comes partway through a displayed line.
	vdg.run_for(Cycles(VDG<FrameTiming::NTSC>::FrameLength - vdg.frame_position() + 10 * 456 + 200));
	vdg.set_scan_target(&second);
	// Must follow the change of target. Once the capture is gone, a late write to it would touch
	// freed memory.
	first.reset();
	vdg.run_for(Cycles(3 * VDG<FrameTiming::NTSC>::FrameLength));
	EXPECT_EQ(second.data_area().size(), 192u);
	// second is declared after the chip and so destroyed before it; detaching first leaves the
	// chip no dangling target.
	vdg.set_scan_target(nullptr);
}
