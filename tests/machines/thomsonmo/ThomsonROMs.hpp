#pragma once

// Shared by the disk and tape tests: a system ROM built around test code, and a ROM fetcher answering
// every model with it.

#include "analyser/static/thomsonmo/Target.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMMachine.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ThomsonROMs {

using Target = Analyser::Static::Thomson::MOTarget;

// 16 KB at 0xC000 holding `code` at 0xF000, and whatever else is placed, with the reset vector at 0xF000.
inline std::vector<uint8_t> system_rom(const std::vector<uint8_t> &code) {
	std::vector<uint8_t> rom(0x4000, 0xff);
	std::copy(code.begin(), code.end(), rom.begin() + 0x3000);
	rom[0x3ffe] = 0xf0, rom[0x3fff] = 0x00;
	return rom;
}

// Every system ROM is `system`; the CD90-640's is `interface` when there is one.
inline ROMMachine::ROMFetcher rom_fetcher(const std::vector<uint8_t> &system,
                                          const std::vector<uint8_t> &interface = {}) {
	return [system, interface](const ROM::Request &) {
		ROM::Map map;
		for(int name = int(ROM::Name::ThomsonMO5v1); name <= int(ROM::Name::ThomsonProdest128); name++) {
			map[ROM::Name(name)] = system;
		}
		if(!interface.empty()) map[ROM::Name::ThomsonCD90640] = interface;
		return map;
	};
}

inline Target mo5(Target::Floppy floppy = Target::Floppy::None) {
	Target target;
	target.model = Target::Model::MO5v11;
	target.floppy = floppy;
	return target;
}

} // namespace ThomsonROMs
