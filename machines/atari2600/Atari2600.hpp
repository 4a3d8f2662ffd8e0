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

	// Builds the console for the target's cartridge and paging scheme. It needs no ROMs, so the fetcher is
	// never asked; answers null when the target holds no cartridge image to run.
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	// Whether a switch is enabled, as set_switch_is_enabled sets it; false for a value that names none.
	virtual bool get_switch_is_enabled(Switch input) const = 0;

	// The processor's reset input. The console itself has none: its Reset switch is read by the program.
	virtual void set_reset_input(bool active) = 0;
};

} // namespace Atari2600
