// The TIA's video alone: lines, colours, the playfield, priorities, collisions, the moving objects and
// HMOVE, driven register by register at chosen colour clocks and read back from the pixel runs it gives its
// CRT.

#include "Atari2600Fixture.hpp"

#include "machines/atari2600/TIA.hpp"

#include <functional>
#include <random>
#include <string>

using namespace Atari2600Test;
using Atari2600::TIA;

namespace {

// A TIA with its pixel runs kept, driven to chosen colour clocks.
struct Chip {
	TIA tia;
	LineCapture capture;

	Chip() { tia.set_scan_target(&capture); }

	// Runs to colour clock `clock` of the current line, or of the next if that one is passed.
	void to(int clock) { tia.run_for((clock - tia.line_clock() + 228) % 228); }
	// Runs to the next line start and answers the line's pixel run.
	Line finish_line() {
		const size_t before = capture.runs.size();
		to(0);
		EXPECT_EQ(capture.runs.size(), before + 1) << "one pixel run a line";
		return capture.runs.empty() ? Line() : capture.runs.back();
	}
	Line whole_line() {
		EXPECT_EQ(tia.line_clock(), 0);
		tia.run_for(228);
		return capture.runs.back();
	}
};

// Where each object puts its first pixel, as the test reads it from a line: -1 when it shows nowhere.
int first_pixel(const Line &line, uint16_t sample) {
	for(size_t pixel = 0; pixel < line.size(); ++pixel) {
		if(line[pixel] == sample) return int(pixel);
	}
	return -1;
}

constexpr uint8_t Background = 0x94, Playfield = 0x3c, Zero = 0x46, One = 0xc8;

void colour(TIA &tia) {
	tia.set_colubk(Background);
	tia.set_colupf(Playfield);
	tia.set_colup(0, Zero);
	tia.set_colup(1, One);
}

} // namespace

TEST(Atari2600TIA, ALineIsOneRunHoweverItIsDivided) {
	Chip blank;
	EXPECT_EQ(blank.whole_line(), Line(160, Black)) << "with every register zero: 160 black pixels, no colour";

	// A busy line: playfield, both players with copies, missiles, the ball and HMOVE, drawn over three lines
	// in one call a line, then again with the same registers in pieces of one to eight clocks.
	const auto set_up = [](TIA &tia) {
		colour(tia);
		tia.set_pf(0, 0x50);
		tia.set_pf(1, 0xa5);
		tia.set_pf(2, 0x3c);
		tia.set_nusiz(0, 0x13);
		tia.set_nusiz(1, 0x25);
		tia.set_refp(0, true);
		tia.set_vdelp(0, false);
		tia.set_vdelp(1, false);
		tia.set_grp(0, 0xb3);
		tia.set_grp(1, 0x6d);
		tia.set_enam(0, true);
		tia.set_enam(1, true);
		tia.set_vdelbl(false);
		tia.set_enabl(true);
		tia.set_ctrlpf(0x21);
		tia.set_hmp(0, 0x30);
		tia.set_hmp(1, 0xa0);
		tia.set_hmm(0, 0x70);
		tia.set_hmm(1, 0x90);
		tia.set_hmbl(0xf0);
	};
	const auto place = [](Chip &target) {
		const std::pair<int, std::function<void(TIA &)>> resets[] = {
		    {90, [](TIA &tia) { tia.reset_player(0); }},  {131, [](TIA &tia) { tia.reset_player(1); }},
		    {75, [](TIA &tia) { tia.reset_missile(0); }}, {200, [](TIA &tia) { tia.reset_missile(1); }},
		    {160, [](TIA &tia) { tia.reset_ball(); }},
		};
		for(const auto &[clock, reset] : resets) {
			target.to(clock);
			reset(target.tia);
		}
		target.to(0);
		target.to(3);
		target.tia.hmove();
	};

	Chip whole, pieces;
	for(Chip *each : {&whole, &pieces}) {
		set_up(each->tia);
		place(*each);
	}
	whole.tia.run_for(228 * 3 - 3);

	std::mt19937 lengths(2600);
	int left = 228 * 3 - 3;
	while(left) {
		const int length = std::min(left, int(lengths() % 8) + 1);
		pieces.tia.run_for(length);
		left -= length;
	}

	ASSERT_EQ(whole.capture.runs.size(), pieces.capture.runs.size());
	for(size_t run = 0; run < whole.capture.runs.size(); ++run) {
		EXPECT_EQ(first_difference(whole.capture.runs[run], pieces.capture.runs[run]), -1) << "run " << run;
	}
	for(int reg = 0; reg < 8; ++reg) {
		EXPECT_EQ(whole.tia.get_collision_register(reg), pieces.tia.get_collision_register(reg)) << reg;
	}
}

