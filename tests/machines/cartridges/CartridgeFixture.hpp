#pragma once

// Shared by the ColecoVision and Master System tests: the test cartridges assembled at build time, a
// scan target that keeps the last whole frame's pixel lines, a speaker meter, and a way to make one bus
// cycle by hand.

#include "TestInputs.hpp"
#include "analyser/static/Media.hpp"
#include "machines/TimedMachine.hpp"
#include "outputs/display/ScanTarget.hpp"
#include "outputs/speaker/Speaker.hpp"
#include "processors/z80/Z80.hpp"
#include "storage/cartridge/Cartridge.hpp"
#include "tests/machines/PictureCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace CartridgeTest {

inline bool have_cartridges() {
#ifdef VYBRM_Z80_CARTRIDGES
	return true;
#else
	return false;
#endif
}

#define SKIP_WITHOUT_CARTRIDGES()                                                                                      \
	if(!CartridgeTest::have_cartridges())                                                                              \
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "pasmo was not found when building: no test cartridges"

inline std::filesystem::path cartridge_path([[maybe_unused]] const std::string &name) {
#ifdef VYBRM_Z80_CARTRIDGES
	return std::filesystem::path(VYBRM_Z80_CARTRIDGES) / name;
#else
	return {};
#endif
}

inline std::vector<uint8_t> read_cartridge(const std::string &name) {
	std::ifstream file(cartridge_path(name), std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline Analyser::Static::Media media_holding(const std::vector<uint8_t> &image) {
	Analyser::Static::Media media;
	std::vector<Storage::Cartridge::Cartridge::Segment> segments;
	segments.emplace_back(0, int64_t(image.size()), image);
	media.cartridges.push_back(std::make_shared<Storage::Cartridge::Cartridge>(std::move(segments)));
	return media;
}

// Keeps the pixel runs of the last frame completed: four-byte samples on these machines.
using PictureCapture = PixelRuns::Capture<uint32_t>;

// The loudest sample the speaker has delivered, and how many buffers.
class PeakMeter : public Outputs::Speaker::Speaker::Delegate {
public:
	virtual ~PeakMeter() = default;
	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &buffer) override {
		int peak = peak_.load();
		for(const int16_t sample : buffer)
			peak = std::max(peak, std::abs(int(sample)));
		peak_.store(peak);
		blocks_.fetch_add(1);
	}
	int peak() const { return peak_.load(); }
	int blocks() const { return blocks_.load(); }

private:
	std::atomic<int> peak_{0};
	std::atomic<int> blocks_{0};
};

// Every sample the speaker has delivered, read once the machine has gone (its destruction drains the
// audio worker). Mono output.
class SoundRecorder : public Outputs::Speaker::Speaker::Delegate {
public:
	virtual ~SoundRecorder() = default;
	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &buffer) override {
		samples.insert(samples.end(), buffer.begin(), buffer.end());
	}
	std::vector<int16_t> samples;
};

// Runs a machine for `seconds` in frames, as the session does, and gives what its speaker delivered at
// 44.1 kHz.
template <typename M> std::vector<int16_t> record_sound(std::unique_ptr<M> machine, double seconds) {
	SoundRecorder recorder;
	auto *const speaker = machine->get_speaker();
	speaker->set_output_rate(44100.0f, 256, false);
	speaker->set_delegate(&recorder);
	for(double time = 0.0; time < seconds; time += 1.0 / 60.0) {
		machine->run_for(1.0 / 60.0);
		machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
	}
	machine.reset();
	return std::move(recorder.samples);
}

// The mean and the largest magnitude of samples [first, end).
struct SoundLevels {
	double mean = 0.0;
	int peak = 0;
};
inline SoundLevels sound_levels(const std::vector<int16_t> &samples, size_t first, size_t end) {
	SoundLevels levels;
	end = std::min(end, samples.size());
	for(size_t c = first; c < end; ++c) {
		levels.mean += samples[c];
		levels.peak = std::max(levels.peak, std::abs(int(samples[c])));
	}
	if(end > first) levels.mean /= double(end - first);
	return levels;
}

// Sound that is heard and centred on zero: after its first tenth of a second, in which the output's coupling
// takes away the offset of the first tone, every quarter of a second averages within 1% of the loudest
// sample. A host that starts or stops playing it then hears no step.
inline void expect_centred(const std::vector<int16_t> &samples) {
	ASSERT_GE(samples.size(), 44100u);
	const SoundLevels whole = sound_levels(samples, 0, samples.size());
	EXPECT_GT(whole.peak, 1000) << "nothing was heard";
	for(size_t first = 4410; first + 11025 <= samples.size(); first += 11025) {
		const SoundLevels window = sound_levels(samples, first, first + 11025);
		EXPECT_LT(std::abs(window.mean), whole.peak / 100.0) << "from sample " << first << " of " << samples.size();
	}
}

// One whole bus cycle made by hand, as the processor makes it; answers the byte on the bus after it.
template <typename M>
uint8_t bus_cycle(M &machine, CPU::Z80::MachineCycle::Operation operation, uint16_t address, uint8_t value = 0xff) {
	CPU::Z80::MachineCycle cycle;
	cycle.operation = operation;
	cycle.length = HalfCycles(
	    operation == CPU::Z80::MachineCycle::PortRead || operation == CPU::Z80::MachineCycle::PortWrite ? 8 : 6);
	cycle.address = &address;
	cycle.value = &value;
	machine.perform_bus_cycle(cycle);
	return value;
}

template <typename M> uint8_t read(M &machine, uint16_t address) {
	return bus_cycle(machine, CPU::Z80::MachineCycle::MemoryRead, address);
}
template <typename M> void write(M &machine, uint16_t address, uint8_t value) {
	bus_cycle(machine, CPU::Z80::MachineCycle::MemoryWrite, address, value);
}
template <typename M> uint8_t in(M &machine, uint16_t port) {
	return bus_cycle(machine, CPU::Z80::MachineCycle::PortRead, port);
}
template <typename M> void out(M &machine, uint16_t port, uint8_t value) {
	bus_cycle(machine, CPU::Z80::MachineCycle::PortWrite, port, value);
}

} // namespace CartridgeTest
