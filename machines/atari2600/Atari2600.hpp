#pragma once

#include "machines/ConsoleSwitches.hpp"
#include "machines/ROMMachine.hpp"

#include <memory>

namespace Analyser::Static {
struct Target;
}

namespace Atari2600 {

// The console's switches.
using Switch = MachineTypes::ConsoleSwitches::Switch;

// The Atari 2600. The machines themselves are built by `create`; everything else reaches them
// through the interfaces their handle hands out, its switches among them (enabling a switch clears its
// bit of the console switch port, disabling sets it).
class Machine : public MachineTypes::ConsoleSwitches {
public:
	virtual ~Machine() = default;

	// Builds the variant the target names, asking the fetcher for its ROMs; may throw ROMMachine::Error.
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);
};

} // namespace Atari2600
