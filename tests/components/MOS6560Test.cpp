// The 6560/6561 drawn through the real CRT from screen memory built here, its raster registers, and its
// sound generator against the datasheet's frequencies.

#include "components/6560/6560.hpp"

#include "RasterCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

namespace {

using MOS::MOS6560::AudioGenerator;
using MOS::MOS6560::VideoSystem;

// The chip's 16 KB view and its colour memory, as a machine would map them.
struct VideoMemory {
	std::array<uint8_t, 16384> memory{};
	std::array<uint8_t, 1024> colour{};

	void perform_read(uint16_t address, uint8_t *pixel_data, uint8_t *colour_data) {
		*pixel_data = memory[address];
		*colour_data = colour[address & 0x3ff];
	}
};
using VIC = MOS::MOS6560::MOS6560<VideoMemory>;

// The palette as samples: luminance in the low byte, chroma phase in the high.
constexpr uint8_t luminances[16] = {0x00, 0xff, 0x40, 0xc0, 0x80, 0x80, 0x40, 0xc0,
                                    0x80, 0xc0, 0x80, 0xff, 0xc0, 0xc0, 0x80, 0xff};
constexpr uint8_t ntsc_phases[16] = {0xff, 0xff, 0x79, 0x39, 0x67, 0x2a, 0x50, 0x10,
                                     0x00, 0x09, 0x79, 0x39, 0x67, 0x2a, 0x50, 0x10};
constexpr uint8_t pal_phases[16] = {0xff, 0xff, 0x5a, 0x14, 0x60, 0x2a, 0x08, 0x48,
                                    0x54, 0x5a, 0x5a, 0x14, 0x60, 0x2a, 0x08, 0x48};
// Black, white, red, cyan, purple, green, blue, yellow, then the light colours.
constexpr char colour_names[] = "KWRCPGBYopkclgby";

std::map<uint32_t, char> vic_legend(VideoSystem system) {
	std::map<uint32_t, char> result;
	for(size_t c = 0; c < 16; c++) {
		const uint8_t phase = system == VideoSystem::NTSC ? ntsc_phases[c] : pal_phases[c];
		result[uint32_t(phase << 8 | luminances[c])] = colour_names[c];
	}
	return result;
}
uint32_t sample(VideoSystem system, int colour) {
	const uint8_t phase = system == VideoSystem::NTSC ? ntsc_phases[colour] : pal_phases[colour];
	return uint32_t(phase << 8 | luminances[colour]);
}

constexpr int lines_per_field(VideoSystem system) { return system == VideoSystem::NTSC ? 261 : 312; }
constexpr int cycles_per_line(VideoSystem system) { return system == VideoSystem::NTSC ? 65 : 71; }

struct VICRig {
	VideoMemory memory;
	VIC vic{memory};
	RasterCapture capture;
	VideoSystem system;

	explicit VICRig(VideoSystem video_system = VideoSystem::NTSC) : system(video_system) {
		vic.set_video_system(system);
		vic.set_scan_target(&capture);

		// Character patterns at 0x0000, eight bytes each: 1 a box, 2 a diagonal, 3 multicolour pairs.
		const uint8_t box[8] = {0xff, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xff};
		const uint8_t pairs[8] = {0x1b, 0x1b, 0xe4, 0xe4, 0x00, 0x55, 0xaa, 0xff};
		for(int row = 0; row < 8; row++) {
			memory.memory[size_t(8 + row)] = box[row];
			memory.memory[size_t(16 + row)] = uint8_t(0x80 >> row);
			memory.memory[size_t(24 + row)] = pairs[row];
		}

		// Character area from line 40 and cycle 12; screen at 0x0400, characters at 0x0000.
		vic.write(0, 12);
		vic.write(1, 20);
		vic.write(5, 0x10);
	}
	~VICRig() { vic.set_scan_target(nullptr); }

