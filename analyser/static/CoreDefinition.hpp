#pragma once

#include "analyser/Machines.hpp"
#include "plugin/HostInterface.hpp"

#include <cstdint>

namespace vy_brm {

// Capability bits of a core. The library acts only on CartridgeConsole: mounting a cartridge rebuilds the
// machine. The others are reported to the host as they stand in the catalogue.
namespace CoreCapability {
constexpr uint32_t CartridgeConsole = 0x100;
}

// The static data of one core: what the catalogue shows the host and what a session of the core is made
// from.
struct CoreDefinition {
	const char *id;
	const char *display_name;
	Analyser::Machine machine;
	uint32_t capabilities;
	double fps;
	double aspect;
	const MediaBayInfo *bays;
	uint32_t bay_count;
	const RomInfo *roms;
	uint32_t rom_count;
	const OptionInfo *options;
	uint32_t option_count;
};

} // namespace vy_brm
