// The TMS9918A: its ports and access queue, the memory schedule's CPU slots, the frame interrupt, and every
// mode drawn from a VRAM image through the real CRT.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "VDPFixture.hpp"
#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace TMS9918Test {

using namespace VDPTest;
using VDP = TMS9918<Personality::TMS9918A>;

namespace {

// A VDP with its CRT connected to a capture target.
struct Chip {
	VDP vdp;
	CaptureScanTarget target;
	Chip() { vdp.set_scan_target(&target); }
	~Chip() { vdp.set_scan_target(nullptr); }
};

// Runs long enough for any queued access to be served.
void settle(VDP &vdp) { vdp.run_for(HalfCycles(2 * HalfCyclesPerLine)); }

} // namespace

// MARK: - Ports.

TEST(TMS9918Ports, AccessQueue) {
	Chip chip;
	VDP &vdp = chip.vdp;
	fill(vdp, 0, 0x4000, 0);

	// Write set-up queues nothing; two data writes before a slot: the second replaces the first, at the
	// address that was current.
	vdp.write(1, 0x00);
	vdp.write(1, 0x41);
	EXPECT_FALSE(vdp.peek_access_pending());
	vdp.write(0, 0xAA);
	vdp.write(0, 0xBB);
	settle(vdp);
	EXPECT_EQ(vdp.memory(0x100), 0xBB);
	EXPECT_EQ(vdp.memory(0x101), 0x00);

	// The next write goes to the following address.
	vdp.write(0, 0xCC);
	settle(vdp);
	EXPECT_EQ(vdp.memory(0x101), 0xCC);

	// A read set-up fetches ahead and advances the address before the first data read.
	load(vdp, 0x200, {0x11, 0x22, 0x33});
	vdp.write(1, 0x00);
	vdp.write(1, 0x02);
	settle(vdp);
	EXPECT_EQ(vdp.read(0), 0x11);
	// Reading twice before a slot returns the same byte twice.
	EXPECT_EQ(vdp.read(0), 0x11);
	settle(vdp);
	EXPECT_EQ(vdp.read(0), 0x22);
	settle(vdp);
	EXPECT_EQ(vdp.read(0), 0x33);

	// The address register wraps from 0x3FFF to VRAM 0.
	vdp.write(1, 0xFF);
	vdp.write(1, 0x7F);
	vdp.write(0, 0x5A);
	settle(vdp);
	vdp.write(0, 0xA5);
	settle(vdp);
	EXPECT_EQ(vdp.memory(0x3FFF), 0x5A);
	EXPECT_EQ(vdp.memory(0x0000), 0xA5);
}

TEST(TMS9918Ports, ControlLatch) {
	Chip chip;
	VDP &vdp = chip.vdp;

	// The first control byte sets the low address byte at once.
	vdp.write(1, 0x00);
	vdp.write(1, 0x43);
	vdp.write(1, 0x10);
	vdp.write(0, 0x77);
	settle(vdp);
	EXPECT_EQ(vdp.memory(0x310), 0x77);

	// A status read between the two bytes resets the latch: the next byte is a first byte again.
	vdp.write(1, 0x20);
	vdp.read(1);
	vdp.write(1, 0x00);
	vdp.write(1, 0x43);
	vdp.write(0, 0x88);
	settle(vdp);
	EXPECT_EQ(vdp.memory(0x300), 0x88);

	// Register numbers repeat every eight: register 9 is register 1, here enabling the frame interrupt.
	EXPECT_EQ(vdp.get_next_sequence_point(), HalfCycles::max());
	set_register(vdp, 9, 0x60);
	EXPECT_NE(vdp.get_next_sequence_point(), HalfCycles::max());
}

// MARK: - The memory schedule.