	// `cells` are (code, colour) pairs, row by row.
	void set_screen(int columns, int rows, const std::vector<std::pair<uint8_t, uint8_t>> &cells) {
		vic.write(2, uint8_t(columns));
		vic.write(3, uint8_t(rows << 1));
		for(size_t c = 0; c < cells.size(); c++) {
			memory.memory[0x400 + c] = cells[c].first;
			memory.colour[c] = cells[c].second;
		}
	}
	void run_fields(int fields) {
		vic.run_for(Cycles(int64_t(fields) * lines_per_field(system) * cycles_per_line(system)));
	}
	std::vector<std::string> picture() const { return RasterCapture::as_text(capture.data_area(), vic_legend(system)); }
};

const std::vector<std::string> box_and_diagonal = {
    "KKKKKKKKBWWWWWWW", "KWWWWWWKWBWWWWWW", "KWWWWWWKWWBWWWWW", "KWWWWWWKWWWBWWWW",
    "KWWWWWWKWWWWBWWW", "KWWWWWWKWWWWWBWW", "KWWWWWWKWWWWWWBW", "KKKKKKKKWWWWWWWB",
    "GWWWWWWWYYYYYYYY", "WGWWWWWWYWWWWWWY", "WWGWWWWWYWWWWWWY", "WWWGWWWWYWWWWWWY",
    "WWWWGWWWYWWWWWWY", "WWWWWGWWYWWWWWWY", "WWWWWWGWYWWWWWWY", "WWWWWWWGYYYYYYYY",
};

} // namespace

TEST(MOS6560, HighResolutionCellsInBothVideoSystems) {
	for(const auto system : {VideoSystem::NTSC, VideoSystem::PAL}) {
		SCOPED_TRACE(system == VideoSystem::NTSC ? "NTSC" : "PAL");
		VICRig rig(system);
		// A box in black and a diagonal in blue, then a diagonal in green and a box in yellow; white
		// background, red border.
		rig.set_screen(2, 2, {{1, 0}, {2, 6}, {2, 5}, {1, 7}});
		rig.vic.write(15, 0x1a);
		rig.run_fields(4);

		EXPECT_EQ(rig.picture(), box_and_diagonal);
		EXPECT_EQ(rig.capture.level_values(), std::vector<uint32_t>{sample(system, 2)});
	}
}

TEST(MOS6560, InvertedCellsSwapForegroundAndBackground) {
	VICRig rig;
	rig.set_screen(2, 2, {{1, 0}, {2, 6}, {2, 5}, {1, 7}});
	rig.vic.write(15, 0x12); // bit 3 clear
	rig.run_fields(4);

	auto expected = box_and_diagonal;
	const char foregrounds[4] = {'K', 'B', 'G', 'Y'};
	for(size_t y = 0; y < expected.size(); y++) {
		for(size_t x = 0; x < expected[y].size(); x++) {
			const char foreground = foregrounds[(y / 8) * 2 + x / 8];
			expected[y][x] = expected[y][x] == 'W' ? foreground : 'W';
		}
	}
	EXPECT_EQ(rig.picture(), expected);
}

TEST(MOS6560, MulticolourCellsBesideHighResolution) {
	VICRig rig;
	// Multicolour pairs in green beside a red diagonal; black background, blue border, yellow auxiliary.
	rig.set_screen(2, 1, {{3, 0x08 | 5}, {2, 2}});
	rig.vic.write(15, 0x0e);
	rig.vic.write(14, 0x70);
	rig.run_fields(4);

	const std::vector<std::string> expected = {
	    "KKBBGGYYRKKKKKKK", "KKBBGGYYKRKKKKKK", "YYGGBBKKKKRKKKKK", "YYGGBBKKKKKRKKKK",
	    "KKKKKKKKKKKKRKKK", "BBBBBBBBKKKKKRKK", "GGGGGGGGKKKKKKRK", "YYYYYYYYKKKKKKKR",
	};
	EXPECT_EQ(rig.picture(), expected);
	EXPECT_EQ(rig.capture.level_values(), std::vector<uint32_t>{sample(VideoSystem::NTSC, 6)});
}

