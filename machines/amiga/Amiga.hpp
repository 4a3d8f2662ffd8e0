#pragma once

#include "machines/ROMMachine.hpp"

#include <memory>

namespace Analyser::Static {
struct Target;
}

namespace Amiga {

// The Amiga. The machines themselves are built by `create`; everything else reaches them
// through the interfaces their handle hands out.
class Machine {
public:
	virtual ~Machine() = default;

	// Builds the variant the target names, asking the fetcher for its ROMs; may throw ROMMachine::Error.
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);
};

} // namespace Amiga