TEST(Atari2600TIA, ColoursForEachStandard) {
	struct Case {
		TIA::TVStandard standard;
		uint8_t value;
		uint16_t sample;
	};
	std::vector<Case> cases = {
	    {TIA::TVStandard::NTSC, 0x0e, 0xffff}, // the brightest grey
	    {TIA::TVStandard::NTSC, 0x1e, 0x11ff}, // phase 17
	    {TIA::TVStandard::PAL, 0x1e, 0xffff},  // PAL's hue 1 is grey
	    {TIA::TVStandard::PAL, 0x2e, 0x4aff},  // phase 74
	};
	for(int value = 0; value < 256; value += 2) {
		cases.push_back({TIA::TVStandard::NTSC, uint8_t(value), ntsc_sample(uint8_t(value))});
		cases.push_back({TIA::TVStandard::PAL, uint8_t(value), pal_sample(uint8_t(value))});
	}
	for(const auto &test : cases) {
		Chip chip;
		chip.tia.set_tv_standard(test.standard);
		chip.tia.set_colubk(test.value);
		EXPECT_EQ(chip.whole_line()[0], test.sample) << std::hex << int(test.value) << " PAL " << int(test.standard);
	}

	// A change of standard encodes the registers already written afresh.
	Chip chip;
	chip.tia.set_colubk(0x2e);
	EXPECT_EQ(chip.whole_line()[0], ntsc_sample(0x2e));
	chip.tia.set_tv_standard(TIA::TVStandard::PAL);
	EXPECT_EQ(chip.whole_line()[0], pal_sample(0x2e));
}

