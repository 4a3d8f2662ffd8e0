// The whole display path: a booted Spectrum drawn through the software renderer.

#include "SpectrumFixture.hpp"
#include "TestInputs.hpp"

#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"
#include "tests/machines/TwoScanTargets.hpp"

#include <cstdlib>
#include <fstream>
#include <zlib.h>

using namespace SpectrumTest;

namespace {

struct Frame {
	std::vector<uint8_t> rgba;
	int width = 0, height = 0;
	double aspect = 0.0;

	std::array<int, 3> at(int x, int y) const {
		const uint8_t *const pixel = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
		return {pixel[0], pixel[1], pixel[2]};
	}

	// For looking at by eye: VYBRM_SPECTRUM_PICTURES names a folder to write PPMs to.
	void save(const std::string &name) const {
		const char *const folder = std::getenv("VYBRM_SPECTRUM_PICTURES");
		if(!folder) return;
		std::ofstream file(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
		file << "P6 " << width << " " << height << " 255\n";
		for(size_t c = 0; c < rgba.size(); c += 4)
			file.write(reinterpret_cast<const char *>(&rgba[c]), 3);
	}
};

template <Model model> Frame boot_and_draw(double seconds, const ROMMachine::ROMFetcher &roms = real_roms) {
	auto machine = make_machine<model>(roms);
	auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(640, 480, 1.0f, 1.0f);
	machine->set_scan_target(renderer->scan_target());

	Frame frame;
	for(int field = 0; field < int(seconds * 50.0); ++field) {
		machine->run_for(0.02);
		machine->flush_output(MachineTypes::TimedMachine::Output::Video);
		renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect);
	}
	machine->set_scan_target(nullptr);
	return frame;
}

} // namespace

TEST(SpectrumPicture, FortyEightKStartScreen) {
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no Spectrum ROMs in " << rom_folder();
	const Frame frame = boot_and_draw<Model::FortyEightK>(3.0);
	frame.save("48k");
	ASSERT_EQ(frame.rgba.size(), size_t(frame.width) * size_t(frame.height) * 4);

	// White paper and border everywhere but the copyright line, whose black ink sits near the bottom
	// of the picture.
	const auto is_white = [](const std::array<int, 3> &c) { return c[0] > 150 && c[1] > 150 && c[2] > 150; };
	EXPECT_TRUE(is_white(frame.at(frame.width / 2, frame.height / 2)));
	EXPECT_TRUE(is_white(frame.at(4, 4)));
	EXPECT_TRUE(is_white(frame.at(frame.width - 5, frame.height - 5)));

	int dark_pixels_low = 0, dark_pixels_high = 0;
	for(int y = 0; y < frame.height; ++y) {
		for(int x = 0; x < frame.width; ++x) {
			if(frame.at(x, y)[0] < 60) (y > frame.height * 3 / 4 ? dark_pixels_low : dark_pixels_high)++;
		}
	}
	EXPECT_GT(dark_pixels_low, 500);
	EXPECT_EQ(dark_pixels_high, 0);

	// And byte for byte the picture drawn of it, border included (CRC-32 of the RGBA frame; the renderer's
	// table-driven and change-only drawing was checked to give the same bytes as per-pixel conversion).
	EXPECT_EQ(uint32_t(crc32(0, frame.rgba.data(), uInt(frame.rgba.size()))), 0x6c77816eu);
}

TEST(SpectrumPicture, OneTwoEightKMenu) {
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no Spectrum ROMs in " << rom_folder();
	const Frame frame = boot_and_draw<Model::OneTwoEightK>(3.0);
	frame.save("128k");
	ASSERT_EQ(frame.rgba.size(), size_t(frame.width) * size_t(frame.height) * 4);

	// The menu's title bar is black with its coloured stripes; the rest of the screen is white.
	int dark_pixels = 0, coloured_pixels = 0;
	for(int y = 0; y < frame.height; ++y) {
		for(int x = 0; x < frame.width; ++x) {
			const auto c = frame.at(x, y);
			if(c[0] < 60 && c[1] < 60 && c[2] < 60) ++dark_pixels;
			if(c[0] > 150 && c[2] < 60) ++coloured_pixels; // Red or yellow.
		}
	}
	EXPECT_GT(dark_pixels, 1000);
	EXPECT_GT(coloured_pixels, 50);
}

