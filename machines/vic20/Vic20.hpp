#pragma once

#include "configurable/StandardOptions.hpp"
#include "machines/FamilyInterface.hpp"
#include "machines/KeyboardMachine.hpp"

namespace Commodore::Vic20 {

// The Commodore Vic-20. Built by `create`; everything else reaches it through the interfaces its handle hands out.
class Machine : public MachineTypes::FamilyInterface {
public:
	static std::unique_ptr<Machine> create(const Analyser::Static::Target *target,
	                                       const ROMMachine::ROMFetcher &rom_fetcher);

	// The keys hosts ask for by purpose, as this machine's keyboard answers them (its keyboard mapper's
	// named_keys): codes 344 and 345 are on the backslash and F11.
	static constexpr MachineTypes::NamedKeys named_keys =
	    MachineTypes::NamedKeys::with({{344, Inputs::Keyboard::Key::Backslash}, {345, Inputs::Keyboard::Key::F11}});

	using Options =
	    Configurable::DisplayQuickLoadOptions<Configurable::Display::SVideo, true, Configurable::Display::SVideo,
	                                          Configurable::Display::CompositeColour>;
};

} // namespace Commodore::Vic20
