#pragma once

#include "analyser/Machines.hpp"
#include "plugin/HostInterface.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vy_brm {

// The static data of one core, from which the catalogue builds its descriptor and table.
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

constexpr size_t CoreCount = 21;
extern const CoreDefinition core_definitions[CoreCount];

} // namespace vy_brm
