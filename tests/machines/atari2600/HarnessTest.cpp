// The console through the host harness, as a user runs it: a real game's title screen, the whole picture of
// a standard kernel in NTSC and in PAL, and the sound cartridge heard in the WAV, each read back from the
// files the harness writes.

#include "Atari2600Fixture.hpp"

#include "TemporaryDirectory.hpp"

#ifdef VYBRM_HOST_PATH
#include "tests/machines/HarnessPicture.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

using namespace Atari2600Test;
using namespace HarnessPicture;

namespace {

std::string run_harness(const std::string &arguments) {
	return HarnessPicture::harness(VYBRM_HOST_PATH) + " --core brm_atari2600 " + arguments;
}

// A row of the picture at the TIA's resolution, four of the picture's pixels to one of the chip's: '#' where
// anything is lit.
std::string lit_pixels(const Picture &picture, int y) {
	std::string row;
	for(int pixel = 0; pixel < 160; ++pixel) {
		const uint8_t *const rgb = picture.pixel(pixel * picture.width / 160 + picture.width / 320, y);
		row += std::max({rgb[0], rgb[1], rgb[2]}) > 16 ? '#' : '.';
	}
	return row;
}

// The mono sound of a 16-bit stereo WAV as the harness writes it, when both sides are the same.
std::vector<int16_t> mono_sound(const std::vector<uint8_t> &bytes, bool &sides_equal) {
	std::vector<int16_t> sound;
	sides_equal = true;
	if(bytes.size() < 44) return sound;
	for(size_t at = 44; at + 4 <= bytes.size(); at += 4) {
		const auto left = int16_t(bytes[at] | (bytes[at + 1] << 8));
		const auto right = int16_t(bytes[at + 2] | (bytes[at + 3] << 8));
		sides_equal = sides_equal && left == right;
		sound.push_back(left);
	}
	return sound;
}

} // namespace

TEST(Atari2600Harness, RunsAGameToItsTitle) {
	const auto game = std::filesystem::path(VYBRM_TESTDATA) / "atari2600" / "2048.bin";
	if(!std::filesystem::exists(game)) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "missing " << game;
	TemporaryDirectory folder;
	const auto png = folder / "title.png", status = folder / "status.txt";
	const std::string command = run_harness("--media cart0=" + game.string() + " --seconds 3 --png " + png.string() +
	                                        " --status > " + status.string() + " 2>&1");
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	const auto output = TemporaryDirectory::read(status);
	const std::string text(output.begin(), output.end());
	EXPECT_NE(text.find("\"started\":true,\"last_error\":\"\""), std::string::npos) << text;

	const Picture picture = read_png(png);
	ASSERT_EQ(picture.width, 640);
	ASSERT_EQ(picture.height, 480);

	// The title: two rows of four tiles spelling the game's name, then two lines of credits below them to the
	// right, on black. Each band of lit rows, with the rows' lit pixels joined.
	struct Band {
		int first = 0, last = 0;
		std::string columns;
	};
	std::vector<Band> bands;
	for(int y = 0; y < picture.height; ++y) {
		const std::string row = lit_pixels(picture, y);
		if(row.find('#') == std::string::npos) continue;
		if(bands.empty() || bands.back().last < y - 1) bands.push_back({y, y, std::string(160, '.')});
		bands.back().last = y;
		for(size_t pixel = 0; pixel < 160; ++pixel) {
			if(row[pixel] == '#') bands.back().columns[pixel] = '#';
		}
	}
	ASSERT_EQ(bands.size(), 4u);
	// Runs of lit columns: first pixel and width.
	const auto runs_of = [](const std::string &columns) {
		std::vector<std::pair<size_t, size_t>> runs;
		for(size_t at = columns.find('#'); at != std::string::npos;) {
			const size_t end = std::min(columns.find('.', at), columns.size());
			runs.emplace_back(at, end - at);
			at = columns.find('#', end);
		}
		return runs;
	};
	for(size_t band = 0; band < 2; ++band) {
		SCOPED_TRACE(band);
		// Four tiles, eight pixels wide and sixteen apart (the composite picture may bleed a pixel of colour).
		const auto runs = runs_of(bands[band].columns);
		ASSERT_EQ(runs.size(), 4u) << bands[band].columns;
		for(size_t tile = 0; tile < 4; ++tile) {
			EXPECT_NEAR(double(runs[tile].first), 52.0 + 16.0 * double(tile), 1.0) << tile;
			EXPECT_NEAR(double(runs[tile].second), 8.0, 1.0) << tile;
		}
		// Eleven lines to a row of tiles, a little over two rows of the picture to a line.
		EXPECT_NEAR(bands[band].last - bands[band].first + 1, 24, 2);
	}
	EXPECT_GT(bands[1].first - bands[0].last, 10) << "a gap between the rows of tiles";
	for(size_t band = 2; band < 4; ++band) {
		SCOPED_TRACE(band);
		const size_t left = bands[band].columns.find('#'), right = bands[band].columns.rfind('#');
		EXPECT_GE(left, 90u);
		EXPECT_LE(right, 108u);
		EXPECT_NEAR(bands[band].last - bands[band].first + 1, 11, 2) << "five lines of text";
	}
	EXPECT_GT(bands[2].first - bands[1].last, 40) << "the credits well below the tiles";

	// The name: the first tile a 2, the third a 4, by the shapes of two of their rows.
	std::set<std::string> first_tile, third_tile;
	for(int y = bands[0].first; y <= bands[0].last; ++y) {
		const std::string row = lit_pixels(picture, y);
		first_tile.insert(row.substr(52, 8));
		third_tile.insert(row.substr(84, 8));
	}
	EXPECT_TRUE(first_tile.count("#..###.#")) << "the 2's lower stroke";
	EXPECT_TRUE(third_tile.count("#####..#")) << "the 4's crossbar";
}