TEST(MOS6560, TallCharacters) {
	VICRig rig;
	// Character 1 of sixteen lines is the eight-line characters 2 and 3.
	rig.set_screen(1, 1, {{1, 0}});
	rig.vic.write(3, 0x03);
	rig.vic.write(15, 0x1a);
	rig.run_fields(4);

	const std::vector<std::string> expected = {
	    "KWWWWWWW", "WKWWWWWW", "WWKWWWWW", "WWWKWWWW", "WWWWKWWW", "WWWWWKWW", "WWWWWWKW", "WWWWWWWK",
	    "WWWKKWKK", "WWWKKWKK", "KKKWWKWW", "KKKWWKWW", "WWWWWWWW", "WKWKWKWK", "KWKWKWKW", "KKKKKKKK",
	};
	EXPECT_EQ(rig.picture(), expected);
}

TEST(MOS6560, CharacterAreaGeometry) {
	struct Case {
		const char *name;
		uint8_t first_column, first_row, columns, rows;
		size_t width, height;
	};
	const Case cases[] = {
	    {"three by two", 12, 20, 3, 2, 24, 16},
	    {"no columns", 12, 20, 0, 2, 0, 0},
	    {"first row never reached", 12, 200, 3, 2, 0, 0},
	    {"first column beyond the line", 100, 20, 3, 2, 0, 0},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		VICRig rig;
		rig.vic.write(15, 0x1a);
		rig.vic.write(0, test.first_column);
		rig.vic.write(1, test.first_row);
		rig.set_screen(test.columns, test.rows, std::vector<std::pair<uint8_t, uint8_t>>(6, {1, 0}));
		rig.run_fields(4);

		const auto area = rig.capture.data_area();
		EXPECT_EQ(area.size(), test.height);
		for(const auto &row : area)
			EXPECT_EQ(row.size(), test.width);
		EXPECT_EQ(rig.capture.level_values(), std::vector<uint32_t>{sample(VideoSystem::NTSC, 2)});
	}
}

TEST(MOS6560, BorderChangeSplitsTheLineWhereItIsWritten) {
	VICRig rig;
	rig.set_screen(2, 2, {{1, 0}, {2, 6}, {2, 5}, {1, 7}});
	rig.vic.write(15, 0x1a);
	rig.run_fields(3);

	// Half way along line 100, red becomes cyan; the same border colour written again changes nothing.
	rig.vic.run_for(Cycles(100 * 65 + 30));
	rig.vic.write(15, 0x1b);
	rig.vic.write(15, 0x1b);
	rig.vic.run_for(Cycles(165 * 65 - 30));

	const uint32_t red = sample(VideoSystem::NTSC, 2), cyan = sample(VideoSystem::NTSC, 3);
	const auto &frame = rig.capture.frames.back();
	int lines_with_both = 0;
	bool cyan_seen = false;
	for(const auto &line : frame) {
		std::vector<uint32_t> colours;
		for(const auto &s : line) {
			if(s.kind != RasterCapture::Kind::Level) continue;
			if(colours.empty() || colours.back() != s.value) colours.push_back(s.value);
		}
		if(colours.empty()) continue;
		if(colours.size() > 1) {
			EXPECT_EQ(colours, (std::vector<uint32_t>{red, cyan}));
			++lines_with_both;
		} else {
			EXPECT_EQ(colours[0], cyan_seen ? cyan : red);
		}
		cyan_seen |= colours.back() == cyan;
	}
	EXPECT_EQ(lines_with_both, 1);
	EXPECT_TRUE(cyan_seen);
}