namespace {

struct TimingCase {
	const char *name;
	uint8_t register1;
	int shortest, longest; // VDP cycles from the access to its effect.
};

// Queues a write with the fetch side at (row, column) and counts cycles until it has been served.
int access_wait(VDP &vdp, int row, int column) {
	run_to_fetch_position(vdp, row, column);
	vdp.write(0, 0);
	int waited = 0;
	while(vdp.peek_access_pending()) {
		const auto before = vdp.peek_fetch_position();
		vdp.run_for(HalfCycles(1));
		const auto after = vdp.peek_fetch_position();
		waited += (after.row - before.row) * 342 + after.column - before.column;
		if(after.row < before.row) waited += 262 * 342;
	}
	return waited;
}

} // namespace

TEST(TMS9918Schedule, CPUAccessWaitInEveryLineMode) {
	const TimingCase cases[] = {
	    {"text", 0x50, 8, 13},
	    {"character", 0x40, 8, 39},
	    {"refresh (display off)", 0x00, 8, 11},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		VDP vdp;
		set_register(vdp, 1, test.register1);
		vdp.run_for(HalfCycles(262 * HalfCyclesPerLine));

		// Every column of a line, each on its own row of pixels so that time only moves forward.
		int shortest = 1000, longest = 0;
		for(int column = 0; column < 342; column++) {
			const int row = 10 + (column % 171);
			const int wait = access_wait(vdp, row, column);
			shortest = std::min(shortest, wait);
			longest = std::max(longest, wait);
		}
		EXPECT_EQ(shortest, test.shortest);
		EXPECT_EQ(longest, test.longest);
	}
}

TEST(TMS9918Schedule, AccessSlotsOfACharacterLine) {
	VDP vdp;
	set_register(vdp, 1, 0x40);
	vdp.run_for(HalfCycles(262 * HalfCyclesPerLine));

	// At column 50 the access may be served from column 56: slot 28 serves it, complete at column 58.
	EXPECT_EQ(access_wait(vdp, 20, 50), 8);
	// At column 52 slot 28 is too early; the next CPU slot is 44, complete at column 90.
	EXPECT_EQ(access_wait(vdp, 21, 52), 38);
	// Late in a line the access carries over to slot 1 of the next, complete at its column 4.
	EXPECT_EQ(access_wait(vdp, 22, 338), 8);
}

TEST(TMS9918Schedule, TextNameLatchSurvivesACutLine) {
	// A run stops between the name read (slot 30) and the pattern read (slot 32) of column 0; the name
	// table is rewritten meanwhile. The pattern read still uses the name latched before the cut.
	Chip chip;
	VDP &vdp = chip.vdp;
	set_register(vdp, 1, 0x50);
	set_register(vdp, 2, 0x00);
	set_register(vdp, 4, 0x01);
	set_register(vdp, 7, 0xF1);
	fill(vdp, 0, 0x4000, 0);
	vdp.memory(0) = 1;
	vdp.memory(0x800 + 8) = 0xFC; // Name 1, row 0: six pixels set.
	vdp.run_for(HalfCycles(262 * HalfCyclesPerLine));

	run_to_fetch_position(vdp, 0, 62);
	vdp.memory(0) = 0;
	chip.target.clear();
	vdp.run_for(HalfCycles(HalfCyclesPerLine));
	ASSERT_FALSE(chip.target.pixel_lines.empty());
	EXPECT_EQ(picture_row(chip.target.pixel_lines[0], 0, 6, tms_colour), "FFFFFF");
}

// MARK: - Interrupts.

TEST(TMS9918Interrupts, FrameInterruptAtColumn313OfRow192) {
	VDP vdp;
	set_register(vdp, 1, 0x60);
	const HalfCycles until = vdp.get_next_sequence_point();
	ASSERT_LT(until.as_integral(), 262 * HalfCyclesPerLine + 1);

	vdp.run_for(until - HalfCycles(1));
	EXPECT_FALSE(vdp.get_interrupt_line());
	vdp.run_for(HalfCycles(1));
	EXPECT_TRUE(vdp.get_interrupt_line());
	EXPECT_EQ(vdp.peek_fetch_position().row, 192);
	EXPECT_EQ(vdp.peek_fetch_position().column, 313);

	// While the flag is up nothing can change the output but a read; reading clears bits 7..5 only.
	EXPECT_EQ(vdp.get_next_sequence_point(), HalfCycles::max());
	const uint8_t status = vdp.read(1);
	EXPECT_EQ(status & 0x80, 0x80);
	EXPECT_EQ(vdp.peek_status(), status & 0x1F);
	EXPECT_FALSE(vdp.get_interrupt_line());

	// A whole frame to the next one.
	EXPECT_EQ(vdp.get_next_sequence_point(), HalfCycles(262 * HalfCyclesPerLine));
}

