// Worker CPU time spent filtering ten emulated seconds of sound through a pull speaker, at the input
// rates machines use, down to a 48 kHz host.

#include "outputs/speaker/PullLowpass.hpp"

#include <cstdio>
#include <ctime>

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
	return 0;
}
