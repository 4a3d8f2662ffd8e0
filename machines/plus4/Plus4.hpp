#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/FamilyInterface.hpp"
#include "machines/KeyboardMachine.hpp"

namespace Commodore::Plus4 {

// The Commodore Plus/4. Built by `create`; everything else reaches it through the interfaces its handle hands out.
class Machine : public MachineTypes::FamilyInterface {
public:
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	// The keys hosts ask for by purpose, as this machine's keyboard answers them (its keyboard mapper's
	// named_keys): codes 336 and 343 are on F4 and F12.
	static constexpr MachineTypes::NamedKeys named_keys =
	    MachineTypes::NamedKeys::with({{336, Inputs::Keyboard::Key::F4}, {343, Inputs::Keyboard::Key::F12}});

	using Options =
	    Configurable::DisplayQuickLoadOptions<Configurable::Display::SVideo, true, Configurable::Display::SVideo,
	                                          Configurable::Display::CompositeColour>;
};

} // namespace Commodore::Plus4
