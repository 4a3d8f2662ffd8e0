// What a host sees of a 48K Spectrum drawn by the software renderer: a session made through the core
// table, its machine built from the free ROM, run one 50 Hz frame at a time as the host harness runs it,
// with the picture fetched once at the end. The first two seconds (build and the ROM's start-up) are run
// before the measured slice, which is the function measured_frames: under
//     valgrind --tool=callgrind --toggle-collect=measured_frames bench_harness
// callgrind's total divided by the T-states printed gives host instructions per emulated T-state.
// With --fetch, the host also fetches every frame (get_video_frame and copy_frame), as a host that shows
// each frame does.

#include "CPUTime.hpp"
#include "plugin/CoreCatalogue.hpp"
#include "plugin/HostInterface.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr double FrameSeconds = 0.02;
constexpr double ClockRate = 3'500'000.0; // The 48K machine's T-state rate.

__attribute__((noinline)) void measured_frames(const vy_brm::CoreTable &core, vy_brm::SessionHandle session, int frames,
                                               bool fetch, std::vector<uint8_t> &copy) {
	for(int frame = 0; frame < frames; ++frame) {
		core.run_for(session, FrameSeconds);
		if(fetch) {
			vy_brm::CoreVideoFrame video{};
			int width = 0, height = 0;
			core.get_video_frame(session, &video);
			core.copy_frame(session, copy.data(), copy.size(), &width, &height);
		}
	}
}

} // namespace

int main(int argc, char **argv) {
	bool fetch = false;
	int frames = 250;
	for(int c = 1; c < argc; ++c) {
		if(!strcmp(argv[c], "--fetch"))
			fetch = true;
		else
			frames = std::max(1, atoi(argv[c]));
	}

	// The software renderer, as on a host without a GPU: no EGL platform to find a context on.
	setenv("EGL_PLATFORM", "none", 1);

	const std::string roms = std::string(VYBRM_TESTDATA) + "/roms/ZXSpectrum";
	const vy_brm::CoreTable &core = *vy_brm_emulator_core("brm_zxspectrum");
	vy_brm::CreateParams params{};
	params.size = sizeof(params);
	params.system_dir = roms.c_str();
	params.options_json = "{\"model\":\"48K\"}";
	params.sample_rate = 48000;
	const auto session = core.create_session(&params, nullptr);
	if(!session || core.start(session)) {
		fprintf(stderr, "the session did not start (ROMs in %s?)\n", roms.c_str());
		return 1;
	}
	char status[1024] = {};
	core.status_json(session, status, sizeof(status));
	for(int frame = 0; frame < 100; ++frame)
		core.run_for(session, FrameSeconds);

	std::vector<uint8_t> copy(1920 * 1440 * 4);
	const double start = cpu_seconds();
	measured_frames(core, session, frames, fetch, copy);
	const double elapsed = cpu_seconds() - start;

	vy_brm::CoreVideoFrame video{};
	const bool have_picture = !core.get_video_frame(session, &video) && video.pixels;
	core.destroy(session);

	const double emulated = frames * FrameSeconds;
	printf("%s\n", status);
	printf("harness 48K, %s: %d frames, %.0f T-states, %.1f emulated seconds per CPU second; picture %dx%d%s\n",
	       fetch ? "every frame fetched" : "picture fetched at the end", frames, emulated * ClockRate,
	       emulated / elapsed, video.width, video.height, have_picture ? "" : " MISSING");
	return have_picture ? 0 : 1;
}
