// What a host sees of a 48K Spectrum drawn by the software renderer: a session made through the core
// table, its machine built from the free ROM, run one 50 Hz frame at a time as the host harness runs it,
// with the picture fetched once at the end. The first two seconds (build and the ROM's start-up) are run
// before the measured slice of `frames` frames (250 unless given).
//
// Host instructions per emulated T-state are the difference of two whole-process counts, a long slice
// and a one-frame slice, over the T-states between them:
//     valgrind --tool=callgrind bench_harness 200    (six emulated seconds in all)
//     valgrind --tool=callgrind bench_harness 1      (two)
//     (summary of the first - summary of the second) / (199 * 70000)
// Both counts take in every thread (the speaker's worker filters the sound on its own), and the start-up
// and final fetch cancel out. Collecting only within measured_frames (--toggle-collect='*measured_frames*',
// the pattern needed as the function has internal linkage) counts the calling thread alone, and so leaves
// the sound out.
// The hash printed is of the final picture, for checking that a change leaves what is drawn alone.
// With --fetch, the host also fetches every frame (get_video_frame and copy_frame), as a host that shows
// each frame does. With --sound, it reads the sound after every frame and prints a hash of it too (a check,
// not a measure).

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
                                               bool fetch, std::vector<uint8_t> &copy, uint64_t *sound) {
	std::vector<int16_t> samples(8192 * 2);
	for(int frame = 0; frame < frames; ++frame) {
		core.run_for(session, FrameSeconds);
		if(sound) {
			const int read = core.read_audio(session, samples.data(), 8192);
			for(int sample = 0; sample < read * 2; ++sample)
				*sound = (*sound ^ uint16_t(samples[size_t(sample)])) * 0x100000001b3ull;
		}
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
	bool fetch = false, hash_sound = false;
	int frames = 250;
	for(int c = 1; c < argc; ++c) {
		if(!strcmp(argv[c], "--fetch"))
			fetch = true;
		else if(!strcmp(argv[c], "--sound"))
			hash_sound = true;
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
	uint64_t sound = 0xcbf29ce484222325ull;
	measured_frames(core, session, frames, fetch, copy, hash_sound ? &sound : nullptr);
	const double elapsed = cpu_seconds() - start;

	vy_brm::CoreVideoFrame video{};
	const bool have_picture = !core.get_video_frame(session, &video) && video.pixels;
	uint64_t hash = 0xcbf29ce484222325ull;
	if(have_picture) {
		for(int row = 0; row < video.height; ++row) {
			const auto *const line = static_cast<const uint8_t *>(video.pixels) + size_t(row) * size_t(video.stride);
			for(size_t byte = 0; byte < size_t(video.width) * 4; ++byte)
				hash = (hash ^ line[byte]) * 0x100000001b3ull;
		}
	}
	core.destroy(session);

	const double emulated = frames * FrameSeconds;
	printf("%s\n", status);
	printf("harness 48K, %s: %d frames, %.0f T-states, %.1f emulated seconds per CPU second; picture %dx%d%s, "
	       "hash %016llx\n",
	       fetch ? "every frame fetched" : "picture fetched at the end", frames, emulated * ClockRate,
	       emulated / elapsed, video.width, video.height, have_picture ? "" : " MISSING", (unsigned long long)hash);
	if(hash_sound) printf("sound's hash %016llx\n", (unsigned long long)sound);
	return have_picture ? 0 : 1;
}
