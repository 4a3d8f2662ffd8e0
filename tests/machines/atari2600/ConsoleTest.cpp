// The console as a whole: its joysticks and switches read back by a cartridge, the change to PAL when a
// cartridge's frames are PAL's, and a real game booting to its title screen and answering the joystick.

#include "Atari2600Fixture.hpp"

#include "inputs/Joystick.hpp"

#include <functional>

using namespace Atari2600Test;
using Input = Inputs::Joystick::Input;

namespace {

// The inputs cartridge shows eighteen bits as bands of ten lines (eight coloured, two black): white for a
// 1, dark grey for a 0. Answers each band's bit, or -1 where the band is neither.
std::vector<int> input_bands(const std::vector<Line> &frame) {
	std::vector<int> bits;
	for(size_t band = 0; band < 18; ++band) {
		const size_t line = band * 10 + 4;
		if(line >= frame.size() || frame[line].empty()) {
			bits.push_back(-1);
			continue;
		}
		const uint16_t sample = frame[line][80];
		bits.push_back(sample == ntsc_sample(0x0e) ? 1 : sample == ntsc_sample(0x04) ? 0 : -1);
	}
	return bits;
}

// A cheap hash of a frame's pixels, to tell frames apart.
uint64_t frame_hash(const std::vector<Line> &frame) {
	uint64_t hash = 14695981039346656037u;
	for(const auto &line : frame) {
		for(const uint16_t sample : line)
			hash = (hash ^ sample) * 1099511628211u;
		hash = (hash ^ 0xffff) * 1099511628211u;
	}
	return hash;
}

} // namespace

TEST(Atari2600Console, JoysticksAndSwitchesReachTheirBits) {
	SKIP_WITHOUT_CARTS();
	struct Case {
		const char *name;
		std::function<void(Atari2600::ConcreteMachine &, bool)> press;
		int band; // SWCHA bits 7..0, then SWCHB bits 7..0, then INPT4 and INPT5
	};
	const auto stick = [](size_t index, Input::Type type) {
		return [index, type](Atari2600::ConcreteMachine &machine, bool active) {
			machine.get_joysticks()[index]->set_input(Input(type), active);
		};
	};
	const auto fire = [](size_t index) {
		return [index](Atari2600::ConcreteMachine &machine, bool active) {
			machine.get_joysticks()[index]->set_input(Input(Input::Fire, 0), active);
		};
	};
	const auto toggle = [](Atari2600::Switch input) {
		return [input](Atari2600::ConcreteMachine &machine, bool active) {
			machine.set_switch_is_enabled(input, active);
			EXPECT_EQ(machine.get_switch_is_enabled(input), active);
		};
	};
	using S = Atari2600::Switch;
	const Case cases[] = {
	    {"first stick right", stick(0, Input::Right), 0},
	    {"first stick left", stick(0, Input::Left), 1},
	    {"first stick down", stick(0, Input::Down), 2},
	    {"first stick up", stick(0, Input::Up), 3},
	    {"second stick right", stick(1, Input::Right), 4},
	    {"second stick left", stick(1, Input::Left), 5},
	    {"second stick down", stick(1, Input::Down), 6},
	    {"second stick up", stick(1, Input::Up), 7},
	    {"right difficulty", toggle(S::RightPlayerDifficulty), 8},
	    {"left difficulty", toggle(S::LeftPlayerDifficulty), 9},
	    {"colour", toggle(S::Colour), 12},
	    {"select", toggle(S::Select), 14},
	    {"reset", toggle(S::Reset), 15},
	    {"first fire button", fire(0), 16},
	    {"second fire button", fire(1), 17},
	};

	auto machine = make_machine(read_cart("inputs"));
	LineCapture capture;
	machine->set_scan_target(&capture);
	run_frames(*machine, 3);
	const std::vector<int> released = input_bands(capture.frame);
	ASSERT_EQ(released, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}))
	    << "every input reads 1 while released, SWCHB's unused bits included";

	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		test.press(*machine, true);
		run_frames(*machine, 2);
		std::vector<int> expected = released;
		expected[size_t(test.band)] = 0;
		EXPECT_EQ(input_bands(capture.frame), expected);
		test.press(*machine, false);
		run_frames(*machine, 2);
		EXPECT_EQ(input_bands(capture.frame), released);
	}
}

