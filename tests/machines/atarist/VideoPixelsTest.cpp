// Everything the ST's video hands a display, pinned: the scans with their positions and data offsets, the
// samples of every run of pixels and the retrace events, in each resolution, with palette entries
// (the border's among them) rewritten across whole lines, words of memory blank or partly blank so that
// the shifter runs dry mid-word, a resolution change mid-line, a screen of one repeated pattern, and a
// display with no room for pixels. The video is run in steps of irregular lengths, so that they end
// anywhere in a shifter word, or in long ones, so that whole lines of words go by in one step.

#include "machines/atarist/Video.hpp"

#include "outputs/display/ScanTarget.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

using Atari::ST::Video;

// Folds everything the display is given into one FNV-1a digest.
class DigestScans : public Outputs::Display::ScanTarget {
public:
	uint64_t digest = 0xcbf2'9ce4'8422'2325ULL;
	int pixel_runs = 0;
	bool refuses_pixels = false;

	void set_modals(Modals) override {}
	Scan *begin_scan() override { return &scan_; }
	void end_scan() override {
		for(const auto &point : scan_.end_points) {
			add(point.x);
			add(point.y);
			add(point.data_offset);
			add(uint16_t(point.composite_angle));
			add(point.cycles_since_end_of_horizontal_retrace);
		}
		add(scan_.composite_amplitude);
	}
	uint8_t *begin_data(size_t required, size_t) override {
		if(refuses_pixels && required > 1) return nullptr;
		if(area_.size() < required) area_.resize(required);
		add(0xbeef);
		return reinterpret_cast<uint8_t *>(area_.data());
	}
	void end_data(size_t length) override {
		add(uint16_t(length));
		pixel_runs += length > 1;
		for(size_t index = 0; index < length && index < area_.size(); ++index)
			add(area_[index]);
	}
	void abandon_output() override {}
	void submit() override {}
	void announce(Event event, bool, const Scan::EndPoint &point, uint8_t) override {
		add(uint16_t(event));
		add(point.x);
		add(point.y);
	}
	void report_preferences(Delegate &) override {}

private:
	void add(uint16_t value) {
		for(const int shift : {0, 8}) {
			digest ^= (value >> shift) & 0xff;
			digest *= 0x100'0000'01b3ULL;
		}
	}
	Scan scan_{};
	std::vector<uint16_t> area_ = std::vector<uint16_t>(512);
};

struct PixelCase {
	const char *name;
	uint16_t shift_mode;
	bool palette_writes; // entries rewritten every 52 half-cycles (long steps: after each), entry 0 among them
	bool mode_change;    // medium resolution written mid-line, low again a line later (long steps: 24 lines)
	bool refuses_pixels;
	bool long_steps;
	bool one_pattern; // every group of four words the same, as a desktop's background is
	uint64_t digest;
};

constexpr PixelCase pixel_cases[] = {
    {"Low", 0x0000, false, false, false, false, false, 0x4c4862fecd8bdf46ULL},
    {"LowPalette", 0x0000, true, false, false, false, false, 0x39a54569d099e411ULL},
    {"Medium", 0x0100, false, false, false, false, false, 0x86a4447f86b60d28ULL},
    {"MediumPalette", 0x0100, true, false, false, false, false, 0xf6ff6cfb34e1cf11ULL},
    {"High", 0x0200, false, false, false, false, false, 0x3edf90d0e27f472dULL},
    {"HighPalette", 0x0200, true, false, false, false, false, 0xf54bf29b931ce539ULL},
    {"LowToMedium", 0x0000, true, true, false, false, false, 0xa5a25985d11d21fbULL},
    {"LowNoRoom", 0x0000, true, false, true, false, false, 0x3af16b6b77e270b8ULL},
    {"MediumNoRoom", 0x0100, false, false, true, false, false, 0x04f602f40a7385b8ULL},
    {"LowLongSteps", 0x0000, false, false, false, true, false, 0xf8475083abc4effdULL},
    {"MediumLongSteps", 0x0100, false, false, false, true, false, 0xf1566ac4a73ccc44ULL},
    {"HighLongSteps", 0x0200, false, false, false, true, false, 0x34ae8b437ca0c682ULL},
    {"LowToMediumLongSteps", 0x0000, true, true, false, true, false, 0xd24ce57e4a5bf79bULL},
    {"PatternPaletteLongSteps", 0x0000, true, false, false, true, true, 0x179987e8642c51beULL},
    {"PatternLowToMediumLongSteps", 0x0000, false, true, false, true, true, 0x687119cbd94968e5ULL},
    {"LowPaletteLongSteps", 0x0000, true, false, false, true, false, 0x5a0ad071eecebcb5ULL},
};

