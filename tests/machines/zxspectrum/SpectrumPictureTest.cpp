// The whole display path: a booted Spectrum drawn through the software renderer.

#include "SpectrumFixture.hpp"

#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"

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

template <Model model> Frame boot_and_draw(double seconds) {
	auto machine = make_machine<model>(real_roms);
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
	if(!have_real_roms()) GTEST_SKIP() << "no Spectrum ROMs in " << rom_folder();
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

	// And byte for byte the picture the renderer has always drawn of it (CRC-32 of the RGBA frame).
	EXPECT_EQ(uint32_t(crc32(0, frame.rgba.data(), uInt(frame.rgba.size()))), 0xd3e87f09u);
}

TEST(SpectrumPicture, OneTwoEightKMenu) {
	if(!have_real_roms()) GTEST_SKIP() << "no Spectrum ROMs in " << rom_folder();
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
