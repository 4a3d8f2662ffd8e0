// Ten emulated seconds of a busy 50 Hz raster through the CRT, the buffering scan target and each renderer
// (software on RGB, PAL composite and composite monochrome, then GLES3 where a context can be made): frames
// per second, and CPU time per frame split between producing (CRT and buffering target, on the emulation
// thread) and rendering. The raster's samples repeat from field to field, as a still picture's do, while
// the PAL subcarrier meets each line at another phase every field.
//
// Then the TMS9918-family VDPs: a TMS9918A in Graphics II and a Master System VDP in mode 4, both with a
// full screen of tiles and sprites on every line, run as a machine runs them (in short slices, with a VRAM
// write in each): CPU time spent in the VDP and in the software renderer per emulated frame. The TMS9918A
// is drawn as the ColecoVision draws it, on S-Video and on its default composite display.
//
// With an argument, FRAMES [svideo|composite], only the TMS9918A runs, for that many frames on each
// display named (both when none is), and the count of VDP cycles is printed for scripts/bench; with
// FRAMES pal [rgb|composite|mono], only the 50 Hz raster runs, through the software renderer on the display
// named or on each of the three, and the count of CRT cycles is printed.
#include "CPUTime.hpp"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "components/9918/TMS9918.hpp"
#include "outputs/CRT/CRT.hpp"
#include "outputs/renderers/Gles3ScanTargetRenderer.hpp"
#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"

