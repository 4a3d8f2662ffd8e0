// What a host pays for a machine drawn by the software renderer: a session made through the core table, its
// machine built from the shared test data's free ROMs, run one frame at a time as the host harness runs it
// (machine, CRT, renderer, the speaker's filter and the session), with the picture fetched once at the end.
// Each case runs its start-up (build, the ROM's boot) before the measured slice of `frames` frames:
//     48k        a 48K Spectrum idle at BASIC, 2 s of start-up, 250 frames unless given (3.5 MHz T-states)
//     cpc        a CPC 6128 idle at BASIC, 2 s of start-up (4 MHz cycles)
//     st         a 1 MB ST on EmuTOS 192K at its desktop, from 30 s in (8 MHz cycles)
//     msx        an MSX 2 on C-BIOS running the MSX benches' busy cartridge, MSX-MUSIC left out, from 3 s in
//                (Z80 cycles)
//     msx_music  the same with MSX-MUSIC fitted, C-BIOS's music ROM as its FM-PAC
//     msx_fm     the same machine running the MSX benches' FM cartridge: the busy loop, the YM2413 playing on
//                every channel, half of the time in rhythm mode
//
//     bench_harness [CASE] [FRAMES] [--fetch] [--sound]      (CASE 48k unless given)
//
// Host instructions per emulated cycle are the difference of two whole-process counts, a long slice and a
// one-frame slice, over the cycles between them (scripts/bench --instructions does this for every case):
//     valgrind --tool=callgrind --instr-atstart=no bench_harness st 500
//     valgrind --tool=callgrind --instr-atstart=no bench_harness st 1
//     (summary of the first - summary of the second) / (difference of their "emulated cycles")
// The bench turns instrumentation on as its slice starts, so the start-up runs uncounted; both counts take in
// every thread from there (the speaker's worker filters the sound on its own), and the final fetch and the
// teardown cancel out.
// The hash printed is of the final picture, for checking that a change leaves what is drawn alone. With
// --fetch, the host also fetches every frame (get_video_frame and copy_frame), as a host that shows each
// frame does. With --sound, it reads the sound after every frame and prints a hash of it too (a check, not a
// measure).

#include "CPUTime.hpp"
#include "MSXBenchCartridge.hpp"
#include "ReadFile.hpp"
#include "plugin/CoreCatalogue.hpp"
#include "plugin/HostInterface.hpp"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A case: which core, what it is given and how long it starts up before the slice.
struct Case {
	const char *name;
	const char *description;
	const char *core;
	const char *options_json;
	double clock_rate;      // Of the cycles the figure is per.
	double startup_seconds; // Run before the slice.
	int default_frames;
};

constexpr Case Cases[] = {
    {"48k", "48K idle at BASIC", "brm_zxspectrum", "{\"model\":\"48K\"}", 3'500'000.0, 2.0, 250},
    {"cpc", "CPC 6128 idle at BASIC", "brm_cpc", "{\"model\":\"CPC6128\"}", 4'000'000.0, 2.0, 250},
    {"st", "ST at the EmuTOS desktop", "brm_atarist", "{\"memory_size\":\"1MB\"}", 8'021'247.0, 30.0, 500},
    {"msx", "MSX 2, busy cartridge, no MSX-MUSIC", "brm_msx", "{\"model\":\"MSX2\",\"has_msx_music\":\"false\"}",
     3'579'545.0, 3.0, 360},
    {"msx_music", "MSX 2, busy cartridge, MSX-MUSIC", "brm_msx", "{\"model\":\"MSX2\",\"has_msx_music\":\"true\"}",
     3'579'545.0, 3.0, 360},
    {"msx_fm", "MSX 2, FM cartridge, MSX-MUSIC", "brm_msx", "{\"model\":\"MSX2\",\"has_msx_music\":\"true\"}",
     3'579'545.0, 3.0, 360},
};

// A folder of this run's own, holding what a case's session is given under the names its machine asks for,
// removed at the end.
class Scratch {
public:
	Scratch() : path_(std::filesystem::temp_directory_path() / ("vybrm-bench-harness-" + std::to_string(::getpid()))) {
		std::filesystem::create_directories(path_);
	}
	~Scratch() {
		std::error_code ignored;
		std::filesystem::remove_all(path_, ignored);
	}
	Scratch(const Scratch &) = delete;
	Scratch &operator=(const Scratch &) = delete;

	std::string put(const std::string &name, const std::vector<uint8_t> &bytes) const {
		const auto file = path_ / name;
		std::ofstream(file, std::ios::binary)
		    .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
		return file.string();
	}
	std::string copy(const std::string &name, const std::string &source) const { return put(name, read_file(source)); }
	std::string folder() const { return path_.string(); }

private:
	std::filesystem::path path_;
};

