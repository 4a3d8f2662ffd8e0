#pragma once

// An Atari ST built through the machine factory, with a TOS image of the test's choosing.

#include "machines/atarist/ConcreteMachine.hpp"

#include "analyser/static/atarist/Target.hpp"
#include "machines/MachineForTarget.hpp"
#include "utility/MemoryFill.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace AtariSTTest {

using Target = Analyser::Static::AtariST::Target;

inline std::vector<uint8_t> read_file(const std::filesystem::path &path) {
	std::ifstream file(path, std::ios::binary);
	if(!file) return {};
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The stand-in TOS of roms/bustest.s; empty when it was not assembled.
inline std::vector<uint8_t> bus_test_rom() {
#ifdef VYBRM_ATARIST_ROMS
	return read_file(std::filesystem::path(VYBRM_ATARIST_ROMS) / "bustest.img");
#else
	return {};
#endif
}

struct Fixture {
	std::unique_ptr<Machine::DynamicMachine> handle;
	Atari::ST::ConcreteMachine *machine = nullptr;
	Machine::Error error = Machine::Error::None;
	std::vector<ROM::Name> requested;

	explicit Fixture(const std::vector<uint8_t> &tos,
	                 Target::MemorySize memory = Target::MemorySize::FiveHundredAndTwelveKilobytes,
	                 Analyser::Static::Media media = {}, Target::TOSVersion version = Target::TOSVersion::TOS100) {
		Memory::seed_random(1);
		Target target;
		target.memory_size = memory;
		target.tos_version = version;
		target.media = std::move(media);
		const ROMMachine::ROMFetcher fetcher = [this, &tos](const ROM::Request &request) {
			ROM::Map map;
			// The ST asks for its one TOS image.
			requested.push_back(request.name);
			if(!tos.empty()) map[request.name] = tos;
			return map;
		};
		handle = Machine::create_for_target(&target, fetcher, &error);
		if(handle)
			machine =
			    static_cast<Atari::ST::ConcreteMachine *>(static_cast<Atari::ST::Machine *>(handle->raw_pointer()));
	}

	uint16_t word(uint32_t address) const { return machine->ram()[address >> 1]; }

	// Runs until the word at `address` holds `value`, at most `seconds` of emulated time.
	bool run_until(uint32_t address, uint16_t value, double seconds) {
		const int slices = int(seconds * 50.0);
		for(int slice = 0; slice < slices; slice++) {
			if(word(address) == value) return true;
			machine->run_for_cycles(Cycles(Atari::ST::ConcreteMachine::ClockRate / 50));
		}
		return word(address) == value;
	}
};

} // namespace AtariSTTest
