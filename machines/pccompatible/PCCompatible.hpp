#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/FamilyInterface.hpp"

namespace PCCompatible {

// XT, turbo XT and AT class PC compatibles. Built by `create`; everything else reaches it through the interfaces its
// handle hands out.
class Machine : public MachineTypes::FamilyInterface {
public:
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	using Options = Configurable::DisplayOptions<Configurable::Display::RGB, Configurable::Display::RGB,
	                                             Configurable::Display::CompositeColour>;
};

} // namespace PCCompatible
