// How much of a frame's time the session itself costs: pacing, the audio ring, rendering the frame and
// handing it and its sound to the host. The machine here draws a PAL raster through a real CRT and
// feeds a real pull speaker, but otherwise does nothing, so nearly all the time measured is the
// session's, the renderer's and the copies'.

#include "machines/MachineForTarget.hpp"
#include "machines/MachineTypes.hpp"
#include "outputs/CRT/CRT.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "plugin/CoreCatalogue.hpp"
#include "plugin/HostInterface.hpp"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Cycles per raster line. With 312 lines and 50 fields a second the clock is 15,974,400 Hz, so a
// 0.02 s step is 319,488 cycles, exactly one field.
constexpr int LineLength = 1024;
constexpr int Lines = 312;
constexpr double ClockRate = LineLength * Lines * 50.0;

// A square wave, the same on both channels. `phase` counts single int16 values, two per stereo
// sample, so the level flips every 128 stereo samples; at 249,600 Hz that is a 975 Hz tone.
struct Hum {
	static constexpr bool is_stereo = true;
	void get_samples(size_t count, int16_t *target) {
		for(size_t c = 0; c < count * 2; ++c)
			target[c] = int16_t((phase++ & 256) ? 4000 : -4000);
	}
	// Moves the phase exactly as get_samples would, so the wave stays continuous across a skip.
	void skip_samples(size_t count) { phase += unsigned(count * 2); }
	void set_sample_volume_range(int16_t) {}
	unsigned phase = 0;
};

class RasterMachine final : public MachineTypes::TimedMachine,
                            public MachineTypes::ScanProducer,
                            public MachineTypes::AudioProducer {
public:
	RasterMachine()
	    : crt_(LineLength, 1, Outputs::Display::VideoStandard::PAL50,
	           Outputs::Display::InputDataType::RED8_GREEN8_BLUE8),
	      speaker_(hum_) {
		set_clock_rate(ClockRate);
		// One stereo sample per 64 cycles, matching the division in run_for_cycles; the two must
		// change together.
		speaker_.set_input_rate(float(ClockRate / 64));
	}
	// Finishes queued audio work while speaker_ and hum_, which it uses, still exist.
	~RasterMachine() { queue_.lock_flush(); }

	// Sound and picture each carry their own remainder between calls, so uneven steps lose no
	// time: 100 cycles yield one audio sample and leave 36 owed, and no line is drawn until 1024
	// have gathered.
	void run_for_cycles(Cycles cycles) override {
		audio_owed_ += cycles.as_integral();
		speaker_.run_for(queue_, Cycles(audio_owed_ / 64));
		audio_owed_ %= 64;
		line_cycles_ += cycles.as_integral();
		while(line_cycles_ >= LineLength) {
			line_cycles_ -= LineLength;
			output_line();
		}
		queue_.perform();
	}
	void set_scan_target(Outputs::Display::ScanTarget *target) override { crt_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() override { return crt_.get_scan_status(); }
	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }

private:
	void output_line() {
		const int line = line_;
		line_ = (line_ + 1) % Lines;
		// Three mostly-sync lines form the vertical sync. Each is two halves of 475 cycles of sync
		// and 37 of blank, 1024 in all.
		if(line < 3) {
			crt_.output_sync(LineLength / 2 - 37);
			crt_.output_blank(37);
			crt_.output_sync(LineLength / 2 - 37);
			crt_.output_blank(37);
			return;
		}
		crt_.output_sync(75);
		crt_.output_blank(102);
		// With no buffer the pixels are skipped, but output_data below still runs, so the line
		// keeps its full length.
		if(uint8_t *const data = crt_.begin_data(320 * 4, 4)) {
			for(int c = 0; c < 320; ++c) {
				data[c * 4] = uint8_t(c + line);
				data[c * 4 + 1] = uint8_t(line);
				data[c * 4 + 2] = uint8_t(c);
			}
		}
		// Spreads 320 samples over 768 cycles, 2.4 each; with 75 of sync, 102 of blank and the
		// closing 79 the line totals 1024.
		crt_.output_data(768, 320);
		crt_.output_blank(LineLength - 75 - 102 - 768);
	}

	Outputs::CRT::CRT crt_;
	// Must stay declared before speaker_, which is constructed from it.
	Hum hum_;
	Outputs::Speaker::PullLowpass<Hum> speaker_;
	int line_ = 0;
	Cycles::IntType line_cycles_ = 0, audio_owed_ = 0;
	Outputs::Speaker::PullLowpass<Hum>::Queue queue_;
};

using Clock = std::chrono::steady_clock;

// Wall-clock time, so any waiting on other threads counts too.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace

int main() {
	// Makes the ZX Spectrum core below build a RasterMachine, ignoring the target and ROMs. It
	// must be in place before create_session.
	Machine::Testing::ScopedConstructor machine(
	    Analyser::Machine::ZXSpectrum,
	    [](const Analyser::Static::Target *,
	       const ROMMachine::ROMFetcher &) -> std::unique_ptr<Machine::DynamicMachine> {
		    return std::make_unique<Machine::TypedDynamicMachine<RasterMachine>>(std::make_unique<RasterMachine>());
	    });

	const vy_brm::CoreTable &core = *vy_brm_emulator_core("brm_zxspectrum");
	vy_brm::CreateParams params{};
	params.sample_rate = 48000;
	const auto session = core.create_session(&params, nullptr);
	if(!session || core.start(session)) {
		fprintf(stderr, "the session did not start\n");
		return 1;
	}

	constexpr int Frames = 500;
	std::vector<uint8_t> copy(1280 * 960 * 4);
	std::vector<int16_t> audio(2048 * 2);
	double running = 0.0, audio_time = 0.0, copying = 0.0;
	for(int frame = 0; frame < Frames; ++frame) {
		auto start = Clock::now();
		core.run_for(session, 0.02);
		running += seconds_since(start);

		start = Clock::now();
		// 960 stereo frames are 0.02 s at 48,000 Hz, matching the step just run.
		core.read_audio(session, audio.data(), 960);
		audio_time += seconds_since(start);

		start = Clock::now();
		int width = 0, height = 0;
		vy_brm::CoreVideoFrame video{};
		core.get_video_frame(session, &video);
		core.copy_frame(session, copy.data(), copy.size(), &width, &height);
		copying += seconds_since(start);
	}
	core.destroy(session);

	const double frame_period = 1.0 / 50.0;
	// A total of 1 s over 500 frames prints as 2000 us and 10% of a frame.
	const auto report = [&](const char *what, double total) {
		const double per_frame = total / Frames;
		printf("%-40s %8.1f us a frame  %5.2f%% of a 20 ms frame\n", what, per_frame * 1e6,
		       100.0 * per_frame / frame_period);
	};
	report("run one frame (machine, flush, render)", running);
	report("read_audio (960 frames from the ring)", audio_time);
	report("get_video_frame + copy_frame (768x576)", copying);
	report("all of the above", running + audio_time + copying);
	return 0;
}