TEST(Atari2600TIA, PlayfieldAndPriorities) {
	const uint16_t background = ntsc_sample(Background), playfield = ntsc_sample(Playfield), zero = ntsc_sample(Zero),
	               one = ntsc_sample(One);
	struct Case {
		const char *name;
		uint8_t pf0, pf1, pf2, ctrlpf;
		bool player_one; // a dot of player 1 at pixel 1, under the playfield's first group
		Line expected;
	};
	const Case cases[] = {
	    {"PF0 bit 4, repeated", 0x10, 0, 0, 0x00, false,
	     Painter(background).paint(0, 4, playfield).paint(80, 4, playfield).line},
	    {"PF0 bit 4, reflected", 0x10, 0, 0, 0x01, false,
	     Painter(background).paint(0, 4, playfield).paint(156, 4, playfield).line},
	    {"PF1 bit 7 and PF2 bit 0, reflected", 0, 0x80, 0x01, 0x01, false,
	     Painter(background)
	         .paint(16, 4, playfield)
	         .paint(48, 4, playfield)
	         .paint(108, 4, playfield)
	         .paint(140, 4, playfield)
	         .line},
	    {"normal priority: the player over the playfield", 0x10, 0, 0, 0x00, true,
	     Painter(background).paint(0, 4, playfield).paint(1, 1, one).paint(80, 4, playfield).line},
	    {"score mode: the playfield in the players' colours, over player 1 on the left", 0x10, 0, 0, 0x02, true,
	     Painter(background).paint(0, 4, zero).paint(80, 4, one).line},
	    {"playfield priority", 0x10, 0, 0, 0x04, true,
	     Painter(background).paint(0, 4, playfield).paint(80, 4, playfield).line},
	    {"score and priority together are priority", 0x10, 0, 0, 0x06, true,
	     Painter(background).paint(0, 4, playfield).paint(80, 4, playfield).line},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		Chip chip;
		colour(chip.tia);
		chip.tia.set_pf(0, test.pf0);
		chip.tia.set_pf(1, test.pf1);
		chip.tia.set_pf(2, test.pf2);
		chip.tia.set_ctrlpf(test.ctrlpf);
		if(test.player_one) {
			// Reset in horizontal blank: pixel 1 from the next line.
			chip.to(10);
			chip.tia.reset_player(1);
			chip.tia.set_vdelp(1, false);
			chip.tia.set_grp(1, 0x80);
			chip.tia.set_refp(1, true);
			chip.to(0);
		}
		EXPECT_EQ(first_difference(chip.whole_line(), test.expected), -1);
	}

	// A PF1 write lands at the clock the chip has reached: groups shown from four clocks on take it.
	Chip chip;
	colour(chip.tia);
	chip.to(100);
	chip.tia.set_pf(1, 0xff);
	EXPECT_EQ(first_difference(chip.finish_line(),
	                           Painter(background).paint(36, 12, playfield).paint(96, 32, playfield).line),
	          -1);
	EXPECT_EQ(
	    first_difference(chip.whole_line(), Painter(background).paint(16, 32, playfield).paint(96, 32, playfield).line),
	    -1);
}

TEST(Atari2600TIA, Collisions) {
	// Players 0 and 1 both at pixel 1, then missiles 0 and 1, two wide, both at pixel 0, and the ball over
	// the playfield.
	Chip chip;
	chip.tia.set_vdelp(0, false);
	chip.tia.set_vdelp(1, false);
	chip.tia.set_nusiz(0, 0x10);
	chip.tia.set_nusiz(1, 0x10);
	chip.to(10);
	chip.tia.reset_player(0);
	chip.tia.reset_player(1);
	chip.tia.reset_missile(0);
	chip.tia.reset_missile(1);
	chip.tia.set_grp(0, 0xff);
	chip.tia.set_grp(1, 0xff);
	chip.tia.set_grp(0, 0xff);
	chip.to(0);
	chip.whole_line();
	EXPECT_EQ(chip.tia.get_collision_register(7), 0x80) << "CXPPMM: players";

	chip.tia.set_enam(0, true);
	chip.tia.set_enam(1, true);
	chip.whole_line();
	EXPECT_EQ(chip.tia.get_collision_register(7), 0xc0) << "CXPPMM: players and missiles";
	EXPECT_EQ(chip.tia.get_collision_register(0), 0xc0) << "CXM0P: missile 0 with both players";
	EXPECT_EQ(chip.tia.get_collision_register(1), 0xc0) << "CXM1P: missile 1 with both players";

	// The ball over the playfield: bit 7 of CXBLPF only, bit 6 never.
	chip.tia.cxclr();
	chip.tia.set_grp(0, 0);
	chip.tia.set_grp(1, 0);
	chip.tia.set_enam(0, false);
	chip.tia.set_enam(1, false);
	chip.tia.set_pf(0, 0xf0);
	chip.to(100);
	chip.tia.reset_ball();
	chip.tia.set_vdelbl(false);
	chip.tia.set_enabl(true);
	chip.tia.set_ctrlpf(0x31);
	chip.to(0);
	EXPECT_EQ(chip.tia.get_collision_register(6), 0x00);
	chip.to(60);
	chip.tia.reset_ball(); // the ball at pixel 0, in the playfield's first groups
	chip.to(0);
	EXPECT_EQ(chip.tia.get_collision_register(6), 0x80);
	for(int reg = 0; reg < 6; ++reg)
		EXPECT_EQ(chip.tia.get_collision_register(reg), 0x00) << reg;

	// Nothing is latched on lines, or parts of lines, in vertical blank or sync, run whole or in pieces.
	for(const auto blank : {&TIA::set_vblank, &TIA::set_vsync}) {
		chip.tia.cxclr();
		(chip.tia.*blank)(true);
		chip.whole_line();
		chip.to(100);
		chip.to(0);
		(chip.tia.*blank)(false);
		EXPECT_EQ(chip.tia.get_collision_register(6), 0x00);
	}
}