namespace {

double wall_seconds() {
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Returns the CRT cycles run.
int64_t run(vy_brm::ScanTargetRenderer &renderer, Outputs::Display::DisplayType display, int fields) {
	using Outputs::Display::InputDataType;
	constexpr int LineLength = 1024, Lines = 312;
	constexpr int Runs = 40, SamplesPerRun = 8, CyclesPerRun = 16; // A character-cell chip: 40 runs a line.

	Outputs::CRT::CRT crt(LineLength, 1, Outputs::Display::VideoStandard::PAL50, InputDataType::RED2_GREEN2_BLUE2);
	crt.set_display_type(display);
	renderer.set_output_parameters(768, 576, 2.2f, 1.0f);
	crt.set_scan_target(renderer.scan_target());

	std::vector<uint8_t> rgba;
	int width = 0, height = 0, frames = 0;
	double aspect = 0.0, produce = 0.0, render = 0.0;
	uint8_t colour = 0;
	long calls = 0;

	const double wall_start = wall_seconds();
	for(int field = 0; field < fields; field++) {
		const double start = cpu_seconds();
		for(int line = 0; line < Lines; line++) {
			if(line < 3) {
				crt.output_sync(LineLength / 2 - 37);
				crt.output_blank(37);
				crt.output_sync(LineLength / 2 - 37);
				crt.output_blank(37);
				calls += 4;
				continue;
			}
			crt.output_sync(75);
			crt.output_blank(20);
			crt.output_default_colour_burst(40, 160);
			crt.output_blank(42);
			calls += 4;
			if(line >= 20 && line < 300) {
				for(int run = 0; run < Runs; run++) {
					if(uint8_t *const data = crt.begin_data(SamplesPerRun, 1)) {
						for(int c = 0; c < SamplesPerRun; c++)
							data[c] = colour++ & 63;
					}
					crt.output_data(CyclesPerRun, SamplesPerRun);
					calls += 2;
				}
				crt.output_blank(LineLength - 75 - 102 - Runs * CyclesPerRun);
			} else {
				crt.output_blank(LineLength - 75 - 102);
			}
			++calls;
		}
		const double produced = cpu_seconds();
		if(renderer.render_frame(rgba, &width, &height, &aspect)) ++frames;
		const double rendered = cpu_seconds();
		produce += produced - start;
		render += rendered - produced;
	}
	const double wall = wall_seconds() - wall_start;
	crt.set_scan_target(nullptr);

	const char *const name = renderer.renderer_name();
	const char *const kind = display == Outputs::Display::DisplayType::RGB                   ? "RGB"
	                         : display == Outputs::Display::DisplayType::CompositeMonochrome ? "composite mono"
	                                                                                         : "composite";
	printf("video %s %s: %d fields of %dx%d, %d frames out, %ld CRT calls\n", name, kind, fields, width, height, frames,
	       calls);
	printf("video %s %s: %.1f frames per second (%.1fx real time)\n", name, kind, fields / wall, fields / wall / 50.0);
	printf("video %s %s: CPU per frame %.3f ms (produce %.3f ms, render %.3f ms); %.1f ns per CRT call\n", name, kind,
	       (produce + render) * 1e3 / fields, produce * 1e3 / fields, render * 1e3 / fields,
	       produce * 1e9 / double(calls));
	return int64_t(LineLength) * Lines * fields;
}

template <TI::TMS::Personality personality>
void set_register(TI::TMS::TMS9918<personality> &vdp, int reg, uint8_t value) {
	vdp.write(1, value);
	vdp.write(1, uint8_t(0x80 | reg));
}

// Returns the VDP cycles run.
template <TI::TMS::Personality personality>
int64_t run_vdp(const char *name, Outputs::Display::DisplayType display, int frames = 600) {
	using namespace TI::TMS;
	TMS9918<personality> vdp;
	const auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(640, 480, 2.2f, 1.0f);
	vdp.set_scan_target(renderer->scan_target());
	vdp.set_display_type(display);

	uint32_t seed = 1;
	for(uint32_t address = 0; address < 0x4000; address++) {
		seed = seed * 1103515245 + 12345;
		vdp.memory(address) = uint8_t(seed >> 16);
	}
	if constexpr(is_sega_vdp(personality)) {
		// Mode 4, names at 0x3800, sprites at 0x3F00 and 0x2000, eight sprites on each line, scrolled.
		for(const auto &[reg, value] :
		    {std::pair{0, 0x04}, {1, 0x42}, {2, 0xFF}, {5, 0xFF}, {6, 0xFF}, {8, 13}, {9, 5}})
			set_register(vdp, reg, uint8_t(value));
		for(uint32_t n = 0; n < 64; n++)
			vdp.memory(0x3F00 + n) = uint8_t(n < 48 ? (n / 8) * 32 : 0xE0);
		vdp.write(1, 0);
		vdp.write(1, 0xC0);
	} else {
		// Graphics II over the whole of VRAM, four sprites on each line.
		for(const auto &[reg, value] :
		    {std::pair{0, 0x02}, {1, 0x42}, {2, 0x0E}, {3, 0xFF}, {4, 0x03}, {5, 0x7E}, {6, 0x07}})
			set_register(vdp, reg, uint8_t(value));
		for(uint32_t n = 0; n < 32; n++)
			vdp.memory(0x3F00 + n * 4) = uint8_t(n < 24 ? (n / 4) * 32 : 0xD0);
		vdp.write(1, 0);
		vdp.write(1, 0x40);
	}

	constexpr int Slice = 76; // A slice is a sixth of a line, a port access in each.
	constexpr int64_t FrameLength = 262 * 456;
	std::vector<uint8_t> rgba;
	int width = 0, height = 0;
	double aspect = 0.0, vdp_time = 0.0, render_time = 0.0;
	for(int frame = 0; frame < frames; frame++) {
		const double start = cpu_seconds();
		for(int64_t time = 0; time < FrameLength; time += Slice) {
			vdp.run_for(HalfCycles(Slice));
			vdp.write(0, uint8_t(time));
		}
		const double ran = cpu_seconds();
		renderer->render_frame(rgba, &width, &height, &aspect);
		vdp_time += ran - start;
		render_time += cpu_seconds() - ran;
	}
	vdp.set_scan_target(nullptr);
	const char *const kind = display == Outputs::Display::DisplayType::SVideo            ? "S-Video"
	                         : display == Outputs::Display::DisplayType::CompositeColour ? "composite"
	                                                                                     : "RGB";
	printf("video %s %s: %d frames of %dx%d; CPU per frame: VDP %.3f ms (%.1f%% of a 60 Hz frame), software "
	       "renderer %.3f ms\n",
	       name, kind, frames, width, height, vdp_time * 1e3 / frames, vdp_time * 60.0 * 100.0 / frames,
	       render_time * 1e3 / frames);
	return FrameLength * frames;
}

} // namespace

int main(int argc, char **argv) {
	using Outputs::Display::DisplayType;
	using TI::TMS::Personality;
	if(argc > 1) {
		const int frames = std::max(1, std::atoi(argv[1]));
		const std::string only = argc > 2 ? argv[2] : "";
		int64_t cycles = 0;
		if(only == "pal") {
			const std::string display_named = argc > 3 ? argv[3] : "";
			for(const auto &[display, name] : {std::pair{DisplayType::RGB, "rgb"},
			                                   {DisplayType::CompositeColour, "composite"},
			                                   {DisplayType::CompositeMonochrome, "mono"}}) {
				if(display_named.empty() || display_named == name)
					cycles += run(*vy_brm::make_software_scan_target(), display, frames);
			}
			printf("emulated cycles: %lld\n", static_cast<long long>(cycles));
			return 0;
		}
		if(only != "composite")
			cycles += run_vdp<Personality::TMS9918A>("tms9918a graphics2", DisplayType::SVideo, frames);
		if(only != "svideo") {
			cycles += run_vdp<Personality::TMS9918A>("tms9918a graphics2", DisplayType::CompositeColour, frames);
		}
		printf("emulated cycles: %lld\n", static_cast<long long>(cycles));
		return 0;
	}

	run_vdp<Personality::TMS9918A>("tms9918a graphics2", DisplayType::SVideo);
	run_vdp<Personality::TMS9918A>("tms9918a graphics2", DisplayType::CompositeColour);
	run_vdp<Personality::SMSVDP>("sms_vdp mode4", DisplayType::RGB);

	for(const DisplayType display : {DisplayType::RGB, DisplayType::CompositeColour, DisplayType::CompositeMonochrome})
		run(*vy_brm::make_software_scan_target(), display, 500); // 10 s at 50 Hz.

	// Mesa brings up a context without a display server on its surfaceless platform; on a GPU-less machine
	// its software rasteriser does the drawing, so these figures are a floor, not a device's, and two
	// emulated seconds suffice.
	setenv("EGL_PLATFORM", "surfaceless", 0);
	for(const DisplayType display : {DisplayType::RGB, DisplayType::CompositeColour}) {
		const auto gles = vy_brm::make_gles_scan_target();
		if(!gles) {
			printf("video egl_gles3: no OpenGL ES 3 context here\n");
			break;
		}
		run(*gles, display, 100);
	}
	return 0;
}
