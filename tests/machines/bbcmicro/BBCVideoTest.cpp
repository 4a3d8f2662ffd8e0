// The BBC Micro's video takes the 6845's quiet stretches a run of characters at a time. Driven by a 6845
// that hands it every clock one at a time, it must draw exactly the same: the same scans with the same
// samples, and the same vertical sync edges, in every mode, with a cursor, flashing colours and teletext
// control codes, however the clocks are split up by the machine catching the video up.

#include "machines/bbcmicro/Video.hpp"

#include "tests/components/RasterCapture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

struct VSyncLog : BBCMicro::VSyncReceiver {
	std::vector<bool> edges;
	void set_vsync(bool vsync) override { edges.push_back(vsync); }
};

// Logs every scan's end points and the samples it covers, besides rasterising it.
class ScanLog : public RasterCapture {
public:
	std::vector<int> log;
	uint8_t *begin_data(size_t required_length, size_t alignment) override {
		data_ = RasterCapture::begin_data(required_length, alignment);
		return data_;
	}
	void end_scan() override {
		const Scan &scan = *begin_scan();
		for(const auto &end : scan.end_points) {
			log.push_back(end.x);
			log.push_back(end.y);
			log.push_back(end.data_offset);
			log.push_back(end.cycles_since_end_of_horizontal_retrace);
		}
		for(int offset = scan.end_points[0].data_offset; offset < scan.end_points[1].data_offset; ++offset) {
			log.push_back(data_ ? data_[offset] : -1);
		}
		RasterCapture::end_scan();
	}

private:
	uint8_t *data_ = nullptr;
};

struct Mode {
	const char *name;
	uint8_t control;
	std::array<uint8_t, 16> registers;
};

template <bool runs_quietly> struct Display {
	VSyncLog vsync;
	ScanLog scans;
	BBCMicro::Video video;
	Motorola::CRTC::CRTC6845<BBCMicro::Video, true, runs_quietly> crtc{video};

	Display(const uint8_t *ram, const Mode &mode) : video(ram, vsync) {
		video.set_scan_target(&scans);
		video.set_screen_wrap(0x3000);
		video.set_control(mode.control);
		for(int logical = 0; logical < 16; ++logical) {
			// Distinct colours, half of them flashing.
			video.set_palette(uint8_t((logical << 4) | ((logical * 5) & 0x0f)));
		}
		for(uint8_t reg = 0; reg < 16; ++reg) {
			crtc.select_register(reg);
			crtc.set_register(mode.registers[reg]);
		}
	}
	~Display() { video.set_scan_target(nullptr); }
};

} // namespace

TEST(BBCMicroVideo, RunsOfCharactersDrawAsCharacterByCharacter) {
	std::vector<uint8_t> ram(32768);
	uint32_t seed = 12345;
	for(auto &byte : ram) {
		seed = seed * 1103515245 + 12345;
		byte = uint8_t(seed >> 16);
	}

	// Registers 0-15 as the MOS sets them per mode, the cursor moved onto the display and made steady.
	const Mode modes[] = {
	    {"mode 0", 0x9c, {127, 80, 98, 0x28, 38, 0, 32, 34, 0x01, 7, 0x00, 7, 0x06, 0x00, 0x06, 0x50}},
	    {"mode 1", 0xd8, {127, 80, 98, 0x28, 38, 0, 32, 34, 0x01, 7, 0x00, 7, 0x06, 0x00, 0x06, 0x51}},
	    {"mode 2", 0xf4, {127, 80, 98, 0x28, 38, 0, 32, 34, 0x01, 7, 0x00, 7, 0x06, 0x00, 0x06, 0x52}},
	    {"mode 4", 0x88, {63, 40, 49, 0x24, 38, 0, 32, 34, 0x01, 7, 0x00, 7, 0x0b, 0x00, 0x0b, 0x28}},
	    {"mode 5, flashing", 0xc5, {63, 40, 49, 0x24, 38, 0, 32, 34, 0x01, 7, 0x00, 7, 0x0b, 0x00, 0x0b, 0x29}},
	    {"mode 6, gaps between rows",
	     0x88,
	     {63, 40, 49, 0x24, 30, 2, 25, 27, 0x01, 9, 0x00, 9, 0x0c, 0x00, 0x0c, 0x30}},
	    {"mode 7", 0x4b, {63, 40, 51, 0x24, 30, 2, 25, 27, 0x93, 18, 0x00, 0x13, 0x28, 0x00, 0x28, 0x31}},
	};
	for(const auto &mode : modes) {
		SCOPED_TRACE(mode.name);
		Display<false> stepped(ram.data(), mode);
		Display<true> batched(ram.data(), mode);

		constexpr int Clocks = 3 * 128 * 312;
		stepped.crtc.run_for(Cycles(Clocks));
		// Split as catching up splits them, at lengths that land anywhere within a stretch.
		int run = 0;
		for(int clocks = 0; clocks < Clocks; clocks += run) {
			run = std::min(Clocks - clocks, 1 + (clocks * 7) % 61);
			batched.crtc.run_for(Cycles(run));
		}

		EXPECT_GT(stepped.scans.log.size(), size_t(10000));
		EXPECT_EQ(stepped.scans.log, batched.scans.log);
		EXPECT_EQ(stepped.vsync.edges, batched.vsync.edges);
		EXPECT_FALSE(stepped.vsync.edges.empty());
	}
}
