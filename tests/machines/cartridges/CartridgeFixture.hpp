#pragma once

// Shared by the ColecoVision and Master System tests: the test cartridges assembled at build time, a
// scan target that keeps the last whole frame's pixel lines, a speaker meter, and a way to make one bus
// cycle by hand.

#include "TestInputs.hpp"
#include "analyser/static/Media.hpp"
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
