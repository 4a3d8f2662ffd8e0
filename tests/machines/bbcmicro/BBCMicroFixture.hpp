/*
 * Builds a BBC Micro round a MOS image and drives it by whole frames or by single bus accesses,
 * with RAM readable between them. A test loads its image with test_mos, skips if that is empty,
 * then constructs a Fixture and checks machine for null before calling anything on it.
 */
#pragma once

// The BBC Micro through its factory, running a MOS of the test's choosing (the stand-in of roms/testmos.s
// by default), with its bus reachable a processor access at a time.

#include "TestInputs.hpp"
#include "machines/bbcmicro/ConcreteMachine.hpp"

#include "machines/MachineForTarget.hpp"
#include "tests/components/RasterCapture.hpp"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace BBCMicroTest {

using Target = Analyser::Static::Acorn::BBCMicroTarget;

inline std::vector<uint8_t> test_mos(const std::string &name = "testmos") {
#ifdef VYBRM_BBCMICRO_ROMS
	std::ifstream file(std::string(VYBRM_BBCMICRO_ROMS) + "/" + name + ".bin", std::ios::binary);
	if(file) return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
#endif
	// Empty stands for no image, whether the ROM folder was not configured or the file did not
	// open; SKIP_WITHOUT_MOS tests for it.
	return {};
}

template <bool has_1770 = false, bool has_beebsid = false> struct Fixture {
	std::unique_ptr<Machine::DynamicMachine> handle;
	BBCMicro::ConcreteMachine<has_1770, has_beebsid> *machine = nullptr;
	RasterCapture capture;

	explicit Fixture(const std::vector<uint8_t> &mos, bool sideways_ram = true, Analyser::Static::Media media = {},
	                 bool boot_holding_shift = false) {
		// The same seed for each fixture, so that tests comparing the RAM of two machines byte for
		// byte start both alike.
		Memory::seed_random(1);
		Target target;
		target.boot_holding_shift = boot_holding_shift;
		target.has_1770dfs = has_1770;
		target.has_beebsid = has_beebsid;
		target.has_sideways_ram = sideways_ram;
		target.media = std::move(media);
		const ROMMachine::ROMFetcher fetcher = [&mos](const ROM::Request &) {
			ROM::Map map;
			map[ROM::Name::BBCMicroMOS12] = mos;
			map[ROM::Name::AcornBASICII] = std::vector<uint8_t>(16384, 0x60);
			map[ROM::Name::BBCMicroDFS226] = std::vector<uint8_t>(16384, 0x00);
			return map;
		};
		Machine::Error error{};
		handle = Machine::create_for_target(&target, fetcher, &error);
		// A constructor cannot return a failure, so machine stays null for the test to assert on.
		if(!handle) return;
		machine = dynamic_cast<BBCMicro::ConcreteMachine<has_1770, has_beebsid> *>(
		    static_cast<BBCMicro::Machine *>(handle->raw_pointer()));
		machine->set_scan_target(&capture);
	}

	void run_frames(int frames) {
		for(int frame = 0; frame < frames; ++frame) {
			// A fiftieth of a second at 2 MHz: run_frames(50) runs 2,000,000 cycles.
			machine->run_for_cycles(Cycles(40'000));
		}
	}

	// Looks straight into the array, so no time passes, unlike read().
	uint8_t ram(uint16_t address) const { return machine->ram()[address]; }

	// Single bus accesses, as the processor makes them, each advancing every chip.
	using Op = CPU::MOS6502Mk2::BusOperation;
	void write(uint16_t address, uint8_t value) {
		machine->template perform<Op::Write>(Bus::Address::Literal<uint16_t>{address}, value);
	}
	uint8_t read(uint16_t address) {
		uint8_t value = 0;
		machine->template perform<Op::Read>(Bus::Address::Literal<uint16_t>{address}, value);
		return value;
	}
	// Reads of RAM are not stretched, so idle(200) is 200 processor cycles, or 100 SID cycles.
	void idle(int accesses) {
		for(int access = 0; access < accesses; ++access)
			read(0x1000);
	}
};

#define SKIP_WITHOUT_MOS(mos)                                                                                          \
	if((mos).empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the test MOS was not assembled (ca65 missing)"

} // namespace BBCMicroTest
