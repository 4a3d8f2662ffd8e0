// The Vic-20's picture through the two renderers a session can have: the GLES3 one, on a headless Mesa
// context where one can be made, against the software one. The 6560 gives luminance and phase samples and
// paints its border as one long run of a single sample a line.

#include "TestInputs.hpp"
#include "Vic20Fixture.hpp"

#include "outputs/renderers/Gles3ScanTargetRenderer.hpp"
#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Vic20Test;

namespace {

struct Vic20Picture {
	std::vector<uint8_t> rgba;
	int width = 0, height = 0;

	// The mean colour over a rectangle given in fractions of the picture.
	std::array<double, 3> mean(double x0, double y0, double x1, double y1) const {
		std::array<double, 3> sum{};
		int count = 0;
		for(int y = int(y0 * height); y < int(y1 * height); y++) {
			for(int x = int(x0 * width); x < int(x1 * width); x++) {
				for(size_t c = 0; c < 3; c++)
					sum[c] += rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + c];
				++count;
			}
		}
		for(auto &value : sum)
			value /= count;
		return sum;
	}
};

// Half a second of a PAL Vic-20 on the stand-in kernel, a frame drawn after every field.
Vic20Picture vic20_picture(vy_brm::ScanTargetRenderer &renderer, Outputs::Display::DisplayType display) {
	auto machine = Vic20Test::make(target_for(Region::European));
	renderer.set_output_parameters(640, 480, 2.2f, 1.0f);
	machine->set_display_type(display);
	machine->set_scan_target(renderer.scan_target());
	Vic20Picture picture;
	double aspect = 0.0;
	for(int field = 0; field < 25; field++) {
		machine->run_for_cycles(Cycles(int64_t(machine->clock_rate() / 50.0)));
		machine->flush_output(MachineTypes::TimedMachine::Output::Video);
		renderer.render_frame(picture.rgba, &picture.width, &picture.height, &aspect);
	}
	machine->set_scan_target(nullptr);
	return picture;
}

// Mesa's surfaceless platform, unless the environment names one, for as long as this lives: the harness
// that later tests in this process start inherits the environment, and would draw through GL too.
class SurfacelessPlatform {
public:
	SurfacelessPlatform() : set_here_(!getenv("EGL_PLATFORM")) {
		if(set_here_) setenv("EGL_PLATFORM", "surfaceless", 1);
	}
	~SurfacelessPlatform() {
		if(set_here_) unsetenv("EGL_PLATFORM");
	}
	SurfacelessPlatform(const SurfacelessPlatform &) = delete;
	SurfacelessPlatform &operator=(const SurfacelessPlatform &) = delete;

private:
	const bool set_here_;
};

} // namespace

// The border's cyan is one colour from side to side on both renderers (on composite the GLES3 renderer once
// drew it in broad vertical stripes), and the same colour on both.
TEST(Vic20Picture, BorderIsOneColourOnEitherRenderer) {
	if(!have_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in ROMs were not assembled (ca65 missing)";
	const SurfacelessPlatform platform;
	for(const auto display : {Outputs::Display::DisplayType::SVideo, Outputs::Display::DisplayType::CompositeColour}) {
		SCOPED_TRACE(int(display));
		auto gpu = vy_brm::make_gles_scan_target();
		if(!gpu) GTEST_SKIP() << "no OpenGL ES 3 context can be made here";
		auto cpu = vy_brm::make_software_scan_target();
		const Vic20Picture gpu_picture = vic20_picture(*gpu, display);
		const Vic20Picture cpu_picture = vic20_picture(*cpu, display);
		ASSERT_EQ(gpu_picture.width, 640);
		ASSERT_EQ(cpu_picture.width, 640);

		// The band of border above the text, away from the picture's edges.
		constexpr double Top = 0.04, Bottom = 0.12;
		const auto expected = cpu_picture.mean(0.1, Top, 0.9, Bottom);
		const auto actual = gpu_picture.mean(0.1, Top, 0.9, Bottom);
		for(size_t c = 0; c < 3; c++)
			EXPECT_NEAR(actual[c], expected[c], 6.0) << "channel " << c;
		for(int x = 64; x < 576; x++) {
			const auto column = gpu_picture.mean(double(x) / 640.0, Top, double(x + 1) / 640.0, Bottom);
			for(size_t c = 0; c < 3; c++)
				EXPECT_NEAR(column[c], actual[c], 4.0) << "column " << x << " channel " << c;
		}
	}
}