TEST(TMS9918Interrupts, FlagIsSetWithInterruptsDisabled) {
	VDP vdp;
	set_register(vdp, 1, 0x40);
	EXPECT_EQ(vdp.get_next_sequence_point(), HalfCycles::max());
	vdp.run_for(HalfCycles(262 * HalfCyclesPerLine));
	EXPECT_EQ(vdp.peek_status() & 0x80, 0x80);
	EXPECT_FALSE(vdp.get_interrupt_line());
	// Enabling interrupts with the flag up raises the line at once.
	set_register(vdp, 1, 0x60);
	EXPECT_TRUE(vdp.get_interrupt_line());
}

TEST(TMS9918Interrupts, PALFrameIsLonger) {
	VDP vdp;
	vdp.set_tv_standard(TVStandard::PAL);
	set_register(vdp, 1, 0x60);
	vdp.run_for(vdp.get_next_sequence_point());
	vdp.read(1);
	EXPECT_EQ(vdp.get_next_sequence_point(), HalfCycles(313 * HalfCyclesPerLine));
}

// MARK: - Pictures.

namespace {

struct ModePicture {
	const char *name;
	std::vector<std::pair<int, uint8_t>> registers;
	std::vector<std::pair<uint32_t, std::vector<uint8_t>>> vram;
	int width;
	PictureRows rows; // The pixels as palette digits.
};

void build(VDP &vdp, const ModePicture &picture) {
	fill(vdp, 0, 0x4000, 0);
	for(const auto &[reg, value] : picture.registers)
		set_register(vdp, reg, value);
	for(const auto &[address, bytes] : picture.vram)
		load(vdp, address, bytes);
}

const std::vector<ModePicture> &mode_pictures() {
	static const std::vector<ModePicture> pictures = {
	    {"Graphics I",
	     {{0, 0x00}, {1, 0x40}, {2, 0x06}, {3, 0x80}, {4, 0x00}, {7, 0x04}},
	     {{0x0008, {0xF0, 0x0F, 0xAA, 0x55, 0x81, 0x42, 0x24, 0x18}}, // Pattern 1.
	      {0x1800, {1}},
	      {0x1822, {1}},
	      {0x2000, {0xF0}}, // Names 0..7: white on transparent.
	      {0x2001, {0x6D}}, // Names 8..15: red on magenta.
	      {0x1803, {8}},
	      {0x0040, {0x0F}}},
	     256,
	     {{0, 0, "FFFF44444444444444444444DDDD6666"},
	      {3, 0, "4F4F4F4F44444444"},
	      {10, 16, "F4F4F4F4"},
	      {191, 0, "44444444"}}},
	    {"Graphics II",
	     {{0, 0x02}, {1, 0x40}, {2, 0x0E}, {3, 0xFF}, {4, 0x03}, {7, 0x01}},
	     {{0x3800, {5}},
	      {0x3800 + 256, {5}},
	      {0x0028, std::vector<uint8_t>(8, 0xFF)},
	      {0x0828, std::vector<uint8_t>(8, 0x0F)},
	      {0x2028, std::vector<uint8_t>(8, 0x2F)},
	      {0x2828, std::vector<uint8_t>(8, 0x6A)}},
	     256,
	     {{0, 0, "22222222........"}, {64, 0, "AAAA6666........"}, {63, 0, "........"}}},
	    {"Text",
	     {{1, 0x50}, {2, 0x00}, {4, 0x01}, {7, 0xF4}},
	     {{0x0000, {1, 2}}, {0x0808, {0xFC}}, {0x0810, {0xA8}}, {0x0028, {1}}, {0x0809, {0x84}}},
	     240,
	     {{0, 0, "FFFFFFF4F4F4444444"}, {1, 0, "F4444F444444"}, {8, 0, "FFFFFF444444"}}},
	    {"Multicolour",
	     {{1, 0x48}, {2, 0x00}, {4, 0x01}, {7, 0x05}},
	     {{0x0000, {3}}, {0x0818, {0x2A, 0xF0}}},
	     256,
	     {{0, 0, "2222AAAA5555"}, {3, 0, "2222AAAA"}, {4, 0, "FFFF5555"}, {8, 0, "55555555"}}},
	};
	return pictures;
}

} // namespace

