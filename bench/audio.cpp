// Worker CPU time spent filtering ten emulated seconds of sound through a pull speaker, at the input
// rates machines use, down to a 48 kHz host.

#include "components/OPLL/OPLL.hpp"
#include "components/SN76489/SN76489.hpp"
#include "outputs/speaker/PullLowpass.hpp"

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// A square wave with a little noise: a chip's worth of edges for the filter to smooth.
struct SquareSource {
	static constexpr bool is_stereo = false;
	void get_samples(size_t count, int16_t *target) {
		for(size_t c = 0; c < count; c++) {
			noise = noise * 1103515245u + 12345u;
			target[c] = int16_t(((phase++ / 1000) & 1 ? 8000 : -8000) + int((noise >> 24) & 63));
		}
	}
	void skip_samples(size_t count) { phase += unsigned(count); }
	void set_sample_volume_range(int16_t) {}
	unsigned phase = 0, noise = 1;
};

struct Sink : public Outputs::Speaker::Speaker::Delegate {
	virtual ~Sink() = default;
	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &buffer) override {
		samples += buffer.size();
	}
	size_t samples = 0;
};

double thread_cpu_seconds() {
	timespec now;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The worker CPU time, per emulated second, that a sound chip costs when the machine runs it at `rate`
// samples a second: producing its samples alone, and producing them through a pull speaker down to
// 48 kHz. `play` is called once per 50 Hz frame, on the emulation thread, to write registers as a
// program would.
template <typename Chip, typename Play> void measure_chip(const char *name, double rate, Play play) {
	constexpr int seconds = 10;
	constexpr int frames_per_second = 50;
	for(const bool through_speaker : {false, true}) {
		Concurrency::AsyncTaskQueue<false, true, void> queue;
		Chip chip(queue);
		Sink sink;
		Outputs::Speaker::PullLowpass speaker(chip);
		speaker.set_input_rate(float(rate));
		speaker.set_output_rate(48000.0f, 256, true);
		speaker.set_delegate(&sink);
		std::vector<int16_t> buffer(size_t(rate / frames_per_second) + 1);

		double started = 0.0, finished = 0.0;
		queue.enqueue([&] { started = thread_cpu_seconds(); });
		double carried = 0.0;
		for(int frame = 0; frame < seconds * frames_per_second; frame++) {
			play(chip, frame);
			carried += rate / frames_per_second;
			const auto cycles = Cycles::IntType(carried);
			carried -= double(cycles);
			if(through_speaker) {
				speaker.run_for(queue, Cycles(cycles));
			} else {
				queue.enqueue([&chip, &buffer, cycles] { chip.get_samples(size_t(cycles), buffer.data()); });
			}
			queue.perform();
		}
		queue.enqueue([&] { finished = thread_cpu_seconds(); });
		queue.lock_flush();

		const double per_second = (finished - started) / seconds;
		std::printf("%-24s %10.0f Hz %s: %.2f ms worker CPU per emulated second (%.2f%% of real time)\n", name, rate,
		            through_speaker ? "-> 48000 Hz" : "alone      ", per_second * 1e3, per_second * 100.0);
	}
}

// The Master System's PSG: three tones and periodic noise, a note change on every frame.
struct MasterSystemPSG : public TI::SN76489 {
	explicit MasterSystemPSG(Queue &queue) : TI::SN76489(Personality::SMS, queue, 1) {}
};

void play_psg(MasterSystemPSG &psg, int frame) {
	for(int channel = 0; channel < 3; channel++) {
		const int period = 0x80 + ((frame * (channel + 3)) % 0x300);
		psg.write(uint8_t(0x80 | (channel << 5) | (period & 0xf)));
		psg.write(uint8_t(period >> 4));
		psg.write(uint8_t(0x90 | (channel << 5) | (frame & 3)));
	}
	if(!(frame % 25)) psg.write(uint8_t(0xe0 | (frame / 25 % 8)));
	psg.write(0xf4);
}

// The FM unit: nine melodic channels, keyed on and off in turn, and a stretch of rhythm.
struct FMUnit : public Yamaha::OPL::OPLL {
	explicit FMUnit(Queue &queue) : Yamaha::OPL::OPLL(queue) {}
};

void play_fm(FMUnit &fm, int frame) {
	const int channel = frame % 9;
	fm.write_register(uint8_t(0x30 + channel), uint8_t(((frame / 9 % 15 + 1) << 4) | 2));
	fm.write_register(uint8_t(0x10 + channel), uint8_t(0x40 + frame * 7));
	fm.write_register(uint8_t(0x20 + channel), uint8_t(0x10 | ((channel % 6 + 1) << 1) | (frame & 1)));
	if(frame % 3 == 0) fm.write_register(uint8_t(0x20 + (channel + 4) % 9), 0x04);
	if(frame >= 250 && frame < 350) fm.write_register(0x0e, uint8_t(0x20 | (frame & 0x1f)));
	if(frame == 350) fm.write_register(0x0e, 0);
}

} // namespace

int main() {
	constexpr int seconds = 10;
	constexpr int frames_per_second = 50;
	for(const double rate : {1'000'000.0, 3'579'545.0, 17'734'475.0}) {
		SquareSource source;
		Sink sink;
		Outputs::Speaker::PullLowpass speaker(source);
		Concurrency::AsyncTaskQueue<false, true, void> queue;
		speaker.set_input_rate(float(rate));
		speaker.set_output_rate(48000.0f, 256, true);
		speaker.set_delegate(&sink);

		double started = 0.0, finished = 0.0;
		queue.enqueue([&] { started = thread_cpu_seconds(); });
		double carried = 0.0;
		for(int frame = 0; frame < seconds * frames_per_second; frame++) {
			carried += rate / frames_per_second;
			const auto cycles = Cycles::IntType(carried);
			carried -= double(cycles);
			speaker.run_for(queue, Cycles(cycles));
			queue.perform();
		}
		queue.enqueue([&] { finished = thread_cpu_seconds(); });
		queue.lock_flush();

		const double per_second = (finished - started) / seconds;
		std::printf(
		    "%10.0f Hz -> 48000 Hz: %.2f ms worker CPU per emulated second (%.2f%% of real time), %zu samples\n", rate,
		    per_second * 1e3, per_second * 100.0, sink.samples);
	}

	measure_chip<MasterSystemPSG>("SN76489 (Master System)", 3'579'545.0, play_psg);
	measure_chip<FMUnit>("YM2413", 3'579'545.0, play_fm);
	return 0;
}