TEST(Atari2600Console, SettlesOnPALForPALFrames) {
	SKIP_WITHOUT_CARTS();
	struct Case {
		const char *cart;
		bool ntsc;
	};
	for(const auto &test : {Case{"ntsc", true}, Case{"pal", false}}) {
		SCOPED_TRACE(test.cart);
		auto machine = make_machine(read_cart(test.cart));
		LineCapture capture;
		machine->set_scan_target(&capture);
		EXPECT_TRUE(machine->is_ntsc());
		// The CRT reports every 20 frames and no decision comes before its 6th report: 120 frames.
		run_frames(*machine, 100);
		EXPECT_TRUE(machine->is_ntsc()) << "no change before the sixth report";
		run_frames(*machine, 200);
		EXPECT_EQ(machine->is_ntsc(), test.ntsc);
		EXPECT_EQ(machine->get_clock_rate(), test.ntsc ? 1194720.0 : 1182298.0);

		// Having settled, it stays: the picture is whole, eight bands of colour over 192 lines (the frame as
		// captured begins with the last line of the one before: the CRT's retrace falls just ahead of it).
		run_frames(*machine, 200);
		EXPECT_EQ(machine->is_ntsc(), test.ntsc);
		ASSERT_EQ(capture.frame.size(), 192u);
		for(size_t line = 1; line < 192; ++line) {
			const uint8_t value = uint8_t(((7 - (line - 1) / 24) << 5) | 0x08);
			ASSERT_EQ(capture.frame[line][0], test.ntsc ? ntsc_sample(value) : pal_sample(value)) << line;
		}
	}
}

// The TIA drives D7 and D6 of a collision read and D7 of an input read; the other bits keep the byte the bus
// last carried, which for a load is the last byte of its address. A stand-in cartridge loads each register
// and stores what it read in RAM, with the second fire button held.
TEST(Atari2600Console, TIAReadsKeepTheBusInTheBitsTheyDoNotDrive) {
	struct Read {
		std::vector<uint8_t> load;
		uint8_t expected;
		const char *what;
	};
	const Read reads[] = {
	    {{0xa5, 0x04}, 0x04, "lda CXM0FB: no collision, the operand below"},
	    {{0xa5, 0x07}, 0x07, "lda CXPPMM"},
	    {{0xa5, 0x08}, 0x08, "lda INPT0: a paddle input dumped low"},
	    {{0xa5, 0x0c}, 0x8c, "lda INPT4: the first fire button released"},
	    {{0xa5, 0x0d}, 0x0d, "lda INPT5: the second fire button held"},
	    {{0xa5, 0x0e}, 0xce, "lda $0e: no register, the top bits high"},
	    {{0xa5, 0x3c}, 0xbc, "lda $3c: a mirror of INPT4"},
	    {{0xad, 0x04, 0x00}, 0x00, "lda $0004: the address's high byte below"},
	    {{0xad, 0x0c, 0x21}, 0xa1, "lda $210c: INPT4, the high byte below"},
	    {{0xad, 0x3f, 0x0f}, 0xcf, "lda $0f3f"},
	};
	std::vector<uint8_t> image(2048, 0xea);
	size_t at = 0;
	for(size_t index = 0; index < std::size(reads); ++index) {
		for(const uint8_t byte : reads[index].load)
			image[at++] = byte;
		image[at++] = 0x85; // sta $80 + index
		image[at++] = uint8_t(0x80 + index);
	}
	image[at] = 0x4c; // jmp *
	image[at + 1] = uint8_t(0xf800 + at);
	image[at + 2] = uint8_t((0xf800 + at) >> 8);
	image[0x7fc] = 0x00; // reset at 0xf800
	image[0x7fd] = 0xf8;

	auto machine = make_machine(image);
	machine->get_joysticks()[1]->set_input(Input(Input::Fire, 0), true);
	machine->run_for_cycles(Cycles(400));
	for(size_t index = 0; index < std::size(reads); ++index)
		EXPECT_EQ(int(machine->bus().riot.read_ram(uint16_t(0x80 + index))), int(reads[index].expected))
		    << reads[index].what;
}

TEST(Atari2600Console, ConfidenceOnlyFalls) {
	SKIP_WITHOUT_CARTS();
	// A cartridge that keeps to its scheme never misses.
	auto machine = make_machine(read_cart("picture"));
	EXPECT_FLOAT_EQ(machine->get_confidence(), 0.5f);
	run_frames(*machine, 10);
	EXPECT_FLOAT_EQ(machine->get_confidence(), 0.5f);
}

