#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/FamilyInterface.hpp"

namespace Oric {

// The Oric-1, Atmos and Pravetz 8D. Built by `create`; everything else reaches it through the interfaces its handle
// hands out.
class Machine : public MachineTypes::FamilyInterface {
public:
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	using Options = Configurable::DisplayQuickLoadOptions<Configurable::Display::RGB, true>;
};

} // namespace Oric