TEST(MOS6560, RasterLineRegisters) {
	// Register 4 reads the reported line halved; register 3 its low bit above the bits written there.
	struct Case {
		const char *name;
		VideoSystem system;
		uint8_t register0;
		int line, cycle;
		int reported;
	};
	const Case cases[] = {
	    {"line 0", VideoSystem::NTSC, 0, 0, 0, 0},
	    {"the next line is reported 40 cycles early", VideoSystem::NTSC, 0, 1, 24, 1},
	    {"... from cycle 25", VideoSystem::NTSC, 0, 1, 25, 2},
	    {"line 259 already reports 260", VideoSystem::NTSC, 0, 259, 25, 260},
	    {"line 260 until cycle 57", VideoSystem::NTSC, 0, 260, 57, 260},
	    {"then 0", VideoSystem::NTSC, 0, 260, 58, 0},
	    {"interlaced even field: 263 lines", VideoSystem::NTSC, 0x80, 262, 24, 262},
	    {"... wrapping modulo 263", VideoSystem::NTSC, 0x80, 262, 25, 0},
	    {"PAL runs to 311", VideoSystem::PAL, 0, 311, 66, 311},
	    {"PAL: the next line 4 cycles early", VideoSystem::PAL, 0, 1, 67, 2},
	    {"PAL ignores the interlace bit", VideoSystem::PAL, 0x80, 300, 0, 300},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		VideoMemory memory;
		VIC vic(memory);
		vic.set_video_system(test.system);
		vic.write(0, test.register0);
		vic.write(3, 0x55);
		vic.run_for(Cycles(test.line * cycles_per_line(test.system) + test.cycle));

		EXPECT_EQ(vic.read(4), test.reported >> 1);
		EXPECT_EQ(vic.read(3), ((test.reported & 1) << 7) | 0x55);
	}

	// Registers without inputs read back what was written, light pen and paddles included.
	VideoMemory memory;
	VIC vic(memory);
	for(int reg = 0; reg < 16; reg++) {
		if(reg == 3 || reg == 4) continue;
		vic.write(reg + 0x9000, uint8_t(0x11 * reg + 1));
		EXPECT_EQ(vic.read(reg), uint8_t(0x11 * reg + 1)) << reg;
	}
}

// MARK: - Sound.

namespace {

using Queue = Concurrency::AsyncTaskQueue<false, true, void>;

struct Generator {
	Queue queue;
	AudioGenerator generator{queue};

	Generator() { generator.set_sample_volume_range(32767); }
	~Generator() { queue.stop(); }

	std::vector<int16_t> samples(size_t count) {
		queue.lock_flush();
		std::vector<int16_t> result(count);
		generator.get_samples(count, result.data());
		return result;
	}
};

// Steps from each rise of the output to the next.
std::vector<size_t> periods(const std::vector<int16_t> &samples) {
	std::vector<size_t> result;
	size_t last_rise = 0;
	bool seen = false;
	for(size_t c = 1; c < samples.size(); c++) {
		if(samples[c] > samples[c - 1]) {
			if(seen) result.push_back(c - last_rise);
			last_rise = c;
			seen = true;
		}
	}
	return result;
}

} // namespace

TEST(MOS6560Audio, TonePeriodsFollowThePitchRegisters) {
	// At one step per four clocks, channel 0 sounds clock / (256 x (128 - n)): a period of 64 x (128 - n)
	// steps; channel 1 an octave higher, channel 2 two.
	for(const int channel : {0, 1, 2}) {
		for(const int n : {0, 64, 100, 127}) {
			SCOPED_TRACE("channel " + std::to_string(channel) + ", n " + std::to_string(n));
			Generator rig;
			rig.generator.set_control(channel, uint8_t(0x80 | n));
			rig.generator.set_volume(15);
			const size_t period = size_t((64 >> channel) * (128 - n));
			// The counters start near zero, so the first shift comes late.
			const auto found = periods(rig.samples(512 + period * 6));
			ASSERT_GE(found.size(), 4u);
			for(const auto p : found)
				EXPECT_EQ(p, period);
		}
	}
}

