#pragma once

#include "machines/electron/ConcreteMachine.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ElectronTest {

using Target = Analyser::Static::Acorn::ElectronTarget;

inline std::vector<uint8_t> read_file(const std::filesystem::path &path) {
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The test operating system (rom/testos.s), assembled by the build; empty when it could not be.
inline const std::vector<uint8_t> &test_os() {
#ifdef VYBRM_ELECTRON_TEST_OS
	static const std::vector<uint8_t> image = read_file(VYBRM_ELECTRON_TEST_OS);
#else
	static const std::vector<uint8_t> image;
#endif
	return image;
}

#define REQUIRE_TEST_OS()                                                                                              \
	if(ElectronTest::test_os().size() != 16384) GTEST_SKIP() << "the test OS was not assembled (is cc65 installed?)"

// Answers every ROM the machine may ask for: `os` as the MOS, and each other ROM as 16 KB whose bytes
// tell the slot apart (the ROM's name number in every byte) unless given.
inline ROMMachine::ROMFetcher roms(std::vector<uint8_t> os, std::vector<uint8_t> basic = {}) {
	return [os, basic](const ROM::Request &) {
		ROM::Map map;
		const ROM::Name names[] = {ROM::Name::AcornBASICII,      ROM::Name::AcornADFS,
		                           ROM::Name::Acorn1770DFS,      ROM::Name::AcornE00ADFSSlot1,
		                           ROM::Name::AcornE00ADFSSlot2, ROM::Name::AcornAdvancedPlus6};
		for(const auto name : names)
			map[name] = std::vector<uint8_t>(name == ROM::Name::AcornAdvancedPlus6 ? 8192 : 16384, uint8_t(name));
		if(!basic.empty()) map[ROM::Name::AcornBASICII] = basic;
		map[ROM::Name::AcornElectronMOS100] = os;
		return map;
	};
}

template <bool has_scsi = false>
std::unique_ptr<Electron::ConcreteMachine<has_scsi>> make_machine(const Target &target,
                                                                  const ROMMachine::ROMFetcher &fetcher) {
	return std::make_unique<Electron::ConcreteMachine<has_scsi>>(target, fetcher);
}

inline void set_fast_loading(Configurable::Device &machine, bool allowed) {
	auto options = machine.get_options();
	static_cast<Electron::Machine::Options *>(options.get())->quick_load = allowed;
	machine.set_options(options);
}

// One bus cycle as the processor makes it; answers the byte on the bus afterwards and the cycle's cost.
template <typename M> uint8_t read(M &machine, uint16_t address, int64_t *cost = nullptr) {
	uint8_t value = 0xff;
	const Cycles cycles = machine.perform_bus_cycle(CPU::MOS6502Esque::BusOperation::Read, address, &value);
	if(cost) *cost = cycles.as_integral();
	return value;
}
template <typename M> void write(M &machine, uint16_t address, uint8_t value) {
	machine.perform_bus_cycle(CPU::MOS6502Esque::BusOperation::Write, address, &value);
}

template <typename M> void run_seconds(M &machine, double seconds) {
	const int slices = int(seconds * 50.0);
	for(int c = 0; c < slices; ++c)
		machine.run_for(0.02);
}

// Runs until `done` answers true, for at most `seconds`; answers whether it did.
template <typename M, typename F> bool run_until(M &machine, double seconds, F &&done) {
	const int slices = int(seconds * 50.0);
	for(int c = 0; c < slices; ++c) {
		if(done()) return true;
		machine.run_for(0.02);
	}
	return done();
}

// The test OS's zero page and buffers.
namespace OS {
constexpr uint16_t RTCCount = 0x72;
constexpr uint16_t DisplayEnds = 0x74;
constexpr uint16_t TypedLength = 0x7a;
constexpr uint16_t TapeLength = 0x7b;
constexpr uint16_t DiscStatus = 0x7c;
constexpr uint16_t SCSIStatus = 0x7d;
constexpr uint16_t CommandsDone = 0x7f;
constexpr uint16_t Typed = 0x0380;
constexpr uint16_t DiscBuffer = 0x0400;
constexpr uint16_t SCSIBuffer = 0x0500;
constexpr uint16_t TapeBuffer = 0x2000;
constexpr uint16_t Screen = 0x5800;
} // namespace OS

// Reads the 40 x 32 characters of the mode 4 screen back as text through the test OS's own font.
inline std::vector<std::string> screen_text(const std::array<uint8_t, 32768> &ram) {
	const std::vector<uint8_t> &os = test_os();
	static constexpr char characters[] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ>?";
	const auto found = std::search(os.begin(), os.end(), std::begin(characters), std::end(characters));
	std::vector<std::string> lines;
	if(found == os.end()) return lines;
	const uint8_t *const font = &*found + sizeof(characters);

	for(int row = 0; row < 32; ++row) {
		std::string line;
		for(int column = 0; column < 40; ++column) {
			const uint8_t *const cell = &ram[size_t(OS::Screen + row * 320 + column * 8)];
			char character = '.';
			for(size_t c = 0; c < sizeof(characters) - 1; ++c) {
				if(!std::memcmp(cell, font + c * 8, 8)) {
					character = characters[c];
					break;
				}
			}
			line.push_back(character);
		}
		while(!line.empty() && line.back() == ' ')
			line.pop_back();
		lines.push_back(line);
	}
	return lines;
}

} // namespace ElectronTest