TEST(SpectrumPicture, TheBorderIsShownAroundThePaper) {
	// Clears the screen to white paper, sets a red border and halts.
	const std::vector<uint8_t> program = {
	    0x21, 0x00, 0x40, 0x11, 0x01, 0x40, 0x01, 0xff, 0x17, 0x36, 0x00, 0xed, 0xb0, // Pixels: 0.
	    0x21, 0x00, 0x58, 0x11, 0x01, 0x58, 0x01, 0xff, 0x02, 0x36, 0x38, 0xed, 0xb0, // Attributes: white.
	    0x3e, 0x02, 0xd3, 0xfe, 0xf3, 0x76,                                           // Border red; DI; HALT.
	};
	const Frame frame = boot_and_draw<Model::FortyEightK>(1.0, test_rom(program));
	frame.save("border");
	ASSERT_EQ(frame.rgba.size(), size_t(frame.width) * size_t(frame.height) * 4);

	// The paper is 256 of the 352 or so pixels a line shows, and 192 of the 288 or so lines; the border
	// fills the rest on every side.
	const auto is_red = [](const std::array<int, 3> &c) { return c[0] > 150 && c[1] < 60 && c[2] < 60; };
	const auto red_run = [&](int x, int y, int dx, int dy) {
		int run = 0;
		while(x >= 0 && y >= 0 && x < frame.width && y < frame.height && is_red(frame.at(x, y))) {
			++run;
			x += dx;
			y += dy;
		}
		return run;
	};
	const int w = frame.width, h = frame.height;
	EXPECT_GT(red_run(2, h / 2, 1, 0), w / 12) << "left border";
	EXPECT_GT(red_run(w - 3, h / 2, -1, 0), w / 12) << "right border";
	EXPECT_GT(red_run(w / 2, 2, 0, 1), h / 12) << "top border";
	EXPECT_GT(red_run(w / 2, h - 3, 0, -1), h / 12) << "bottom border";
	const auto centre = frame.at(w / 2, h / 2);
	EXPECT_TRUE(centre[0] > 150 && centre[1] > 150 && centre[2] > 150) << "white paper";
}

// A 48K booting on a PAL composite display: its subcarrier meets each line at another phase every frame.
// The renderer that leaves unchanged rows alone, takes back the pixels of a phase it met a frame or two
// before and fills areas of one colour without the decoder gives, frame by frame, the very picture that
// decoding every scan in full gives: through the memory test, the clearing of the screen and the still
// copyright screen after.
TEST(SpectrumPicture, CompositeShortcutsDrawWhatFullDecodingDraws) {
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no Spectrum ROMs in " << rom_folder();
	auto machine = make_machine<Model::FortyEightK>(real_roms);
	machine->set_display_type(Outputs::Display::DisplayType::CompositeColour);
	auto quick = vy_brm::make_software_scan_target(true);
	auto full = vy_brm::make_software_scan_target(false);
	for(auto *renderer : {quick.get(), full.get()})
		renderer->set_output_parameters(768, 576, 2.2f, 1.0f);
	TwoScanTargets both(*quick->scan_target(), *full->scan_target());
	machine->set_scan_target(&both);

	Frame quick_frame, full_frame;
	int differing = 0, frames = 0;
	for(int field = 0; field < 160; ++field) {
		machine->run_for(0.02);
		machine->flush_output(MachineTypes::TimedMachine::Output::Video);
		quick->render_frame(quick_frame.rgba, &quick_frame.width, &quick_frame.height, &quick_frame.aspect);
		full->render_frame(full_frame.rgba, &full_frame.width, &full_frame.height, &full_frame.aspect);
		differing += quick_frame.rgba != full_frame.rgba;
		++frames;
	}
	machine->set_scan_target(nullptr);
	EXPECT_EQ(differing, 0) << "of " << frames << " frames";

	// The copyright line's black ink, fringed: the picture is a composite one.
	int dark = 0;
	for(int y = full_frame.height * 3 / 4; y < full_frame.height; ++y) {
		for(int x = 0; x < full_frame.width; ++x)
			dark += full_frame.at(x, y)[0] < 60;
	}
	EXPECT_GT(dark, 500);
}