TEST(TMS9918Picture, EveryModeFromAVRAMImage) {
	for(const auto &picture : mode_pictures()) {
		SCOPED_TRACE(picture.name);
		Chip chip;
		build(chip.vdp, picture);
		const auto lines = capture_frame(chip.vdp, chip.target);
		expect_picture(lines, picture.width, picture.rows, tms_colour);

		// The border is the backdrop colour.
		const uint32_t border = VDP::palette_entry(picture.registers.back().second & 15);
		EXPECT_EQ(std::count(chip.target.levels.begin(), chip.target.levels.end(), border),
		          ptrdiff_t(chip.target.levels.size()));
	}
}

TEST(TMS9918Picture, TransparentTextColourShowsTheBackdrop) {
	Chip chip;
	build(chip.vdp, mode_pictures()[2]);
	set_register(chip.vdp, 7, 0x04);
	const auto lines = capture_frame(chip.vdp, chip.target);
	ASSERT_EQ(lines.size(), 192u);
	EXPECT_EQ(picture_row(lines[0], 0, 12, tms_colour), "444444444444");
}

TEST(TMS9918Picture, BlankedDisplayIsAllBorder) {
	Chip chip;
	build(chip.vdp, mode_pictures()[0]);
	set_register(chip.vdp, 1, 0x00);
	EXPECT_TRUE(capture_frame(chip.vdp, chip.target).empty());
	// Mode bits M1 and M2 together name no mode.
	set_register(chip.vdp, 1, 0x58);
	EXPECT_TRUE(capture_frame(chip.vdp, chip.target).empty());
}

TEST(TMS9918Picture, SlicedRunsDrawTheSameFrame) {
	for(const auto &picture : mode_pictures()) {
		SCOPED_TRACE(picture.name);
		const auto draw = [&](int slice) {
			Chip chip;
			build(chip.vdp, picture);
			// Sprites across the left edge and a magnified one, where the mode has sprites.
			set_register(chip.vdp, 5, 0x7E);
			set_register(chip.vdp, 6, 0x07);
			load(chip.vdp, 0x3F00, {20, 28, 0, 0x89, 20, 250, 0, 0x0C, 40, 100, 0, 0x03, 208});
			fill(chip.vdp, 0x3800, 8, 0xA5);
			capture_frame(chip.vdp, chip.target, 262, slice);
			return chip.target;
		};
		const auto whole = draw(0);
		for(const int slice : {1, 5}) {
			const auto sliced = draw(slice);
			// Border runs are cut where the slices end, so only their colours can be compared.
			const auto colours = [](std::vector<uint32_t> levels) {
				std::sort(levels.begin(), levels.end());
				levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
				return levels;
			};
			EXPECT_EQ(colours(sliced.levels), colours(whole.levels)) << "slice " << slice;
			ASSERT_EQ(sliced.pixel_lines.size(), whole.pixel_lines.size()) << "slice " << slice;
			for(size_t line = 0; line < whole.pixel_lines.size(); line++) {
				ASSERT_EQ(picture_row(sliced.pixel_lines[line], 0, int(whole.pixel_lines[line].size()), tms_colour),
				          picture_row(whole.pixel_lines[line], 0, int(whole.pixel_lines[line].size()), tms_colour))
				    << "slice " << slice << ", line " << line;
			}
		}
	}
}

