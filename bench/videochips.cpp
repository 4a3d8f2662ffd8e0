// CPU time per emulated second of the 6560 raster, the MC6847 in a graphics and a text mode, and SID and
// 6560 sample production, each with a busy screen or sound. Video goes through the CRT into a scan target
// that takes the pixels and keeps nothing: the cost of the chip and the CRT, not of a renderer. An optional
// argument gives the emulated seconds (default 5); run under callgrind with 1 for instructions per cycle.

#include "CPUTime.hpp"
#include "SinkScanTarget.hpp"
#include "components/6560/6560.hpp"
#include "components/6847/6847.hpp"
#include "components/SID/SID.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

void report(const char *name, double seconds, double emulated_seconds, double cycles_per_second) {
	const double per_second = seconds / emulated_seconds;
	std::printf("%-32s %8.2f ms CPU per emulated second, %6.2f ns per cycle\n", name, per_second * 1e3,
	            per_second * 1e9 / cycles_per_second);
}

struct VicMemory {
	std::array<uint8_t, 16384> memory{};
	std::array<uint8_t, 1024> colour{};
	void perform_read(uint16_t address, uint8_t *pixel_data, uint8_t *colour_data) {
		*pixel_data = memory[address];
		*colour_data = colour[address & 0x3ff];
	}
};

struct VdgMemory {
	std::array<uint8_t, 8192> ram{};
	uint8_t read_video(uint16_t address) { return ram[address & 0x1fff]; }
	void advance_video(uint16_t) {}
	void start_line() {}
	void start_field() {}
};
struct NoMapper {};

void bench_6560(double emulated_seconds) {
	constexpr double clock = 1'022'727.0;
	VicMemory memory;
	for(size_t c = 0; c < memory.memory.size(); c++)
		memory.memory[c] = uint8_t(c * 7 + (c >> 5));
	for(size_t c = 0; c < memory.colour.size(); c++)
		memory.colour[c] = uint8_t(c);
	MOS::MOS6560::MOS6560<VicMemory> vic(memory);
	SinkScanTarget sink;
	vic.set_scan_target(&sink);
	// The Vic-20's own screen: 22 x 23 characters, half of them multicolour.
	const uint8_t registers[16] = {0x05, 0x19, 0x96, 0x2e, 0, 0xf0, 0, 0, 0, 0, 0, 0, 0, 0, 0x30, 0x1b};
	for(int reg = 0; reg < 16; reg++)
		vic.write(reg, registers[reg]);

	const double start = cpu_seconds();
	for(int frame = 0; frame < int(emulated_seconds * 60.0); frame++)
		vic.run_for(Cycles(int64_t(clock / 60.0)));
	report("6560 raster, 22 x 23 cells", cpu_seconds() - start, emulated_seconds, clock);
	vic.set_scan_target(nullptr);
}

template <Motorola::MC6847::FrameTiming timing> void bench_6847(double emulated_seconds, bool graphics) {
	constexpr double clock = 1'789'772.5 * 4.0;
	VdgMemory memory;
	for(size_t c = 0; c < memory.ram.size(); c++)
		memory.ram[c] = uint8_t(c * 13 + (c >> 4));
	Motorola::MC6847::MC6847<timing, VdgMemory, VdgMemory, NoMapper> vdg(memory, memory);
	SinkScanTarget sink;
	vdg.set_scan_target(&sink);
	vdg.set_mode(graphics, false, false, false, 6, true);

	// The machines run it in small batches, as the processor touches it; here a few hundred counts a time.
	const double start = cpu_seconds();
	const auto total = int64_t(clock * emulated_seconds);
	for(int64_t run = 0; run < total; run += 228)
		vdg.run_for(Cycles(228));
	report(graphics ? "MC6847 raster, 128 x 192 colour" : "MC6847 raster, text", cpu_seconds() - start,
	       emulated_seconds, clock);
	vdg.set_scan_target(nullptr);
}

void bench_sid(double emulated_seconds) {
	Concurrency::AsyncTaskQueue<false, true, void> queue;
	MOS::SID::SID sid(queue);
	sid.set_sample_volume_range(16383);
	// Three voices, one through a resonant low-pass.
	const uint8_t registers[25] = {0x00, 0x10, 0x00, 0x08, 0x41, 0x11, 0xf0, 0x34, 0x12, 0,    0,    0x21, 0x22,
	                               0xf0, 0x78, 0x06, 0,    0,    0x81, 0x00, 0xf0, 0x05, 0x40, 0xf1, 0x1f};
	for(int reg = 0; reg < 25; reg++)
		sid.write(reg, registers[reg]);
	queue.lock_flush();

	std::vector<int16_t> buffer(20'000);
	const double start = cpu_seconds();
	for(int block = 0; block < int(emulated_seconds * 50.0); block++)
		sid.get_samples(buffer.size(), buffer.data());
	report("SID samples", cpu_seconds() - start, emulated_seconds, 1'000'000.0);
	queue.stop();
}

void bench_6560_audio(double emulated_seconds) {
	constexpr double rate = 1'022'727.0 / 4.0;
	Concurrency::AsyncTaskQueue<false, true, void> queue;
	MOS::MOS6560::AudioGenerator generator(queue);
	generator.set_sample_volume_range(32767);
	for(int channel = 0; channel < 4; channel++)
		generator.set_control(channel, uint8_t(0x80 | (channel * 29 + 40)));
	generator.set_volume(12);
	queue.lock_flush();

	std::vector<int16_t> buffer(5'000);
	const double start = cpu_seconds();
	for(int block = 0; block < int(emulated_seconds * rate / 5'000.0); block++) {
		generator.get_samples(buffer.size(), buffer.data());
	}
	report("6560 sound samples", cpu_seconds() - start, emulated_seconds, rate);
	queue.stop();
}

} // namespace

int main(int argc, char **argv) {
	const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
	if(seconds <= 0.0) {
		std::fprintf(stderr, "usage: %s [emulated seconds]\n", argv[0]);
		return 1;
	}
	bench_6560(seconds);
	bench_6847<Motorola::MC6847::FrameTiming::NTSC>(seconds, true);
	bench_6847<Motorola::MC6847::FrameTiming::NTSC>(seconds, false);
	bench_sid(seconds);
	bench_6560_audio(seconds);
	return 0;
}