// The frame the session shows holds the whole picture of a kernel: every line from the first after vertical
// blank to the last before it, the first and last in full, in NTSC and in PAL. The cartridge paints those two
// lines white and the lines between in two alternating greys. Standard kernels light 192 and 228 lines; a
// homebrew kernel may light nearly every line a set shows, from the first after the beam's return to the top
// (about seven lines after vertical sync ends) to the last before the next sync.
TEST(Atari2600Harness, ShowsEveryLineOfAKernel) {
	SKIP_WITHOUT_CARTS();
	struct Kernel {
		const char *cart;
		int lines;
		const char *seconds; // PAL is chosen from the frames after two seconds
	};
	for(const Kernel kernel :
	    {Kernel{"window_ntsc", 192, "1"}, Kernel{"window_ntsc_242", 242, "1"}, Kernel{"window_ntsc_250", 250, "1"},
	     Kernel{"window_pal", 228, "4"}, Kernel{"window_pal_300", 300, "4"}}) {
		SCOPED_TRACE(kernel.cart);
		TemporaryDirectory folder;
		const auto png = folder / "picture.png";
		const std::string command = run_harness("--media cart0=" + cart_path(kernel.cart).string() + " --seconds " +
		                                        kernel.seconds + " --png " + png.string() + " > /dev/null 2>&1");
		ASSERT_EQ(std::system(command.c_str()), 0) << command;
		const Picture picture = read_png(png);
		ASSERT_GT(picture.height, 0);

		// Runs of rows of one colour down the middle of the picture.
		struct Run {
			uint32_t colour;
			int first, rows;
		};
		std::vector<Run> runs;
		for(int y = 0; y < picture.height; ++y) {
			const uint32_t colour = picture.colour(picture.width / 2, y);
			if(runs.empty() || runs.back().colour != colour) {
				runs.push_back({colour, y, 1});
			} else {
				++runs.back().rows;
			}
		}
		const auto is_white = [](const Run &run) { return run.colour == 0xffffff; };
		const auto top = std::find_if(runs.begin(), runs.end(), is_white);
		const auto bottom = std::find_if(runs.rbegin(), runs.rend(), is_white);
		ASSERT_NE(top, runs.end());
		const auto last = bottom.base() - 1;
		ASSERT_LT(top, last);

		// Every line between, as one run each, and the two white lines whole, with picture rows to spare
		// beyond them. Each line is painted a few rows thick and the next paints over what overlaps it,
		// so the last line, with nothing below it, shows as many rows as any line between: fewer is a line
		// cut by the frame's edge.
		EXPECT_EQ(last - top - 1, kernel.lines - 2);
		int thickest = 0;
		for(auto run = top + 1; run < last; ++run) {
			ASSERT_EQ(run->colour, (top + 1 + (run - top - 1) % 2)->colour) << "row " << run->first;
			thickest = std::max(thickest, run->rows);
		}
		const double pitch = double(last->first - top->first) / double(kernel.lines - 1);
		EXPECT_GE(top->rows, int(pitch)) << "the first line whole";
		EXPECT_GE(last->rows, thickest) << "the last line whole";
		EXPECT_GT(top->first, 0);
		EXPECT_LT(last->first + last->rows, picture.height);
	}
}