TEST(TMS9918Picture, SoftwareRendererShowsTheScreen) {
	VDP vdp;
	auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(640, 480, 1.0f, 1.0f);
	vdp.set_scan_target(renderer->scan_target());

	// Graphics I: a red backdrop, with a white block of 8 x 8 characters in the middle of the screen.
	fill(vdp, 0, 0x4000, 0);
	set_register(vdp, 1, 0x40);
	set_register(vdp, 2, 0x06);
	set_register(vdp, 3, 0x80);
	set_register(vdp, 4, 0x00);
	set_register(vdp, 7, 0x08);
	fill(vdp, 0x08, 8, 0xFF);
	vdp.memory(0x2000) = 0xF0;
	for(int row = 8; row < 16; row++)
		fill(vdp, 0x1800 + uint32_t(row * 32 + 12), 8, 1);

	std::vector<uint8_t> rgba;
	int width = 0, height = 0;
	double aspect = 0.0;
	for(int frame = 0; frame < 30; frame++) {
		vdp.run_for(HalfCycles(262 * HalfCyclesPerLine));
		renderer->render_frame(rgba, &width, &height, &aspect);
	}
	vdp.set_scan_target(nullptr);
	ASSERT_GT(width, 0);
	ASSERT_EQ(rgba.size(), size_t(width) * size_t(height) * 4);

	const auto at = [&](int x, int y) { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; };
	const uint8_t *centre = at(width / 2, height / 2);
	EXPECT_GT(centre[0], 200);
	EXPECT_GT(centre[1], 200);
	EXPECT_GT(centre[2], 200);
	const uint8_t *corner = at(width / 10, height / 10);
	EXPECT_GT(corner[0], 200);
	EXPECT_GT(corner[0], corner[1] + 60);
	EXPECT_GT(corner[0], corner[2] + 60);
}

// MARK: - Sprites.

namespace {

// Graphics I with an empty black screen; sprite attributes at 0x3F00, patterns at 0x3800.
void sprite_screen(VDP &vdp, uint8_t register1 = 0x40) {
	fill(vdp, 0, 0x4000, 0);
	set_register(vdp, 1, register1);
	set_register(vdp, 2, 0x06);
	set_register(vdp, 3, 0x80);
	set_register(vdp, 4, 0x00);
	set_register(vdp, 5, 0x7E);
	set_register(vdp, 6, 0x07);
	set_register(vdp, 7, 0x01);
	fill(vdp, 0x3800, 32, 0xFF); // Patterns 0..3 solid.
}

} // namespace

TEST(TMS9918Sprites, FourALineAndTheFifthSpriteFlag) {
	Chip chip;
	sprite_screen(chip.vdp);
	load(chip.vdp, 0x3F00, {9, 0, 0, 2, 9, 20, 0, 3, 9, 40, 0, 4, 9, 60, 0, 5, 9, 80, 0, 6, 9, 100, 0, 7, 208});
	const auto lines = capture_frame(chip.vdp, chip.target);
	ASSERT_EQ(lines.size(), 192u);

	// Sprites show from the line after their Y, for eight lines.
	EXPECT_EQ(picture_row(lines[9], 0, 8, tms_colour), "........");
	for(int line = 10; line < 18; line++) {
		const auto &pixels = lines[size_t(line)];
		EXPECT_EQ(picture_row(pixels, 0, 9, tms_colour), "22222222.") << line;
		EXPECT_EQ(picture_row(pixels, 20, 9, tms_colour), "33333333.") << line;
		EXPECT_EQ(picture_row(pixels, 60, 9, tms_colour), "55555555.") << line;
		EXPECT_EQ(picture_row(pixels, 80, 8, tms_colour), "........") << line;
	}
	EXPECT_EQ(picture_row(lines[18], 0, 8, tms_colour), "........");

	// The fifth sprite's number; the sixth changes nothing.
	EXPECT_EQ(chip.vdp.peek_status() & 0x5F, 0x44);
}

TEST(TMS9918Sprites, TerminatorEndsTheSelection) {
	Chip chip;
	sprite_screen(chip.vdp);
	load(chip.vdp, 0x3F00, {208, 0, 0, 2, 9, 20, 0, 3});
	const auto lines = capture_frame(chip.vdp, chip.target);
	EXPECT_EQ(picture_row(lines[10], 0, 32, tms_colour), std::string(32, '.'));
	// Without an overflow the status holds the last sprite tested.
	EXPECT_EQ(chip.vdp.peek_status() & 0x5F, 31);
}

