#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/FamilyInterface.hpp"
#include "machines/KeyboardMachine.hpp"

namespace Electron {

// The Acorn Electron. Built by `create`; everything else reaches it through the interfaces its handle hands out.
class Machine : public MachineTypes::FamilyInterface {
public:
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	// The keys hosts ask for by purpose, as this machine's keyboard answers them (its keyboard mapper's
	// named_keys): code 342 is on the back tick.
	static constexpr MachineTypes::NamedKeys named_keys =
	    MachineTypes::NamedKeys::with({{342, Inputs::Keyboard::Key::BackTick}});

	using Options = Configurable::DisplayQuickLoadOptions<Configurable::Display::RGB, true, Configurable::Display::RGB,
	                                                      Configurable::Display::CompositeColour,
	                                                      Configurable::Display::CompositeMonochrome>;
};

} // namespace Electron
