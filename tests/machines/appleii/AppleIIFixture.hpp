#pragma once

// The Apple II machines built over the tests' own ROMs (rom/testrom.s, rom/charset.s), and ways to
// drive their bus directly, cycle by cycle, as the processor would.

#include "TestInputs.hpp"
#include "components/DiskIISequencer.hpp"
#include "machines/appleii/ConcreteMachine.hpp"

#include "outputs/display/ScanTarget.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace AppleIITest {

using Target = Analyser::Static::AppleII::Target;
using Model = Target::Model;
template <Model model, bool mockingboard = false> using Machine = Apple::II::ConcreteMachine<model, mockingboard>;

inline std::vector<uint8_t> read_file(const std::filesystem::path &path) {
	std::ifstream file(path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline std::filesystem::path rom_folder() {
#ifdef VYBRM_APPLEII_ROMS
	return VYBRM_APPLEII_ROMS;
#else
	return {};
#endif
}

// The assembled test ROMs, by the names tests.cmake gives them.
inline const std::vector<uint8_t> &rom(const std::string &name) {
	static std::map<std::string, std::vector<uint8_t>> cache;
	auto found = cache.find(name);
	if(found == cache.end()) found = cache.emplace(name, read_file(rom_folder() / (name + ".rom"))).first;
	return found->second;
}
inline bool have_test_roms() {
	return rom("ii").size() == 12288 && rom("iie").size() == 32768 && rom("boot16").size() == 256 &&
	       rom("bootsector").size() == 256 && rom("scsi").size() == 16384;
}

#define REQUIRE_APPLEII_ROMS()                                                                                         \
	if(!AppleIITest::have_test_roms())                                                                                 \
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the Apple II test ROMs were not assembled (is cc65 installed?)"

// The ROMs a request names, in its order.
inline std::vector<ROM::Name> request_names(const ROM::Request &request) {
	std::vector<ROM::Name> names;
	request.visit([](ROM::Request::ListType, size_t) {}, [] {},
	              [&](ROM::Request::ListType, const ROM::Description &description, bool, size_t) {
		              names.push_back(description.name);
	              });
	return names;
}

// Answers every Apple II ROM, and the Disk II and SCSI cards', from the test ROMs; `system` replaces the system ROM
// when not empty.
inline ROMMachine::ROMFetcher test_roms(std::vector<uint8_t> system = {}) {
	return [system](const ROM::Request &request) {
		ROM::Map map;
		for(const auto name : request_names(request)) {
			switch(name) {
			case ROM::Name::AppleIIOriginal:
			case ROM::Name::AppleIIPlus:
				map[name] = system.empty() ? rom("ii") : system;
				break;
			case ROM::Name::AppleIIe:
			case ROM::Name::AppleIIEnhancedE:
				map[name] = system.empty() ? rom("iie") : system;
				break;
			case ROM::Name::AppleIICharacter:
				map[name] = rom("charset");
				break;
			case ROM::Name::AppleIIeCharacter:
			case ROM::Name::AppleIIEnhancedECharacter:
				map[name] = rom("charset-iie");
				break;
			// The tests' own boot ROM serves either controller; the sequencer is the controller tests'.
			case ROM::Name::DiskIIBoot16Sector:
			case ROM::Name::DiskIIBoot13Sector:
				map[name] = rom("boot16");
				break;
			case ROM::Name::DiskIIStateMachine16Sector:
				map[name] = DiskIISequencer::dumped(DiskIISequencer::rom(), true);
				break;
			case ROM::Name::AppleIISCSICard:
				map[name] = rom("scsi");
				break;
			default:
				break;
			}
		}
		return map;
	};
}

template <Model model, bool mockingboard = false>
std::unique_ptr<Machine<model, mockingboard>> make_machine(const ROMMachine::ROMFetcher &fetcher = test_roms()) {
	Target target;
	target.model = model;
	target.has_mockingboard = mockingboard;
	target.disk_controller = Target::DiskController::None;
	return std::make_unique<Machine<model, mockingboard>>(target, fetcher);
}

template <typename M> void run_seconds(M &machine, double seconds) {
	const int frames = int(seconds * 60.0);
	for(int frame = 0; frame < frames; ++frame) {
		machine.run_for(1.0 / 60.0);
		machine.flush_output(MachineTypes::TimedMachine::Output::Video);
	}
}

// One bus cycle, as the processor would make it.
template <typename M> uint8_t read(M &machine, uint16_t address) {
	uint8_t value = 0xff;
	machine.perform_bus_cycle(CPU::MOS6502Esque::Read, address, &value);
	return value;
}
template <typename M> void write(M &machine, uint16_t address, uint8_t value) {
	machine.perform_bus_cycle(CPU::MOS6502Esque::Write, address, &value);
}

// A scan target that keeps each row's data span: its 568 samples, and the colour burst of its line.
class RowRecorder : public Outputs::Display::ScanTarget {
public:
	std::vector<std::vector<uint8_t>> rows;
	std::vector<uint8_t> burst_amplitudes; // of each scan with data, in order
	bool grant = true;

	void set_modals(Modals) override {}
	Scan *begin_scan() override { return &scan_; }
	void end_scan() override {
		if(scan_.end_points[1].data_offset != scan_.end_points[0].data_offset) {
			burst_amplitudes.push_back(scan_.composite_amplitude);
		}
	}
	uint8_t *begin_data(size_t length, size_t) override {
		granted_ = grant;
		if(!grant) return nullptr;
		buffer_.assign(length, 0xcc);
		return buffer_.data();
	}
	void end_data(size_t length) override {
		// The CRT closes every run, also one whose area was refused.
		if(granted_ && length > 1 && length <= buffer_.size())
			rows.emplace_back(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(length));
	}
	void abandon_output() override {}
	void submit() override {}
	void announce(Event, bool, const Scan::EndPoint &, uint8_t) override {}
	void report_preferences(Delegate &) override {}

private:
	Scan scan_{};
	std::vector<uint8_t> buffer_;
	bool granted_ = false;
};

} // namespace AppleIITest
