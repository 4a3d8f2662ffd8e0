#pragma once

#include "analyser/Machines.hpp"
#include "analyser/static/TargetRules.hpp"
#include "plugin/HostInterface.hpp"

#include <cstdint>

namespace vy_brm {

// Capability bits of a core. The library acts only on CartridgeConsole: mounting a cartridge rebuilds the
// machine. The others are reported to the host as they stand in the catalogue.
namespace CoreCapability {
constexpr uint32_t CartridgeConsole = 0x100;
}

// The static data of one core: what the catalogue shows the host and what a session of the core is made
// from. Each family defines its core beside its target (analyser/static/<family>/Core.cpp).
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

	// How a session of the core makes its machine's target and what it asks of its media; null for a
	// machine that has no such rules (no session can be built for it).
	const Analyser::Static::TargetRules *target_rules = nullptr;

	// The size the renderer draws at natively; zero for the size by frame rate (768 x 576 up to 51 frames
	// a second, else 640 x 480).
	int32_t output_width = 0, output_height = 0;
};

} // namespace vy_brm
