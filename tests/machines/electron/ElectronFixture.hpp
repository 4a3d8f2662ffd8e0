#pragma once

#include "TestInputs.hpp"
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
	if(ElectronTest::test_os().size() != 16384)                                                                        \
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the test OS was not assembled (is cc65 installed?)"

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

// A cassette recorded as the Electron writes one: 1200 baud, a 1 two cycles of 2400 Hz, a 0 one cycle of
// 1200 Hz, each byte a 0 start bit, eight data bits from the lowest and a 1 stop bit.
class RecordedTape : public Storage::Tape::Tape {
public:
	using Pulse = Storage::Tape::Tape::Pulse;
	std::vector<Pulse> pulses;

	RecordedTape &tone(int bits) {
		for(int c = 0; c < bits; ++c)
			bit(1);
		return *this;
	}
	RecordedTape &bit(int value) {
		for(int c = 0; c < (value ? 4 : 2); ++c)
			pulses.emplace_back((pulses.size() & 1) ? Pulse::Low : Pulse::High, Storage::Time(value ? 1 : 2, 4800));
		return *this;
	}
	RecordedTape &byte(uint8_t value) {
		bit(0);
		for(int c = 0; c < 8; ++c)
			bit((value >> c) & 1);
		return bit(1);
	}
	RecordedTape &bytes(const std::vector<uint8_t> &values) {
		for(const uint8_t value : values)
			byte(value);
		return *this;
	}

	std::unique_ptr<Storage::Tape::FormatSerialiser> format_serialiser() override {
		return std::make_unique<Serialiser>(pulses);
	}

private:
	class Serialiser : public Storage::Tape::FormatSerialiser {
	public:
		explicit Serialiser(const std::vector<Pulse> &pulses) : pulses_(pulses) {}
		Pulse get_next_pulse() override {
			return next_ < pulses_.size() ? pulses_[next_++] : Pulse(Pulse::Zero, Storage::Time(1, 1));
		}
		void reset() override { next_ = 0; }
		bool is_at_end() const override { return next_ >= pulses_.size(); }

	private:
		const std::vector<Pulse> &pulses_;
		size_t next_ = 0;
	};
};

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
