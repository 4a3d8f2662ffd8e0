// The picture cartridge on the console: playfield, reflection, score mode, players with copies and widths,
// missiles, the ball, HMOVE and the collisions the program reads back, each band of the frame checked row by
// row against the picture its registers describe. And players placed in vertical blank, shown and collided
// alike however the host divides its time.

#include "Atari2600Fixture.hpp"

#include <map>
#include <string>

using namespace Atari2600Test;

namespace {

struct Band {
	const char *name;
	int first_line, last_line; // inclusive, of the 192 kernel lines
	Line expected;
};

// Playfield groups (0..39) painted four pixels each.
Painter &groups(Painter &painter, std::initializer_list<int> numbers, uint16_t sample) {
	for(const int group : numbers)
		painter.paint(group * 4, 4, sample);
	return painter;
}

std::vector<Band> expected_bands() {
	const uint16_t background = ntsc_sample(0x94), playfield = ntsc_sample(0x3c), zero = ntsc_sample(0x46),
	               one = ntsc_sample(0xc8);
	std::vector<Band> bands;

	Painter a(background);
	groups(a, {0, 2, 4, 11, 12, 13, 20, 22, 24, 31, 32, 33}, playfield);
	bands.push_back({"playfield", 1, 15, a.line});

	Painter b(background);
	groups(b, {0, 2, 4, 11, 12, 13, 39, 37, 35, 28, 27, 26}, playfield);
	bands.push_back({"reflected playfield", 17, 31, b.line});

	Painter c(background);
	groups(c, {0, 2, 4, 11, 12, 13}, zero);
	groups(c, {20, 22, 24, 31, 32, 33}, one);
	bands.push_back({"score mode", 33, 47, c.line});

	// Player 0 ($F1, three copies 16 apart from pixel 21) over player 1 ($81 at quad width from pixel 36).
	Painter d(background);
	d.paint(36, 4, one).paint(64, 4, one);
	for(const int copy : {21, 37, 53})
		d.paint(copy, 4, zero).paint(copy + 7, 1, zero);
	bands.push_back({"players", 49, 63, d.line});

	// Playfield groups 9 and 29 under missile 1 (eight wide at 116), the ball (four wide at 56) under
	// missile 0 (two wide, copies at 26, 42 and 58).
	Painter e(background);
	groups(e, {9, 29}, playfield);
	e.paint(56, 4, playfield).paint(116, 8, one);
	for(const int copy : {26, 42, 58})
		e.paint(copy, 2, zero);
	bands.push_back({"missiles and ball", 65, 79, e.line});

	// After HMOVE: player 0 seven pixels left, at 14, player 1 eight right, at 44.
	Painter f(background);
	f.paint(14, 4, zero).paint(21, 1, zero).paint(44, 1, one).paint(51, 1, one);
	bands.push_back({"moved players", 81, 95, f.line});

	// CXM1FB ($80) in PF0, CXPPMM ($80) in PF1, CXM0FB ($40) in PF2.
	Painter g(background);
	groups(g, {3, 4, 18, 23, 24, 38}, playfield);
	bands.push_back({"collisions", 97, 111, g.line});

	// Every other collision register, ORed: none.
	bands.push_back({"no other collisions", 113, 191, Line(160, background)});
	return bands;
}

// The last frame of four a cartridge shows when the host runs it in batches of `batch` cycles and flushes the
// video after each, as a host that asks for its output often does.
std::vector<Line> last_frame_in_batches(const std::vector<uint8_t> &image, int batch) {
	auto machine = make_machine(image);
	LineCapture capture;
	machine->set_scan_target(&capture);
	for(int cycles = 0; cycles < 4 * 262 * 76; cycles += batch) {
		machine->run_for_cycles(Cycles(batch));
		machine->flush_output(MachineTypes::TimedMachine::Output::Video);
	}
	return capture.frame;
}

constexpr int HostBatches[] = {1, 3, 40, 1000, 20000};

} // namespace

