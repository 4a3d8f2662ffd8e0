// Ten emulated seconds of a busy 50 Hz raster through the CRT, the buffering scan target and the software
// renderer: frames per second, and CPU time per frame split between producing (CRT and buffering target,
// on the emulation thread) and rendering.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "outputs/CRT/CRT.hpp"
#include "plugin/SoftwareScanTargetRenderer.hpp"

namespace {

double cpu_seconds() {
	timespec now{};
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double wall_seconds() {
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

int main() {
	using Outputs::Display::InputDataType;
	constexpr int LineLength = 1024, Lines = 312, Fields = 500;    // 10 s at 50 Hz.
	constexpr int Runs = 40, SamplesPerRun = 8, CyclesPerRun = 16; // A character-cell chip: 40 runs a line.

	Outputs::CRT::CRT crt(LineLength, 1, Outputs::Display::VideoStandard::PAL50, InputDataType::RED2_GREEN2_BLUE2);
	crt.set_display_type(Outputs::Display::DisplayType::RGB);
	auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(768, 576, 2.2f, 1.0f);
	crt.set_scan_target(renderer->scan_target());

	std::vector<uint8_t> rgba;
	int width = 0, height = 0, frames = 0;
	double aspect = 0.0, produce = 0.0, render = 0.0;
	uint8_t colour = 0;
	long calls = 0;

	const double wall_start = wall_seconds();
	for(int field = 0; field < Fields; field++) {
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
		if(renderer->render_frame(rgba, &width, &height, &aspect)) ++frames;
		const double rendered = cpu_seconds();
		produce += produced - start;
		render += rendered - produced;
	}
	const double wall = wall_seconds() - wall_start;
	crt.set_scan_target(nullptr);

	printf("video: %d fields of %dx%d, %d frames out, %ld CRT calls\n", Fields, width, height, frames, calls);
	printf("video: %.1f frames per second (%.1fx real time)\n", Fields / wall, Fields / wall / 50.0);
	printf("video: CPU per frame %.3f ms (produce %.3f ms, render %.3f ms); %.1f ns per CRT call\n",
	       (produce + render) * 1e3 / Fields, produce * 1e3 / Fields, render * 1e3 / Fields,
	       produce * 1e9 / double(calls));
	return 0;
}