TEST(Atari2600Console, GameBootsToItsTitleAndPlays) {
	const auto path = std::filesystem::path(VYBRM_TESTDATA) / "atari2600" / "2048.bin";
	const auto image = read_file(path);
	if(image.size() != 2048) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "missing " << path;

	// Two consoles in step, one of which will have its joystick moved.
	struct Console {
		std::unique_ptr<Atari2600::ConcreteMachine> machine;
		LineCapture capture;
	};
	Console still{make_machine(image), {}}, moved{make_machine(image), {}};
	for(auto *console : {&still, &moved})
		console->machine->set_scan_target(&console->capture);
	const auto run = [&](int frames) {
		run_frames(*still.machine, frames);
		run_frames(*moved.machine, frames);
	};

	// The title: two rows of four tiles spelling its name over two lines of credits, drawn in one by one,
	// then their colours cycling while their shapes hold still.
	// The board's grid is grey; its tiles' shapes are read without it.
	const uint16_t grid_grey = ntsc_sample(0x04);
	const auto shapes = [grid_grey](const std::vector<Line> &frame, bool without_grid = false) {
		std::vector<std::string> rows;
		for(const auto &line : frame) {
			std::string row;
			for(const uint16_t sample : line)
				row += (sample & 0xff) && !(without_grid && sample == grid_grey) ? '#' : '.';
			if(row.find('#') != std::string::npos) rows.push_back(row);
		}
		return rows;
	};
	const auto tile_edges = [](const std::string &row) {
		std::vector<size_t> edges;
		for(size_t at = row.find("########"); at != std::string::npos; at = row.find("########", at + 8))
			edges.push_back(at);
		return edges;
	};
	run(150);
	const auto title = shapes(still.capture.frame);
	ASSERT_EQ(title.size(), 32u) << "eleven lines for each row of tiles, five for each line of credits";
	EXPECT_EQ(tile_edges(title[0]), (std::vector<size_t>{52, 68, 84, 100}));
	EXPECT_EQ(tile_edges(title[11]), (std::vector<size_t>{52, 68, 84, 100}));
	EXPECT_EQ(title[3].substr(52, 56), "#####..#........#..##..#........#..##..#........#..##..#") << "\"2048\"";
	const uint64_t colours = frame_hash(still.capture.frame);
	run(30);
	EXPECT_EQ(shapes(still.capture.frame), title) << "the title's shapes hold still";
	EXPECT_NE(frame_hash(still.capture.frame), colours) << "while their colours cycle";

	// The board: a grey grid of four by four cells, in the colour the program reads from a collision
	// register whose address is the colour, the TIA leaving the bits it does not drive as the instruction's
	// operand left them on the bus. Each line's grey is '=' for a bar across all four cells, '|' for the five
	// walls beside and between them, '.' for none; lines of other shapes (the score's) are left out.
	const auto grid = [grid_grey](const std::vector<Line> &frame) {
		const std::string none(160, '.');
		const std::string bar = std::string(44, '.') + std::string(72, '#') + std::string(44, '.');
		std::string walls(44, '.');
		for(int wall = 0; wall < 4; ++wall)
			walls += "########........";
		walls += "########" + std::string(44, '.');
		std::string bands;
		for(const auto &line : frame) {
			std::string grey;
			for(const uint16_t sample : line)
				grey += sample == grid_grey ? '#' : '.';
			const char kind = grey == bar ? '=' : grey == walls ? '|' : grey == none ? '.' : '?';
			if(kind != '?' && (bands.empty() || bands.back() != kind)) bands += kind;
		}
		return bands;
	};
	EXPECT_EQ(grid(still.capture.frame), ".") << "no grid on the title";

	// Reset starts a game: a score over the board, a single tile on it.
	for(auto *console : {&still, &moved})
		console->machine->set_switch_is_enabled(Atari2600::Switch::Reset, true);
	run(5);
	for(auto *console : {&still, &moved})
		console->machine->set_switch_is_enabled(Atari2600::Switch::Reset, false);
	run(60);
	EXPECT_EQ(grid(still.capture.frame), ".=|=|=|=|=.") << "five bars, four rows of cells between them";
	const auto board = shapes(still.capture.frame, true);
	ASSERT_EQ(board.size(), 16u);
	const auto first = tile_edges(board[5]);
	ASSERT_EQ(first.size(), 1u);
	ASSERT_LT(first[0], 100u) << "a tile not yet in the last column";
	EXPECT_EQ(shapes(moved.capture.frame, true), board);

	// Right slides the tile to the last column, and a new tile arrives in another row.
	auto &stick = *moved.machine->get_joysticks()[0];
	stick.set_input(Input(Input::Right), true);
	run(10);
	stick.set_input(Input(Input::Right), false);
	run(60);
	EXPECT_EQ(shapes(still.capture.frame, true), board) << "the board stays put without a move";
	const auto after = shapes(moved.capture.frame, true);
	ASSERT_EQ(after.size(), 27u) << "two tiles, in different rows";
	std::vector<size_t> tiles = tile_edges(after[5]);
	for(const size_t edge : tile_edges(after[16]))
		tiles.push_back(edge);
	ASSERT_EQ(tiles.size(), 2u);
	EXPECT_TRUE(tiles[0] == 100 || tiles[1] == 100) << "the first tile slid to the last column";
	EXPECT_EQ(grid(moved.capture.frame), ".=|=|=|=|=.");

	// Game select, pressed during a game, shows the grid as well.
	still.machine->set_switch_is_enabled(Atari2600::Switch::Select, true);
	run_frames(*still.machine, 5);
	still.machine->set_switch_is_enabled(Atari2600::Switch::Select, false);
	run_frames(*still.machine, 30);
	EXPECT_EQ(grid(still.capture.frame), ".=|=|=|=|=.");
}