void PrintTo(const PixelCase &test, std::ostream *stream) { *stream << test.name; }

class AtariSTVideoPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(AtariSTVideoPixels, MatchTheirPinnedDigest) {
	const PixelCase &test = GetParam();
	constexpr int ShiftModeRegister = 0xff8260 >> 1;
	constexpr int SyncModeRegister = 0xff820a >> 1;
	constexpr int Palette0 = 0xff8240 >> 1;

	// Words of a scrambled picture in which a group of four is now and then all blank, or has only the
	// high bits of its pixels set, so that the shifter empties part way through a word; with long steps,
	// also groups whose last word shows nothing (0, or all ones in monochrome, where a set bit is black)
	// or whose every word has its low four or eight bits blank, so that the last pixels of a group in each
	// resolution are blank while others near them are not, and groups that repeat the one before.
	std::vector<uint16_t> ram(256 * 1024);
	uint32_t seed = 0x1234'5678;
	const auto next = [&] {
		seed = seed * 1'664'525u + 1'013'904'223u;
		return uint16_t(seed >> 16);
	};
	for(size_t group = 0; group < ram.size() / 4; ++group) {
		const int kind = test.one_pattern ? (group ? 11 : 3) : next() % (test.long_steps ? 16 : 8);
		for(size_t word = 0; word < 4; ++word) {
			uint16_t value = next();
			if(kind == 0) value = 0;
			if(kind == 1) value &= uint16_t(0xffff << (next() % 16));
			if(kind == 2) value &= next();
			if(kind == 8 && word == 3) value = test.shift_mode == 0x0200 ? 0xffff : 0;
			if(kind == 9) value &= 0xfff0;
			if(kind == 10) value &= 0xff00;
			if(kind > 10 && group) value = ram[(group - 1) * 4 + word];
			// A pattern across a change of resolution has its four words alike, so that the shifter sees
			// it the same however the FIFO's restart lines its groups up.
			if(test.one_pattern && test.mode_change && word) value = ram[group * 4];
			ram[group * 4 + word] = value;
		}
	}

	DigestScans scans;
	scans.refuses_pixels = test.refuses_pixels;
	Video video;
	video.set_ram(ram.data(), ram.size());
	video.set_scan_target(&scans);
	video.write(SyncModeRegister, 0x0202);
	video.write(ShiftModeRegister, test.shift_mode);
	for(int index = 0; index < 16; ++index)
		video.write(Palette0 + index, uint16_t(index * 0x0135 & 0x0777));

	constexpr int short_steps[] = {1, 3, 40, 5, 200, 13, 2, 97, 8, 31, 1000, 16, 7};
	constexpr int long_steps[] = {5000, 300, 20'000, 3, 2048, 200, 9000, 100};
	const int last_line = test.shift_mode == 0x0200 ? (test.long_steps ? 135 : 42) : (test.long_steps ? 164 : 70);
	size_t step = 0;
	int since_write = 0, writes = 0;
	bool changed_mode = false, changed_back = false;
	while(video.line() < last_line) {
		const int length =
		    test.long_steps ? long_steps[step++ % std::size(long_steps)] : short_steps[step++ % std::size(short_steps)];
		video.run_for(HalfCycles(length));
		since_write += length;
		if(test.palette_writes && since_write >= 52) {
			since_write = 0;
			++writes;
			video.write(Palette0 + (writes * 5 & 15), next() & 0x0777);
		}
		const int at = video.line() * 1024 + video.position();
		if(test.mode_change && !changed_mode && at >= 66 * 1024 + 300) {
			video.write(ShiftModeRegister, 0x0100);
			changed_mode = true;
		}
		if(test.mode_change && !changed_back && at >= (test.long_steps ? 90 * 1024 : 67 * 1024 + 500)) {
			video.write(ShiftModeRegister, 0x0000);
			changed_back = true;
		}
	}
	EXPECT_GE(scans.pixel_runs, 16) << "lines of pixels drawn";
	EXPECT_EQ(scans.digest, test.digest) << "digest 0x" << std::hex << scans.digest;
}

INSTANTIATE_TEST_SUITE_P(AtariSTVideo, AtariSTVideoPixels, ::testing::ValuesIn(pixel_cases),
                         [](const ::testing::TestParamInfo<PixelCase> &param_info) { return param_info.param.name; });

} // namespace