// Pixels a player has counted before an HMOVE late in horizontal blank are shown black in the HMOVE's blank,
// but still collide, wherever the chip is caught up across them.
TEST(Atari2600TIA, CollisionsInTheHMOVEBlankWhereverTheChipIsCaughtUp) {
	for(const int split : {0, 67, 68, 69, 70, 71, 72, 100}) {
		// Player 0 reset at clock 64 starts its copy at pixel 1 of the lines after, over PF0's pixels 0..3;
		// an HMOVE at clock 66 finds its first pixel counted and not yet shown.
		Chip chip;
		chip.tia.set_vdelp(0, false);
		chip.tia.set_grp(0, 0xff);
		chip.tia.set_pf(0, 0x10);
		chip.to(64);
		chip.tia.reset_player(0);
		chip.to(0);
		chip.to(66);
		chip.tia.hmove();
		if(split) chip.to(split);
		chip.to(0);
		EXPECT_EQ(chip.tia.get_collision_register(2), 0x80) << "CXP0FB, caught up at clock " << split;
	}
}

TEST(Atari2600TIA, HMOVEBlankAndLineTiming) {
	Chip chip;
	colour(chip.tia);
	const uint16_t background = ntsc_sample(Background);

	chip.to(10);
	chip.tia.hmove();
	EXPECT_EQ(first_difference(chip.finish_line(), Painter(background).paint(0, 8, Black).line), -1);
	EXPECT_EQ(first_difference(chip.whole_line(), Line(160, background)), -1) << "the blank is that line's only";

	chip.to(226);
	chip.tia.hmove();
	chip.finish_line();
	EXPECT_EQ(first_difference(chip.whole_line(), Painter(background).paint(0, 8, Black).line), -1)
	    << "an HMOVE from clock 224 on blanks the next line";

	// VSYNC changes only what the television is sent: the blank of an HMOVE on its line ends with the line.
	chip.tia.set_vsync(true);
	chip.to(10);
	chip.tia.hmove();
	chip.to(0);
	chip.tia.set_vsync(false);
	EXPECT_EQ(first_difference(chip.whole_line(), Line(160, background)), -1) << "HMOVE in VSYNC";

	// A WSYNC stall's length: to the next line start from where the chip stands plus what it is owed.
	EXPECT_EQ(chip.tia.clocks_until_next_line(0), 0);
	chip.to(100);
	EXPECT_EQ(chip.tia.clocks_until_next_line(0), 128);
	EXPECT_EQ(chip.tia.clocks_until_next_line(200), 156);
}

TEST(Atari2600TIA, VSYNCWithinALineClosesItsRun) {
	Chip chip;
	colour(chip.tia);
	chip.to(100);
	chip.tia.set_vsync(true);
	chip.to(0);
	ASSERT_EQ(chip.capture.runs.size(), 1u);
	EXPECT_EQ(chip.capture.runs[0], Line(32, ntsc_sample(Background))) << "handed over where the sync began";

	chip.whole_line();
	chip.tia.set_vsync(false);
	EXPECT_EQ(chip.whole_line(), Line(160, ntsc_sample(Background)));
	EXPECT_EQ(chip.capture.runs.size(), 2u);
}