// The sound cartridge, heard as a user hears it in the harness's WAV: a quarter of a second of silence, then
// channel 0 at volume 15 with AUDF 3 plays each AUDC value for 32 frames: 0 a constant level, 1 the 4-bit
// polynomial (15 steps of four audio clocks, of which four start a run of ones), 2 and 3 slower patterns,
// 4 a square wave of four audio clocks a half. The console's output capacitor centres what it plays on
// zero: the constant level is heard as a step that dies away, the waves swing either side of zero.
TEST(Atari2600Harness, PlaysTheSoundCartridge) {
	SKIP_WITHOUT_CARTS();
	TemporaryDirectory folder;
	const auto wav = folder / "sound.wav";
	const std::string command = run_harness("--media cart0=" + cart_path("sound").string() + " --seconds 2.9 --wav " +
	                                        wav.string() + " > /dev/null 2>&1");
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	bool sides_equal = false;
	const std::vector<int16_t> sound = mono_sound(TemporaryDirectory::read(wav), sides_equal);
	ASSERT_EQ(sound.size(), 127890u) << "2.9 seconds at 44.1 kHz";
	EXPECT_TRUE(sides_equal) << "the console's sound is mono";

	struct Stretch {
		const char *what;
		double from, to; // seconds; a mode lasts from frame 16 + 32 k to the next, at 60 frames a second
		int low, high;   // the samples' range
		double rises;    // upward crossings of the stretch's mean, per second
	};
	const double audio_clock = 1194720.0 / 38.0;
	const Stretch stretches[] = {
	    {"silence", 0.02, 0.24, 0, 0, 0.0},
	    {"AUDC 0: a constant level, once the capacitor has charged", 0.45, 0.78, 0, 2, 0.0},
	    {"AUDC 1: the 4-bit polynomial", 0.82, 1.30, -11000, 9000, 4 * audio_clock / 60.0},
	    {"AUDC 4: a square wave", 2.45, 2.88, -9000, 9000, audio_clock / 8.0},
	};
	EXPECT_GT(sound[size_t(0.26 * 44100)], 9000) << "AUDC 0's level arriving, at full volume";
	for(const auto &stretch : stretches) {
		SCOPED_TRACE(stretch.what);
		const auto begin = sound.begin() + ptrdiff_t(stretch.from * 44100),
		           end = sound.begin() + ptrdiff_t(stretch.to * 44100);
		const auto [low, high] = std::minmax_element(begin, end);
		EXPECT_GE(*low, stretch.low);
		EXPECT_LE(*high, stretch.high);
		double sum = 0.0;
		for(auto sample = begin; sample != end; ++sample)
			sum += *sample;
		const double mean = sum / double(end - begin);
		int rises = 0;
		for(auto sample = begin + 1; sample != end; ++sample) {
			if(sample[-1] <= mean && *sample > mean) ++rises;
		}
		const double rate = rises / (stretch.to - stretch.from);
		EXPECT_NEAR(rate, stretch.rises, stretch.rises * 0.02 + 1.0);
		if(stretch.rises > 0.0) {
			EXPECT_GT(*high - *low, 14000) << "heard at full volume";
		}
	}
}

#endif