TEST(Atari2600Picture, EveryBandOfThePictureCartridge) {
	SKIP_WITHOUT_CARTS();
	auto machine = make_machine(read_cart("picture"));
	LineCapture capture;
	machine->set_scan_target(&capture);
	run_frames(*machine, 6);

	const auto &frame = capture.frame;
	ASSERT_EQ(frame.size(), 192u) << "the kernel's lines, one pixel run each";
	for(const auto &line : frame)
		ASSERT_EQ(line.size(), 160u);

	for(const auto &band : expected_bands()) {
		for(int line = band.first_line; line <= band.last_line; ++line) {
			const int difference = first_difference(frame[size_t(line)], band.expected);
			EXPECT_EQ(difference, -1) << band.name << ", line " << line << ": pixel " << difference << " is "
			                          << std::hex << frame[size_t(line)][size_t(std::max(difference, 0))]
			                          << ", expected " << band.expected[size_t(std::max(difference, 0))];
		}
	}

	// HMOVE's line: its first eight pixels black, the rest still the background up to the moved player.
	const Line &hmove_line = frame[80];
	for(size_t pixel = 0; pixel < 14; ++pixel)
		EXPECT_EQ(hmove_line[pixel], pixel < 8 ? Black : ntsc_sample(0x94)) << "pixel " << pixel;

	// The program's own registers as the machine leaves them.
	EXPECT_EQ(machine->bus().tia.colour_register(0), 0x94);
}

// The blank-lines cartridge resets its players in vertical blank and leaves the TIA alone for ten lines, which
// a catch-up may then run as whole lines; a host that flushes its output often catches it up in pieces. The
// players must have counted through those lines either way: both show at pixels 1..8 of the picture's first
// line, and the program reads their collision there and shows it in the background of the lines after.
TEST(Atari2600Picture, PlayersCountThroughVerticalBlankHoweverTheHostFlushes) {
	SKIP_WITHOUT_CARTS();
	const auto image = read_cart("blanklines");
	const uint16_t zero = ntsc_sample(0x46), pass = ntsc_sample(0xc8);
	for(const int batch : HostBatches) {
		SCOPED_TRACE("batches of " + std::to_string(batch) + " cycles");
		const auto frame = last_frame_in_batches(image, batch);
		ASSERT_EQ(frame.size(), 192u);
		EXPECT_EQ(first_difference(frame[0], Painter(pass).paint(1, 8, zero).line), -1)
		    << "player 0 over player 1 on the first line";
		for(size_t line = 1; line < frame.size(); ++line)
			ASSERT_EQ(first_difference(frame[line], Line(160, pass)), -1) << "line " << line << ": the players met";
	}
}

// The read-back cartridge reads CXPPMM with nothing written to the TIA since the players met: after three
// lines of waiting on the timer, on the very cycle whose last colour clock is the players' first, and on the
// cycle before they meet; and sets VDELP0 in the middle of player 0. The real chip latches a collision at the
// colour clock the objects meet and acts on a write at the clock it lands, so none of it may depend on where
// the host's flushes fall: the three verdicts are a green background, and the delay cuts the player at the
// write, four pixels in.
TEST(Atari2600Picture, ReadsAndDelaysTakeTheClockOfTheAccessHoweverTheHostFlushes) {
	SKIP_WITHOUT_CARTS();
	const auto image = read_cart("readback");
	const uint16_t zero = ntsc_sample(0x46), pass = ntsc_sample(0xc8);
	std::vector<Line> expected(192, Line(160, pass));
	for(size_t line = 0; line < 6; ++line)
		expected[line] = Painter(pass).paint(27, 8, zero).line;
	expected[6] = Painter(pass).paint(27, 4, zero).line;

	for(const int batch : HostBatches) {
		SCOPED_TRACE("batches of " + std::to_string(batch) + " cycles");
		const auto frame = last_frame_in_batches(image, batch);
		ASSERT_EQ(frame.size(), 192u);
		// The first line that differs: in the verdict lines, a failed check's number is the luminance.
		for(size_t line = 0; line < frame.size(); ++line) {
			const int pixel = first_difference(frame[line], expected[line]);
			if(pixel < 0) continue;
			ADD_FAILURE() << "line " << line << ": pixel " << pixel << " is " << std::hex << frame[line][size_t(pixel)]
			              << ", expected " << expected[line][size_t(pixel)];
			break;
		}
	}
}