TEST(Atari2600TIA, ObjectPositions) {
	// Where each object's first pixel falls after its reset at colour clock W, on the lines that follow; the
	// ball starts on the reset's own line too.
	struct Case {
		const char *object;
		int clock;
		int pixel;
	};
	const Case cases[] = {
	    {"player", 100, 37},  {"player", 223, 160 - 0}, {"player", 10, 1}, {"player", 64, 1},
	    {"missile", 100, 36}, {"missile", 10, 0},       {"ball", 100, 36}, {"ball", 10, 0},
	    {"player", 80, 17},   {"missile", 200, 136},    {"ball", 227, 0},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(std::string(test.object) + " reset at " + std::to_string(test.clock));
		Chip chip;
		colour(chip.tia);
		chip.to(test.clock);
		const std::string object = test.object;
		if(object == "player") {
			chip.tia.reset_player(0);
			chip.tia.set_vdelp(0, false);
			chip.tia.set_refp(0, true);
			chip.tia.set_grp(0, 0x80);
		} else if(object == "missile") {
			chip.tia.reset_missile(0);
			chip.tia.set_enam(0, true);
		} else {
			chip.tia.reset_ball();
			chip.tia.set_vdelbl(false);
			chip.tia.set_enabl(true);
		}
		const uint16_t sample = ntsc_sample(object == "ball" ? Playfield : Zero);
		const Line first = chip.finish_line();
		const Line next = chip.whole_line();
		if(test.pixel >= 160) {
			EXPECT_EQ(first_pixel(next, sample), -1);
		} else {
			EXPECT_EQ(first_pixel(next, sample), test.pixel);
		}
		if(object == "ball" && test.clock >= 64 && test.clock < 224) {
			EXPECT_EQ(first_pixel(first, sample), test.pixel) << "the ball starts at once";
		}
	}
}

TEST(Atari2600TIA, HMOVEMovesEveryObjectByItsMotion) {
	// From an HMOVE at a line start, motion m moves an object m pixels left for m < 8 and 16 - m right from 8.
	for(int motion = 0; motion < 16; ++motion) {
		for(const char *object : {"player", "missile", "ball"}) {
			SCOPED_TRACE(std::string(object) + " with motion " + std::to_string(motion));
			Chip chip;
			colour(chip.tia);
			chip.tia.set_vdelp(0, false);
			chip.tia.set_refp(0, true);
			const std::string kind = object;
			chip.to(150);
			if(kind == "player") {
				chip.tia.reset_player(0);
				chip.tia.set_grp(0, 0x80);
				chip.tia.set_hmp(0, uint8_t(motion << 4));
			} else if(kind == "missile") {
				chip.tia.reset_missile(0);
				chip.tia.set_enam(0, true);
				chip.tia.set_hmm(0, uint8_t(motion << 4));
			} else {
				chip.tia.reset_ball();
				chip.tia.set_vdelbl(false);
				chip.tia.set_enabl(true);
				chip.tia.set_hmbl(uint8_t(motion << 4));
			}
			const uint16_t sample = ntsc_sample(kind == "ball" ? Playfield : Zero);
			chip.to(0);
			const int before = first_pixel(chip.whole_line(), sample);
			chip.tia.hmove();
			const int moved = first_pixel(chip.whole_line(), sample);
			EXPECT_EQ(moved - before, motion < 8 ? -motion : 16 - motion);
			EXPECT_EQ(first_pixel(chip.whole_line(), sample), moved) << "and stays there";
		}
	}
}

