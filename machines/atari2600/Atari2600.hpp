#pragma once

#include "machines/ROMMachine.hpp"

#include <memory>

namespace Analyser::Static {
struct Target;
}

namespace Atari2600 {

// The console's switches, as the session names them.
enum class Switch : int32_t {
	Reset = 0,
	Select = 1,
	Colour = 2,
	LeftPlayerDifficulty = 3,
	RightPlayerDifficulty = 4,
};

// The Atari 2600. The machines themselves are built by `create`; everything else reaches them
// through the interfaces their handle hands out.
class Machine {
public:
	virtual ~Machine() = default;

	// Builds the variant the target names, asking the fetcher for its ROMs; may throw ROMMachine::Error.
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	// Enabling a switch clears its bit of the console switch port, disabling sets it.
	virtual void set_switch_is_enabled(Switch input, bool enabled) = 0;
};

} // namespace Atari2600