__attribute__((noinline)) void measured_frames(const vy_brm::CoreTable &core, vy_brm::SessionHandle session, int frames,
                                               double frame_seconds, bool fetch, std::vector<uint8_t> &copy,
                                               uint64_t *sound) {
	std::vector<int16_t> samples(8192 * 2);
	for(int frame = 0; frame < frames; ++frame) {
		core.run_for(session, frame_seconds);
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
	int frames = 0;
	const Case *chosen = &Cases[0];
	for(int c = 1; c < argc; ++c) {
		if(!strcmp(argv[c], "--fetch")) {
			fetch = true;
		} else if(!strcmp(argv[c], "--sound")) {
			hash_sound = true;
		} else if(strspn(argv[c], "0123456789") == strlen(argv[c])) {
			frames = std::max(1, atoi(argv[c]));
		} else {
			const auto found = std::find_if(std::begin(Cases), std::end(Cases),
			                                [&](const Case &candidate) { return !strcmp(candidate.name, argv[c]); });
			if(found == std::end(Cases)) {
				fprintf(stderr, "no case %s; the cases are:", argv[c]);
				for(const auto &known : Cases)
					fprintf(stderr, " %s", known.name);
				fprintf(stderr, "\n");
				return 2;
			}
			chosen = found;
		}
	}
	const Case &test = *chosen;
	if(!frames) frames = test.default_frames;

	// The software renderer, as on a host without a GPU: no EGL platform to find a context on.
	setenv("EGL_PLATFORM", "none", 1);

	// Each machine's ROMs, under the names it asks for, and its media.
	const std::string data = VYBRM_TESTDATA;
	Scratch scratch;
	std::string system_dir = scratch.folder(), media_json;
	if(!strcmp(test.core, "brm_zxspectrum")) {
		system_dir = data + "/roms/ZXSpectrum";
	} else if(!strcmp(test.core, "brm_cpc")) {
		system_dir = data + "/roms/AmstradCPC";
	} else if(!strcmp(test.core, "brm_atarist")) {
		scratch.copy("tos100.img", data + "/roms/AtariST/etos192us.img");
	} else if(!strcmp(test.core, "brm_msx")) {
		scratch.copy("msx2.rom", data + "/msx-cbios/cbios_main_msx2.rom");
		scratch.copy("msx2ext.rom", data + "/msx-cbios/cbios_sub.rom");
		scratch.copy("fmpac.rom", data + "/msx-cbios/cbios_music.rom");
		const bool fm = !strcmp(test.name, "msx_fm");
		media_json = "{\"cart0\":\"" +
		             (fm ? scratch.put("fm.rom", msx_fm_bench_cartridge_image())
		                 : scratch.put("busy.rom", msx_bench_cartridge_image())) +
		             "\"}";
	}

	const vy_brm::CoreTable &core = *vy_brm_emulator_core(test.core);
	const double frame_seconds = 1.0 / core.fps;
	vy_brm::CreateParams params{};
	params.size = sizeof(params);
	params.system_dir = system_dir.c_str();
	params.options_json = test.options_json;
	params.media_json = media_json.empty() ? nullptr : media_json.c_str();
	params.sample_rate = 48000;
	const auto session = core.create_session(&params, nullptr);
	if(!session || core.start(session)) {
		fprintf(stderr, "the %s session did not start (ROMs in %s?)\n", test.name, system_dir.c_str());
		if(session) core.destroy(session);
		return 1;
	}
	char status[1024] = {};
	core.status_json(session, status, sizeof(status));
	const int startup_frames = int(test.startup_seconds / frame_seconds + 0.5);
	for(int frame = 0; frame < startup_frames; ++frame)
		core.run_for(session, frame_seconds);

	std::vector<uint8_t> copy(1920 * 1440 * 4);
	uint64_t sound = 0xcbf29ce484222325ull;
	CALLGRIND_START_INSTRUMENTATION;
	const double start = cpu_seconds();
	measured_frames(core, session, frames, frame_seconds, fetch, copy, hash_sound ? &sound : nullptr);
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

	const double emulated = frames * frame_seconds;
	printf("%s\n", status);
	printf("harness %s, %s: %d frames, %.1f emulated seconds per CPU second; picture %dx%d%s, hash %016llx\n",
	       test.description, fetch ? "every frame fetched" : "picture fetched at the end", frames, emulated / elapsed,
	       video.width, video.height, have_picture ? "" : " MISSING", (unsigned long long)hash);
	if(hash_sound) printf("sound's hash %016llx\n", (unsigned long long)sound);
	printf("emulated cycles: %.0f\n", emulated * test.clock_rate);
	return have_picture ? 0 : 1;
}