TEST(TMS9918Sprites, CollisionCountsTransparentSprites) {
	Chip chip;
	sprite_screen(chip.vdp);
	// Sprite 0, colour 0, in front of sprite 1 where they overlap.
	load(chip.vdp, 0x3F00, {49, 100, 0, 0, 49, 104, 0, 7, 208});
	const auto lines = capture_frame(chip.vdp, chip.target);
	EXPECT_EQ(picture_row(lines[50], 98, 16, tms_colour), "......77777777..");
	EXPECT_EQ(chip.vdp.peek_status() & 0x20, 0x20);

	// Apart, they do not collide; sprite 0 meets sprite 1 also where only its pixels past the 64th or 128th
	// column of the line do.
	for(const auto &[x0, x1, collide] :
	    {std::tuple{100, 120, false}, {60, 64, true}, {60, 68, false}, {124, 128, true}}) {
		chip.vdp.read(1);
		load(chip.vdp, 0x3F00, {49, uint8_t(x0), 0, 0, 49, uint8_t(x1)});
		capture_frame(chip.vdp, chip.target);
		EXPECT_EQ(chip.vdp.peek_status() & 0x20, collide ? 0x20 : 0) << x0 << " and " << x1;
	}
}

TEST(TMS9918Sprites, MagnifiedLargeAndEarlyClock) {
	Chip chip;
	sprite_screen(chip.vdp, 0x43); // 16 x 16, magnified: 32 x 32 on screen.
	fill(chip.vdp, 0x3800, 64, 0);
	chip.vdp.memory(0x3820) = 0xC0; // Pattern 4, row 0: two pixels on the left...
	chip.vdp.memory(0x3830) = 0x01; // ...and one on the right.
	chip.vdp.memory(0x3821) = 0x80; // Row 1.
	// Sprite 0 at x = 100; sprite 1 with the early clock at x = 24, so x = -8; its name's low bits are ignored.
	load(chip.vdp, 0x3F00, {19, 100, 4, 0x0A, 59, 24, 7, 0x8D, 208});
	const auto lines = capture_frame(chip.vdp, chip.target);

	for(const int line : {20, 21}) {
		EXPECT_EQ(picture_row(lines[size_t(line)], 100, 32, tms_colour), "AAAA..........................AA") << line;
	}
	for(const int line : {22, 23}) {
		EXPECT_EQ(picture_row(lines[size_t(line)], 100, 4, tms_colour), "AA..") << line;
	}
	EXPECT_EQ(picture_row(lines[24], 100, 4, tms_colour), "....");

	// Pattern columns 4..15 remain on screen, magnified, at 0..23: only the last column is set.
	EXPECT_EQ(picture_row(lines[60], 0, 26, tms_colour), std::string(22, '.') + "DD..");
}

TEST(TMS9918Sprites, WrappedYShowsAtTheTop) {
	Chip chip;
	sprite_screen(chip.vdp);
	fill(chip.vdp, 0x3800, 8, 0);
	load(chip.vdp, 0x3800, {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01});
	// Y = 255 shows row 0 on line 0; Y = 250 shows row 5 on line 0.
	load(chip.vdp, 0x3F00, {255, 0, 0, 15, 250, 100, 0, 9, 208});
	const auto lines = capture_frame(chip.vdp, chip.target);
	EXPECT_EQ(picture_row(lines[0], 0, 8, tms_colour), "F.......");
	EXPECT_EQ(picture_row(lines[1], 0, 8, tms_colour), ".F......");
	EXPECT_EQ(picture_row(lines[0], 100, 8, tms_colour), ".....9..");
	EXPECT_EQ(picture_row(lines[2], 100, 8, tms_colour), ".......9");
	EXPECT_EQ(picture_row(lines[3], 100, 8, tms_colour), "........");
}

} // namespace TMS9918Test