TEST(Atari2600TIA, PlayerGraphicsCopiesAndDelays) {
	const uint16_t background = ntsc_sample(Background), zero = ntsc_sample(Zero);
	const auto placed = [](Chip &chip) {
		colour(chip.tia);
		chip.tia.set_vdelp(0, false);
		chip.to(100);
		chip.tia.reset_player(0); // pixel 37
		chip.to(0);
	};

	// Three copies 16 apart; quad width, bit 7 first, or bit 0 first when reflected.
	{
		Chip chip;
		placed(chip);
		chip.tia.set_refp(0, true);
		chip.tia.set_grp(0, 0xc1);
		chip.tia.set_nusiz(0, 3);
		Painter copies(background);
		for(const int start : {37, 53, 69})
			copies.paint(start, 2, zero).paint(start + 7, 1, zero);
		EXPECT_EQ(first_difference(chip.whole_line(), copies.line), -1) << "NUSIZ 3";

		chip.tia.set_nusiz(0, 7);
		EXPECT_EQ(first_difference(chip.whole_line(), Painter(background).paint(37, 8, zero).paint(65, 4, zero).line),
		          -1)
		    << "NUSIZ 7";
		chip.tia.set_refp(0, false);
		EXPECT_EQ(first_difference(chip.whole_line(), Painter(background).paint(37, 4, zero).paint(61, 8, zero).line),
		          -1)
		    << "NUSIZ 7, reflected";
	}

	// Delayed: a GRP0 write shows only at the next GRP1 write.
	{
		Chip chip;
		placed(chip);
		chip.tia.set_refp(0, true);
		chip.tia.set_vdelp(0, true);
		chip.tia.set_grp(0, 0xff);
		EXPECT_EQ(first_pixel(chip.whole_line(), zero), -1);
		chip.tia.set_grp(1, 0);
		EXPECT_EQ(first_pixel(chip.whole_line(), zero), 37);
	}

	// A GRP0 write mid-player takes effect from the pixel the beam has reached, though counted earlier.
	{
		Chip chip;
		placed(chip);
		chip.tia.set_refp(0, true);
		chip.tia.set_grp(0, 0xff);
		chip.to(68 + 40);
		chip.tia.set_grp(0, 0x00);
		EXPECT_EQ(first_difference(chip.finish_line(), Painter(background).paint(37, 3, zero).line), -1);
	}
}

TEST(Atari2600TIA, MissilesLockedToPlayersAndWrapping) {
	const uint16_t zero = ntsc_sample(Zero);
	Chip chip;
	colour(chip.tia);
	chip.to(100);
	chip.tia.reset_player(0); // pixel 37
	chip.tia.reset_missile(0);
	chip.tia.set_enam(0, true);
	chip.tia.set_resmp(0, true);
	chip.to(0);
	EXPECT_EQ(first_pixel(chip.whole_line(), zero), -1) << "a locked missile is not drawn";

	chip.tia.set_resmp(0, false);
	EXPECT_EQ(first_pixel(chip.whole_line(), zero), 41) << "unlocked, four pixels right of its player";

	// Eight wide near the right edge: the rest of it on the next line's left.
	Chip wide;
	colour(wide.tia);
	wide.tia.set_nusiz(0, 0x30);
	wide.tia.set_enam(0, true);
	wide.to(220);
	wide.tia.reset_missile(0); // pixel 156
	wide.to(0);
	wide.whole_line();
	const Line line = wide.whole_line();
	EXPECT_EQ(first_difference(line, Painter(ntsc_sample(Background)).paint(0, 4, zero).paint(156, 4, zero).line), -1);

	// Lines run whole in vertical blank leave every object where it was.
	wide.tia.set_vblank(true);
	for(int lines = 0; lines < 7; ++lines)
		wide.tia.run_for(228);
	wide.tia.set_vblank(false);
	EXPECT_EQ(wide.whole_line(), line);
}

