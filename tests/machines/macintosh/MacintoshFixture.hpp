#pragma once

// A Macintosh of a given model built through the machine factory, with a ROM image of the test's choosing
// (the stand-in of roms/mactest.s unless a test gives another).

#include "machines/macintosh/ConcreteMachine.hpp"

#include "analyser/static/macintosh/Target.hpp"
#include "machines/MachineForTarget.hpp"
#include "utility/MemoryFill.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace MacintoshTest {

using Model = Analyser::Static::Macintosh::Target::Model;

inline std::vector<uint8_t> read_file(const std::filesystem::path &path) {
	std::ifstream file(path, std::ios::binary);
	if(!file) return {};
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The stand-in ROM; empty when it was not assembled.
inline std::vector<uint8_t> test_rom() {
#ifdef VYBRM_MACINTOSH_ROMS
	return read_file(std::filesystem::path(VYBRM_MACINTOSH_ROMS) / "mactest.rom");
#else
	return {};
#endif
}

// The stand-in ROM's result table.
namespace Results {
constexpr uint32_t Done = 0x1000, RAMTop = 0x1002, VBLCount = 0x1006, TimerCount = 0x100a, SCCCount = 0x100e,
                   PRAMValue = 0x1012, Seconds = 0x1014, ModelNumber = 0x1018, KeyCount = 0x101a, DiskCount = 0x101c,
                   Keys = 0x1100, DiskBytes = 0x2000, SCSIStatus = 0x101e, SCSIRead0 = 0x6000, SCSIRead2 = 0x6800,
                   SCSIMapStatus = 0x1024, SCSIWritten = 0x1028, SCSIMap = 0x9000, SCSIDriver = 0xa000;
// What the disk's own driver did when the program installed it and called it.
namespace Driver {
constexpr uint32_t Install = 0x1040, Posted = 0x1042, Added = 0x1048, Read = 0x1050, Write = 0x105a, ReadBack = 0x1060,
                   OutOfRange = 0x1062, Status = 0x1064, IODone = 0x1066, UnknownTrap = 0x1068, Installs = 0x106a,
                   Copy = 0xd000, UnitTable = 0xc100, ParameterBlock = 0xc200, ReadBuffer = 0xf000,
                   ReadBackBuffer = 0xc800;
constexpr uint32_t ReadBlocks = 4, WrittenBlock = 1000;
inline uint8_t pattern(uint32_t index) { return uint8_t((index + (index >> 8)) ^ 0xc3); }
} // namespace Driver
} // namespace Results

template <Model model> struct Fixture {
	using Concrete = Apple::Macintosh::ConcreteMachine<model>;
	static constexpr int ClockRate = Concrete::ClockRate;

	std::unique_ptr<Machine::DynamicMachine> handle;
	Concrete *machine = nullptr;
	Machine::Error error = Machine::Error::None;
	std::vector<ROM::Name> requested;

	explicit Fixture(const std::vector<uint8_t> &rom, Analyser::Static::Media media = {}) {
		Memory::seed_random(1);
		Analyser::Static::Macintosh::Target target;
		target.model = model;
		target.media = std::move(media);
		const ROMMachine::ROMFetcher fetcher = [this, &rom](const ROM::Request &request) {
			ROM::Map map;
			requested.push_back(request.name);
			if(!rom.empty()) map[request.name] = rom;
			return map;
		};
		handle = Machine::create_for_target(&target, fetcher, &error);
		if(handle) {
			machine = static_cast<Concrete *>(static_cast<Apple::Macintosh::Machine *>(handle->raw_pointer()));
		}
	}

	uint16_t word(uint32_t address) const { return machine->ram()[address >> 1]; }
	uint32_t long_word(uint32_t address) const { return uint32_t(word(address) << 16) | word(address + 2); }
	uint8_t byte(uint32_t address) const {
		const uint16_t value = word(address & ~1u);
		return (address & 1) ? uint8_t(value) : uint8_t(value >> 8);
	}

	void run_frame() {
		machine->run_for_cycles(Cycles(ClockRate / 60));
		machine->flush_output(MachineTypes::TimedMachine::Output::Video | MachineTypes::TimedMachine::Output::Audio);
	}
	void run_seconds(double seconds) {
		for(int frame = 0; frame < int(seconds * 60.0); ++frame)
			run_frame();
	}

	// Runs until the word at `address` holds `value`, at most `seconds` of emulated time.
	bool run_until(uint32_t address, uint16_t value, double seconds) {
		for(int frame = 0; frame < int(seconds * 60.0); ++frame) {
			if(word(address) == value) return true;
			run_frame();
		}
		return word(address) == value;
	}
};

} // namespace MacintoshTest