TEST(MOS6560Audio, Levels) {
	Generator rig;
	EXPECT_EQ(rig.samples(100), std::vector<int16_t>(100, 0));

	// Volume 15 at the full range: each high channel adds 15 x 511, and a sixteenth of that is always there.
	rig.generator.set_volume(15);
	EXPECT_EQ(rig.samples(100), std::vector<int16_t>(100, 479));
	for(int channel = 0; channel < 4; channel++)
		rig.generator.set_control(channel, 0xff);
	const auto loud = rig.samples(200'000);
	EXPECT_EQ(*std::max_element(loud.begin(), loud.end()), 4 * 7665 + 479);

	// A new range is heard from the next volume write.
	rig.generator.set_sample_volume_range(16383);
	for(int channel = 0; channel < 4; channel++)
		rig.generator.set_control(channel, 0x00);
	rig.samples(2048);
	EXPECT_EQ(rig.samples(10), std::vector<int16_t>(10, 479));
	rig.generator.set_volume(15);
	EXPECT_EQ(rig.samples(10), std::vector<int16_t>(10, 15 * 255 / 16));
}

TEST(MOS6560Audio, NoisePlaysTheRecordedPattern) {
	Generator rig;
	rig.generator.set_control(3, 0x80 | 127); // a new noise step every two generator steps
	rig.generator.set_volume(15);

	// The first step to the next noise position comes once the counter has run from 0 to 256.
	const auto samples = rig.samples(256 + 2 * 127);
	const uint8_t recorded[16] = {0x07, 0x1e, 0x1e, 0x1c, 0x1c, 0x3e, 0x3c, 0x38,
	                              0x78, 0xf8, 0x7c, 0x1e, 0x1f, 0x8f, 0x07, 0x07};
	for(int position = 1; position < 128; position++) {
		const bool bit = (recorded[position >> 3] >> (position & 7)) & 1;
		EXPECT_EQ(samples[size_t(255 + 2 * (position - 1))], bit ? 7665 + 479 : 479) << position;
	}

	// The whole waveform: mostly runs of three to five, slightly fewer highs than lows.
	int ones = 0, runs = 0, typical_runs = 0, longest = 0, run = 1;
	for(int position = 0; position < AudioGenerator::NoiseLength; position++) {
		const bool bit = AudioGenerator::noise_bit(position);
		ones += bit;
		if(position + 1 == AudioGenerator::NoiseLength || AudioGenerator::noise_bit(position + 1) != bit) {
			++runs;
			typical_runs += run >= 3 && run <= 5;
			longest = std::max(longest, run);
			run = 1;
		} else {
			++run;
		}
	}
	EXPECT_LT(ones, AudioGenerator::NoiseLength / 2);
	EXPECT_GT(ones, AudioGenerator::NoiseLength * 9 / 20);
	EXPECT_GT(typical_runs * 10, runs * 8);
	EXPECT_LE(longest, 10);
}

TEST(MOS6560Audio, SkippingMatchesProducing) {
	Generator a, b;
	for(auto *rig : {&a, &b}) {
		rig->generator.set_control(0, 0x80 | 90);
		rig->generator.set_control(1, 0x80 | 33);
		rig->generator.set_control(3, 0x80 | 120);
		rig->generator.set_volume(9);
	}
	const auto whole = a.samples(30'000);
	b.queue.lock_flush();
	b.generator.skip_samples(12'345);
	EXPECT_EQ(b.samples(30'000 - 12'345), std::vector<int16_t>(whole.begin() + 12'345, whole.end()));
}

namespace {

struct Listener final : public Outputs::Speaker::Speaker::Delegate {
	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &buffer) override {
		std::lock_guard lock(mutex);
		samples.insert(samples.end(), buffer.begin(), buffer.end());
	}
	std::mutex mutex;
	std::vector<int16_t> samples;
};

} // namespace

TEST(MOS6560AudioThreaded, RegisterWritesReachTheSpeaker) {
	// Channel 2 at n = 100 on an NTSC chip: 1,022,727 / (64 x 28), about 570.7 Hz, after the speaker's
	// filtering and resampling to 44.1 kHz.
	constexpr double clock = 1'022'727.0;
	Listener listener;
	{
		VideoMemory memory;
		VIC vic(memory);
		vic.set_clock_rate(clock);
		vic.set_high_frequency_cutoff(1600.0f);
		vic.get_speaker()->set_output_rate(44100.0f, 512, false);
		vic.get_speaker()->set_delegate(&listener);

		vic.write(0x900c, 0x80 | 100);
		vic.write(0x900e, 0x0f);
		for(int slice = 0; slice < 50; slice++) {
			vic.run_for(Cycles(int64_t(clock) / 50));
			vic.flush();
		}
	} // destruction runs everything queued

	const auto &samples = listener.samples;
	ASSERT_GT(samples.size(), 40000u);
	const std::vector<int16_t> steady(samples.begin() + 4410, samples.end());
	const double mean = std::accumulate(steady.begin(), steady.end(), 0.0) / double(steady.size());
	int rises = 0;
	size_t first = 0, last = 0;
	for(size_t c = 1; c < steady.size(); c++) {
		if(steady[c - 1] < mean && steady[c] >= mean) {
			if(!rises) first = c;
			last = c;
			++rises;
		}
	}
	ASSERT_GT(rises, 100);
	const double frequency = 44100.0 * double(rises - 1) / double(last - first);
	EXPECT_NEAR(frequency, clock / (64.0 * 28.0), 2.0);
}

TEST(MOS6560, ScanTargetMayChangeMidLine) {
	// The pixels of the run in progress go on into the new target; nothing is written to the old one.
	auto first = std::make_unique<RasterCapture>();
	RasterCapture second;
	VICRig rig;
	rig.set_screen(2, 2, {{1, 0}, {2, 6}, {2, 5}, {1, 7}});
	rig.vic.write(15, 0x1a);
	rig.vic.set_scan_target(first.get());
	rig.vic.run_for(Cycles(3 * 261 * 65 + 41 * 65 + 16));
	rig.vic.set_scan_target(&second);
	first.reset();
	rig.run_fields(3);
	EXPECT_EQ(RasterCapture::as_text(second.data_area(), vic_legend(VideoSystem::NTSC)), box_and_diagonal);
	rig.vic.set_scan_target(nullptr);
}

TEST(MOS6560, LongRunsDrawAndReportWhatSingleCyclesDo) {
	// A run longer than a cycle passes over plain border and sync in one step; stepping every cycle is the
	// reference. Runs of uneven lengths end everywhere along the line, registers are read at every end, and a
	// border change lands part way through.
	struct Case {
		const char *name;
		VideoSystem system;
		uint8_t register0, first_row, columns, rows;
	};
	const Case cases[] = {
	    {"NTSC", VideoSystem::NTSC, 12, 20, 2, 2},
	    {"PAL", VideoSystem::PAL, 12, 20, 2, 2},
	    {"NTSC interlaced", VideoSystem::NTSC, 0x80 | 12, 20, 2, 2},
	    {"display from the first cycle of the first line", VideoSystem::NTSC, 0, 0, 3, 2},
	    {"first column past the sync", VideoSystem::PAL, 66, 20, 2, 2},
	    {"first row never reached", VideoSystem::NTSC, 12, 200, 2, 2},
	    {"columns on into the sync", VideoSystem::PAL, 12, 20, 40, 3},
	    {"interlaced, many rows", VideoSystem::NTSC, 0x80 | 2, 2, 24, 30},
	};
	const auto samples = [](const RasterCapture &capture) {
		std::vector<std::vector<std::pair<uint32_t, int>>> result;
		for(const auto &frame : capture.frames)
			for(const auto &line : frame) {
				auto &row = result.emplace_back();
				for(const auto &s : line)
					row.emplace_back(s.value, int(s.kind));
			}
		return result;
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		VICRig stepped(test.system), counted(test.system);
		for(VICRig *rig : {&stepped, &counted}) {
			rig->set_screen(test.columns, test.rows, {{1, 0}, {2, 6}, {3, 0x0d}, {1, 7}, {2, 2}, {3, 0x0b}});
			rig->vic.write(0, test.register0);
			rig->vic.write(1, test.first_row);
			rig->vic.write(15, 0x1a);
		}

		const int64_t total = 3 * int64_t(lines_per_field(test.system)) * cycles_per_line(test.system);
		int64_t run = 0, length = 2;
		while(run < total) {
			counted.vic.run_for(Cycles(length));
			for(int64_t c = 0; c < length; c++)
				stepped.vic.run_for(Cycles(1));
			run += length;
			length = length % 97 + 2;
			ASSERT_EQ(counted.vic.read(3), stepped.vic.read(3)) << run;
			ASSERT_EQ(counted.vic.read(4), stepped.vic.read(4)) << run;
			if(run / 5000 != (run - length) / 5000) {
				const uint8_t border = uint8_t(0x18 | ((run / 5000) & 7));
				counted.vic.write(15, border);
				stepped.vic.write(15, border);
			}
		}
		EXPECT_FALSE(stepped.capture.frames.empty());
		EXPECT_EQ(samples(counted.capture), samples(stepped.capture));
	}
}
