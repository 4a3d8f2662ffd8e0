#pragma once

// Builds Vic-20s over the stand-in kernel (and, with a drive, the stand-in drive ROM) assembled from roms/.

#include "CommodoreROMs.hpp"

#include "analyser/static/vic20/Target.hpp"
#include "machines/vic20/ConcreteMachine.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Vic20Test {

using Target = Analyser::Static::Commodore::Vic20Target;
using Region = Target::Region;

// A character ROM whose every row of character c is c, so that any picture can be traced to its codes.
inline std::vector<uint8_t> character_rom() {
	std::vector<uint8_t> rom(4096);
	for(size_t index = 0; index < rom.size(); index++)
		rom[index] = uint8_t(index >> 3);
	return rom;
}

// A fetcher answering every Vic-20 ROM with the stand-ins (BASIC is never run: NOPs), and the drive's with
// `drive_rom` when given.
inline ROMMachine::ROMFetcher fetcher(const std::string &kernel = "kernal_screen", const std::string &drive_rom = {}) {
	return [kernel, drive_rom](const ROM::Request &) {
		ROM::Map map;
		const auto kernel_image = CommodoreTestROMs::load(kernel);
		map[ROM::Name::Vic20BASIC] = std::vector<uint8_t>(8192, 0xea);
		for(const auto name : {ROM::Name::Vic20EnglishCharacters, ROM::Name::Vic20DanishCharacters,
		                       ROM::Name::Vic20JapaneseCharacters, ROM::Name::Vic20SwedishCharacters})
			map[name] = character_rom();
		for(const auto name :
		    {ROM::Name::Vic20EnglishPALKernel, ROM::Name::Vic20EnglishNTSCKernel, ROM::Name::Vic20DanishKernel,
		     ROM::Name::Vic20JapaneseKernel, ROM::Name::Vic20SwedishKernel})
			if(!kernel_image.empty()) map[name] = kernel_image;
		if(!drive_rom.empty()) {
			const auto image = CommodoreTestROMs::load(drive_rom);
			if(!image.empty()) map[ROM::Name::Commodore1540] = image;
		}
		return map;
	};
}

inline bool have_roms() { return !CommodoreTestROMs::load("kernal_screen").empty(); }

inline std::unique_ptr<Commodore::Vic20::ConcreteMachine> make(const Target &target,
                                                               const ROMMachine::ROMFetcher &rom_fetcher = fetcher()) {
	return std::make_unique<Commodore::Vic20::ConcreteMachine>(target, rom_fetcher);
}

inline Target target_for(Region region) {
	Target target;
	target.region = region;
	return target;
}

// Bus accesses as the processor makes them.
inline uint8_t bus_read(Commodore::Vic20::ConcreteMachine &machine, uint16_t address) {
	uint8_t value = 0;
	machine.perform<CPU::MOS6502Mk2::BusOperation::Read>(Bus::Address::Literal<uint16_t>{address}, value);
	return value;
}
inline void bus_write(Commodore::Vic20::ConcreteMachine &machine, uint16_t address, uint8_t value) {
	machine.perform<CPU::MOS6502Mk2::BusOperation::Write>(Bus::Address::Literal<uint16_t>{address}, value);
}

} // namespace Vic20Test