// The chip is caught up only when the bus must, and leaves behind whatever cannot show yet: a register
// program with every object moving, copied, reset and HMOVEd at random clocks, VSYNC and VBLANK raised and
// dropped and the TV standard switched, must draw the same pixels and latch the same collisions however many
// further catch-ups fall between its writes, and whether the writes that act only on the picture (colours,
// playfield, graphics, enables, reflections, their delays, CXCLR) land in horizontal blank before or after
// the chip is caught up to them. Collisions read between writes, after clocks of their own, must be those of
// the chip caught up to the read, whether the read finds it left in horizontal blank or catches it up, in
// whatever pieces. Lines in VSYNC or VBLANK caught up whole must count the objects as the same lines run in
// pieces do. Run as before a drawing write, a catch-up may leave the line's drawing owed; each write brings
// up what it reads or settles the rest, as does a collision read, so that too changes nothing when every
// catch-up is run so in pieces and collisions are read just after only every fourth write, leaving the debt
// over several. Every fifth seed also runs its catch-ups in pieces of one fixed length, from a single clock
// to several lines (not every seed: a clock at a time costs the most).
TEST(Atari2600TIA, OutputDoesNotDependOnWhereCatchUpsFall) {
	enum class Mode { AtEachWrite, FixedPieces, ExtraCatchUps, PictureWritesAhead, DrawingOwed };
	static constexpr int64_t piece_lengths[] = {1, 3, 40, 1000};
	struct Result {
		std::vector<Line> runs;
		std::vector<uint8_t> collisions, reads;
	};
	const auto run = [](uint32_t seed, Mode mode) {
		Chip chip;
		Result result;
		std::mt19937 program(seed), splits(seed + 1);
		const auto next = [&](uint32_t range) { return uint32_t(program() % range); };
		int64_t owed = 0;
		const auto catch_up = [&] {
			if(mode == Mode::FixedPieces) {
				const int64_t length = piece_lengths[(seed / 5) % std::size(piece_lengths)];
				for(; owed > length; owed -= length)
					chip.tia.run_for(length);
			}
			if(mode == Mode::ExtraCatchUps || mode == Mode::DrawingOwed) {
				while(owed > 1) {
					const int64_t piece = 1 + int64_t(splits() % uint32_t(owed));
					if(mode == Mode::DrawingOwed) {
						chip.tia.run_for_drawing_write(piece);
					} else {
						chip.tia.run_for(piece);
					}
					owed -= piece;
				}
			}
			if(mode == Mode::DrawingOwed) {
				chip.tia.run_for_drawing_write(owed);
			} else {
				chip.tia.run_for(owed);
			}
			owed = 0;
		};
		// Accesses mostly a few clocks apart, now and then several lines, and once a stretch longer than the
		// longest fixed piece, as a game waiting on its timer; and often, as a kernel after WSYNC, early in a
		// line, across horizontal blank and the start of the counting window.
		const auto advance = [&](bool long_wait) {
			const uint32_t gap = next(16);
			if(long_wait) {
				owed += 2000 + next(1000);
			} else if(!gap) {
				owed += next(600);
			} else if(gap < 5) {
				owed += chip.tia.clocks_until_next_line(owed) + next(80);
			} else {
				owed += next(30);
			}
		};
		for(int write = 0; write < 1000; ++write) {
			advance(write == 500);
			const auto value = uint8_t(program());
			const uint32_t which = next(29);
			const bool picture_only = which >= 12 && which <= 24;
			if(!(mode == Mode::PictureWritesAhead && picture_only && chip.tia.stands_before_picture(owed))) catch_up();

			TIA &tia = chip.tia;
			const int index = int(value & 1);
			switch(which) {
			case 0:
				tia.set_nusiz(index, value >> 1);
				break;
			case 1:
				tia.set_ctrlpf(value);
				break;
			case 2:
				tia.reset_player(index);
				break;
			case 3:
				tia.reset_missile(index);
				break;
			case 4:
				tia.reset_ball();
				break;
			case 5:
				tia.set_hmp(index, value);
				break;
			case 6:
				tia.set_hmm(index, value);
				break;
			case 7:
				tia.set_hmbl(value);
				break;
			case 8:
				tia.set_resmp(index, !(value & 6));
				break;
			case 9:
			case 10:
				tia.hmove();
				break;
			case 11:
				tia.hmclr();
				break;
			case 12:
				tia.set_vdelp(index, value & 2);
				break;
			case 13:
				tia.set_vdelbl(value & 2);
				break;
			case 14:
				tia.set_colup(index, value);
				break;
			case 15:
				tia.set_colupf(value);
				break;
			case 16:
				tia.set_colubk(value);
				break;
			case 17:
				tia.set_refp(index, value & 8);
				break;
			case 18:
			case 19:
				tia.set_pf(int(value % 3), value);
				break;
			case 20:
			case 21:
				tia.set_grp(index, value);
				break;
			case 22:
				tia.set_enam(index, value & 2);
				break;
			case 23:
				tia.set_enabl(value & 2);
				break;
			case 24:
				tia.cxclr();
				break;
			case 25:
				tia.set_vblank((value & 6) == 6);
				break;
			case 26:
				tia.set_vsync((value & 14) == 14);
				break;
			case 27:
				if(value < 32) tia.set_tv_standard(value & 1 ? TIA::TVStandard::PAL : TIA::TVStandard::NTSC);
				break;
			default:
				break;
			}
			// Collisions read on the cycle of the write: the chip has been caught up to it or, where the write
			// landed ahead, still stands short of the line's first pixel.
			if(mode != Mode::DrawingOwed || !(write & 3)) {
				for(int reg = 0; reg < 8; ++reg)
					result.collisions.push_back(tia.get_collision_register(reg));
			}

			// And now and then later, with no write in between: the read catches the chip up, or finds it
			// still short of the line's first pixel, as the bus does, and sees every collision up to there.
			if(!next(6)) {
				advance(false);
				if(!(mode == Mode::PictureWritesAhead && tia.stands_before_picture(owed))) catch_up();
				for(int reg = 0; reg < 8; ++reg)
					result.reads.push_back(tia.get_collision_register(reg));
			}
		}
		catch_up();
		chip.to(0);
		result.runs = chip.capture.runs;
		return result;
	};

	// Every case is run, and the first difference of each that differs is told, with how many do.
	int cases = 0;
	std::vector<std::string> differences;
	for(uint32_t seed = 0; seed < 300; ++seed) {
		const Result reference = run(seed, Mode::AtEachWrite);
		ASSERT_GT(reference.runs.size(), 100u);
		std::vector<uint8_t> every_fourth;
		for(size_t index = 0; index < reference.collisions.size(); index += 32)
			every_fourth.insert(every_fourth.end(), reference.collisions.begin() + ptrdiff_t(index),
			                    reference.collisions.begin() + ptrdiff_t(index + 8));
		for(const Mode mode : {Mode::FixedPieces, Mode::ExtraCatchUps, Mode::PictureWritesAhead, Mode::DrawingOwed}) {
			if(mode == Mode::FixedPieces && seed % 5) continue;
			const Result result = run(seed, mode);
			++cases;
			std::string difference;
			if(result.runs.size() != reference.runs.size()) {
				difference = std::to_string(result.runs.size()) + " runs, not " + std::to_string(reference.runs.size());
			}
			for(size_t line = 0; difference.empty() && line < reference.runs.size(); ++line) {
				const int pixel = first_difference(result.runs[line], reference.runs[line]);
				if(pixel >= 0) difference = "run " + std::to_string(line) + " from pixel " + std::to_string(pixel);
			}
			if(difference.empty() &&
			   result.collisions != (mode == Mode::DrawingOwed ? every_fourth : reference.collisions))
				difference = "collisions";
			if(difference.empty() && result.reads != reference.reads) difference = "collisions read later";
			if(!difference.empty())
				differences.push_back("seed " + std::to_string(seed) + " mode " + std::to_string(int(mode)) + ": " +
				                      difference);
		}
	}
	EXPECT_EQ(differences.size(), 0u) << "of " << cases
	                                  << " cases; the first: " << (differences.empty() ? "" : differences.front());
}
