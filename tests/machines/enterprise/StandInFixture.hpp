#pragma once

// A machine running the stand-in for EXOS (rom/exos_standin.asm), assembled when the tests are built.

#include "TestInputs.hpp"
#include "machines/enterprise/ConcreteMachine.hpp"

#include "storage/FileBundle/LocalFSFileBundle.hpp"
#include "tests/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace EnterpriseTest {

using Target = Analyser::Static::Enterprise::Target;

inline std::vector<uint8_t> standin_image() {
#ifdef VYBRM_ENTERPRISE_STANDIN
	return TemporaryDirectory::read(VYBRM_ENTERPRISE_STANDIN);
#else
	return {};
#endif
}

#define REQUIRE_STANDIN()                                                                                              \
	if(EnterpriseTest::standin_image().empty())                                                                        \
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the EXOS stand-in was not assembled (no pasmo)"

// Hands out the stand-in as EXOS 1.0, and blank images for anything else asked for.
inline ROMMachine::ROMFetcher standin_fetcher() {
	return [](const ROM::Request &) {
		ROM::Map map;
		map[ROM::Name::EnterpriseEXOS10] = standin_image();
		map[ROM::Name::EnterpriseEXDOS] = std::vector<uint8_t>(0x4000, 0xff);
		return map;
	};
}

// Where the stand-in keeps what it has seen, in page 0xff (the last 16 KB of RAM).
enum Variable : uint16_t {
	CountVF = 0x0000,
	Count1Hz = 0x0002,
	CountNick = 0x0004,
	ResultOpen = 0x0008,
	ResultRead = 0x0009,
	ResultReadBC = 0x000a,
	ResultClose = 0x000c,
	ResultCreate = 0x000d,
	ResultWrite = 0x000e,
	ResultClose2 = 0x000f,
	ResultChar = 0x0010,
	ResultCharB = 0x0011,
	ResultBadChannel = 0x0012,
	Done = 0x0013,
	Scans = 0x0014,
	LogPointer = 0x0016,
	InterruptLogPointer = 0x0018,
	Log = 0x0100,
	InterruptLog = 0x1000, // four bytes an interrupt: R, Nick's last fetched byte, Dave's status, scans
	InterruptLogEnd = 0x1800,
};

template <Target::Model model = Target::Model::Enterprise128, bool has_exdos = false> struct StandIn {
	using Machine = Enterprise::ConcreteMachine<model, has_exdos>;
	TemporaryDirectory folder;
	std::unique_ptr<Machine> machine;

	// The stand-in always uses its FILE device, so there is always a folder: this one, holding IN.
	explicit StandIn(const std::string &in_file = "HELLO FROM THE HOST") {
		folder.write_text("IN", in_file);
		Target target;
		target.exos_version = Target::EXOSVersion::v10;
		target.basic_version = Target::BASICVersion::None;
		target.dos = has_exdos ? Target::DOS::EXDOS : Target::DOS::None;
		target.media.file_bundles.push_back(std::make_shared<Storage::FileBundle::LocalFSFileBundle>(folder.root()));
		machine = std::make_unique<Machine>(target, standin_fetcher());
	}

	const uint8_t *page_ff() const { return machine->ram() + (Machine::RAMSize - 0x4000); }
	uint8_t byte(uint16_t offset) const { return page_ff()[offset]; }
	uint16_t word(uint16_t offset) const { return uint16_t(byte(offset) | (byte(uint16_t(offset + 1)) << 8)); }
	const uint8_t *video() const { return machine->ram() + (Machine::RAMSize - 0x10000); }

	void run_seconds(double seconds) {
		for(int frame = 0; frame < int(seconds * 50.0 + 0.5); ++frame) {
			machine->run_for(0.02);
			machine->flush_output(MachineTypes::TimedMachine::Output::Video |
			                      MachineTypes::TimedMachine::Output::Audio);
		}
	}
};

} // namespace EnterpriseTest
